// The table component over real tables written by the engine: opening with
// index building, browsing in index order, changes under locks seen by a
// second program, read-only tables, WHILE ranges, hidden deleted records,
// wide numbers, the text edge and memo display texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "composed/startup.h"
#include "dataset/qv_dbf.h"
#include "dataset/ui_services.h"
#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/relations.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "memo/memo.h"
#include "support/child_program.h"
#include "support/table_fixture.h"

namespace {

using qv::TQvDbf;

// The engine's units start before any fixture saves the hook tables.
const bool kEngineStarted = (qv::StartEngine(), true);

// Answers every dialog at once and counts what was shown.
class TestUi : public qv::UiServices {
 public:
  class Progress : public qv::ProgressWindow {
   public:
    explicit Progress(TestUi& ui) : ui_(ui) {}
    void Step() override { ++ui_.steps; }

   private:
    TestUi& ui_;
  };
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string&) override { return true; }
  char MessageDialog(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return 'O';
  }
  void HandleException(const std::string& text) override { messages.push_back(text); }
  void ShowHalt(const std::string& report) override { messages.push_back(report); }
  std::unique_ptr<qv::ProgressWindow> OpenProgress(const std::string& caption) override {
    captions.push_back(caption);
    return std::make_unique<Progress>(*this);
  }
  int steps = 0;
  std::vector<std::string> captions, messages;
};

// A control with a window of rows.
class Rows : public qv::db::DataLink {
 public:
  int changes = 0;

 protected:
  void DataSetChanged() override { ++changes; }
};

const std::vector<std::string> kClientFields = {"ccode, C, 7, 0", "surname, C, 12, 0", "phone, N, 12, 0",
                                                "joined, D, 8, 0", "fee, N, 8, 2", "active, L, 1, 0"};

class DbfTest : public qvtest::TableTest {
 protected:
  void SetUp() override {
    previousUi_ = qv::SetUi(&ui);
    qv::SetDateFormat(0);
  }
  void TearDown() override {
    qv::SetUi(previousUi_);
    TableTest::TearDown();
  }

  // A table component over a file of the scratch folder, not yet open.
  std::unique_ptr<TQvDbf> Component(const std::string& name, const std::string& file,
                                    std::vector<std::string> fields = kClientFields,
                                    std::vector<std::string> indexes = {}) {
    auto ds = std::make_unique<TQvDbf>(name);
    ds->BeginLoading();
    ds->SetDbfFileName(dir.file(file));
    ds->DbfFields() = std::move(fields);
    ds->IndexList() = std::move(indexes);
    ds->EndLoading();
    return ds;
  }

  // Fills a table through the engine: codes C001.. with surnames in reverse
  // order, so that code order and name order differ.
  void Fill(const std::string& file, int n, std::vector<std::string> fields = kClientFields) {
    auto ds = Component("filler", file, std::move(fields));
    ds->Open();
    ds->Close();
    qv::Select(0);
    qv::USE(dir.file(file) + " EXCLUSIVE");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    for (int i = 1; i <= n; ++i) {
      qv::ClearRecord();
      char code[8];
      std::snprintf(code, sizeof code, "C%03d", i % 1000);
      char name[13];
      std::snprintf(name, sizeof name, "N%03d", (n + 1 - i) % 1000);
      qv::SetString(1, code);
      qv::SetString(2, name);
      qv::SetNumber(3, 100000000000.0 + i);
      qv::SetString(4, "01/02/24");
      qv::SetNumber(5, i * 1.25);
      qv::Append();
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    }
    qv::CloseArea();
  }

  std::vector<std::string> Codes(TQvDbf& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("ccode").AsString());
    return out;
  }

  TestUi ui;
  qv::UiServices* previousUi_ = nullptr;
};

// ------------------------------------------------------------- opening --

TEST_F(DbfTest, OpenCreatesTheTableAndBuildsMissingAndDamagedIndexes) {
  Fill("clients.dbf", 30);
  const std::vector<std::string> indexes = {"1,code.ndx,CCODE", "2,name.ndx,SURNAME"};
  {
    auto ds = Component("clients", "clients.dbf", kClientFields, indexes);
    std::vector<std::string> made;
    ds->OnAfterMakeIndex = [&](const std::string& name) { made.push_back(name); };
    ds->Open();
    EXPECT_EQ(made, (std::vector<std::string>{"code.ndx", "name.ndx"}));
    EXPECT_EQ(ui.captions, (std::vector<std::string>{"Indexing code.ndx...", "Indexing name.ndx..."}));
    EXPECT_EQ(ui.steps, 200);
    std::vector<std::string> codes = Codes(*ds);
    ASSERT_EQ(codes.size(), 30u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    ds->SetOrderTo(2);
    EXPECT_FALSE(ds->IsSequenced());
    EXPECT_EQ(Codes(*ds).front(), "C030");
    ds->SetOrderTo(0);
    EXPECT_TRUE(ds->IsSequenced());
  }
  // A damaged index is built again, the sound one is only opened.
  std::vector<uint8_t> junk(1024, 0xEE);
  qvtest::WriteFileBytes(dir.file("name.ndx"), junk);
  ui.steps = 0;
  ui.captions.clear();
  auto ds = Component("clients", "clients.dbf", kClientFields, indexes);
  ds->Open();
  EXPECT_EQ(ui.steps, 100);
  EXPECT_EQ(ui.captions, (std::vector<std::string>{"Indexing name.ndx..."}));
  EXPECT_EQ(Codes(*ds).front(), "C001");
  ds->SetOrderTo(2);
  EXPECT_EQ(Codes(*ds).front(), "C030");

  // A handler that refuses the build makes the open fail, and the table is
  // left closed.
  ds->Close();
  std::remove(dir.file("code.ndx").c_str());
  ds->OnBeforeMakeIndex = [](const std::string&, bool& canMake) { canMake = false; };
  EXPECT_THROW(ds->Open(), qv::EQuorvanError);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->WorkArea(), 0);
  ds->OnBeforeMakeIndex = nullptr;
  ds->Open();
  EXPECT_TRUE(ds->Active());
}

// While another program holds the table with its index (its semaphore file
// then stays), an open that asks for every index to be built only opens them
// and reads ciNotFound afterwards; alone, it builds them.
// The other program: holds the table (args[0]) with its index (args[1]) until told.
QV_CHILD(TableHolder) {
  qv::StartEngine();
  qv::ReportErrors = false;
  qv::Select(1);
  qv::USE(args.at(0));
  qv::SetIndexTo(args.at(1), qv::KeyMaker(), 1);
  self.Send(qv::ErrorCode == 0 ? 'y' : 'n');
  self.Receive();
  return 0;
}

TEST_F(DbfTest, NoIndexIsRebuiltUnderAnotherProgram) {
  Fill("clients.dbf", 30);
  const std::vector<std::string> indexes = {"1,code.ndx,CCODE"};
  auto ds = Component("clients", "clients.dbf", kClientFields, indexes);
  ds->Open();
  ds->Close();
  const std::string table = dir.file("clients.dbf"), index = dir.file("code.ndx");
  qvtest::ChildProgram child("TableHolder", {table, index});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Receive(), 'y');
  ui.steps = 0;
  ds->SetCreateIndex(qv::ciAlways);
  ds->Open();
  EXPECT_EQ(ui.steps, 0);
  EXPECT_EQ(ds->CreateIndex(), qv::ciNotFound);
  EXPECT_EQ(Codes(*ds).size(), 30u);
  ds->Close();
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);

  ds->SetCreateIndex(qv::ciAlways);
  ds->Open();
  EXPECT_EQ(ui.steps, 100);
}

TEST_F(DbfTest, DbfFieldsAndIndexListLines) {
  qv::TDbfFieldLine f;
  ASSERT_TRUE(qv::ParseDbfFieldLine("  SurName , c , 20 , 0 ", f));
  EXPECT_EQ(f.name, "SurName");
  EXPECT_EQ(f.type, 'C');
  EXPECT_EQ(f.length, 20);
  EXPECT_FALSE(qv::ParseDbfFieldLine("a, C, 7", f));
  EXPECT_FALSE(qv::ParseDbfFieldLine("a, C, 7, 0, 1", f));
  auto valid = [&](const std::string& line) { return qv::ParseDbfFieldLine(line, f) && qv::DbfFieldLineValid(f); };
  EXPECT_TRUE(valid("n, N, 19, 2"));
  EXPECT_FALSE(valid("n, N, 20, 0"));
  EXPECT_FALSE(valid("n, N, 18, 16"));
  EXPECT_FALSE(valid("n, N, 3, 2"));
  EXPECT_FALSE(valid("c, C, 255, 0"));
  EXPECT_FALSE(valid("q, Q, 5, 0"));

  qv::TIndexLine line = qv::ParseIndexLine("2,byname.ndx,SURNAME + CRISNAME");
  EXPECT_EQ(line.order, 2);
  EXPECT_EQ(line.fileName, "byname.ndx");
  EXPECT_EQ(line.expression, "SURNAME + CRISNAME");
  line = qv::ParseIndexLine("CCODE");
  EXPECT_EQ(line.order, 0);
  EXPECT_EQ(line.fileName, "");
  EXPECT_EQ(line.expression, "CCODE");

  // Creation: X lines make no field; a bad size is a range error; a line
  // with two commas makes creation fail with the message.
  auto ds = Component("t", "made", {"a, C, 3, 0", "skip, X, 0, 0", "b, N, 19, 2"});
  EXPECT_EQ(qv::Upper(ds->DbfFileName()), qv::Upper(dir.file("made.dbf")));
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 2);
  ds->Close();
  auto bad = Component("t2", "bad.dbf", {"a, C, 255, 0"});
  EXPECT_THROW(bad->Open(), qv::EQuorvanError);
  EXPECT_FALSE(qv::FileExists(dir.file("bad.dbf")));
  auto broken = Component("t3", "broken.dbf", {"a, C, 3"});
  EXPECT_THROW(broken->Open(), qv::EQuorvanError);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back(), "Could not create '" + dir.file("broken.dbf") + "'");
}

// ------------------------------------------------------ changes, locks --

// The second program: each request letter is a question about the table
// (args[0]) as stored, answered 'y' or 'n'.
QV_CHILD(Observer) {
  qvtest::ChildProgram& c = self;
  qv::StartEngine();
  qv::ReportErrors = false;
  qv::Select(1);
  qv::USE(args.at(0));
  if (qv::ErrorCode != 0) return 2;
  for (;;) {
    const char q = c.Receive();
    if (q == 0 || q == 'q') return 0;
    bool answer = false;
    if (q == 'L') {  // hold record 2's lock until told
      qv::GO(2);
      answer = qv::RLock();
      c.Send(answer ? 'y' : 'n');
      c.Receive();
      qv::Unlock();
      c.Send('y');
      continue;
    }
    qv::GO(2);
    if (q == 'e') answer = qv::TrimRight(qv::GetString(2)) == "EDITED";
    if (q == 'i') answer = qv::RecCount() == 11;
    if (q == 'd') answer = qv::Deleted();
    if (q == 'r') answer = !qv::Deleted();
    if (q == 'p') answer = qv::GetNumber(3) == 123456789012.0;
    c.Send(answer ? 'y' : 'n');
  }
}

TEST_F(DbfTest, ChangesUnderLocksReachAnotherProgram) {
  Fill("clients.dbf", 10);
  const std::string path = dir.file("clients.dbf");
  qvtest::ChildProgram child("Observer", {path});
  ASSERT_TRUE(child.started());
  auto ds = Component("clients", "clients.dbf", kClientFields, {"1,code.ndx,CCODE"});
  ds->Open();
  auto ask = [&](char q) {
    child.Send(q);
    return child.Receive();
  };

  ds->First();
  ds->Next();
  ASSERT_EQ(ds->FieldByName("ccode").AsString(), "C002");
  ds->Edit();
  ds->FieldByName("surname").SetAsString("EDITED");
  ds->FieldByName("phone").SetAsLargeint(123456789012);
  ds->Post();
  EXPECT_EQ(ask('e'), 'y');
  EXPECT_EQ(ask('p'), 'y');
  EXPECT_EQ(ds->FieldByName("phone").AsLargeint(), 123456789012);

  ds->Append();
  ds->FieldByName("ccode").SetAsString("C000");
  ds->Post();
  EXPECT_EQ(ask('i'), 'y');
  EXPECT_EQ(Codes(*ds).front(), "C000");  // in index order

  ds->First();
  ds->Next();
  ds->Next();
  ASSERT_EQ(ds->FieldByName("ccode").AsString(), "C002");
  bool before = false, after = false;
  ds->BeforeRestore = [&](qv::db::DataSet&) { before = true; };
  ds->AfterRestore = [&](qv::db::DataSet&) { after = before; };
  ds->SetDeleted(true);
  EXPECT_EQ(ask('d'), 'y');
  ds->First();
  ds->Next();
  ds->Next();
  ASSERT_TRUE(ds->Deleted());
  ds->SetDeleted(false);
  EXPECT_TRUE(after);
  EXPECT_FALSE(ds->Deleted());
  EXPECT_EQ(ask('r'), 'y');

  // The other program holds the record: post fails with the lock message,
  // writes nothing and leaves the edit open; a retry event that waits for
  // the lock gets it.
  ASSERT_EQ(ask('L'), 'y');
  const std::string stored = StoredRecord(path, 2);
  ds->Edit();
  ds->FieldByName("surname").SetAsString("BLOCKED");
  try {
    ds->Post();
    ADD_FAILURE() << "post went through a foreign lock";
  } catch (const qv::EQuorvanError& e) {
    EXPECT_NE(std::string(e.what()).find("Lock failed [Post]"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ds->State(), qv::db::dsEdit);
  EXPECT_EQ(StoredRecord(path, 2), stored);
  int asked = 0;
  ds->OnRLockFailedOnPost = [&](qv::TQvFileDataSet&, bool& retry) {
    ++asked;
    child.Send('u');
    retry = child.Receive() == 'y';
  };
  ds->Post();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ds->State(), qv::db::dsBrowse);
  EXPECT_EQ(qv::TrimRight(StoredRecord(path, 2).substr(8, 12)), "BLOCKED");
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DbfTest, ReadOnlyTablesRefuseChangesAndWriteNothing) {
  Fill("clients.dbf", 3);
  const std::vector<uint8_t> before = qvtest::ReadFileBytes(dir.file("clients.dbf"));
  auto ds = Component("clients", "clients.dbf");
  ds->SetReadOnly(true);
  ds->SetExclusive(true);
  ds->Open();
  EXPECT_THROW(ds->Edit(), qv::db::EDatabaseError);
  EXPECT_THROW(ds->Append(), qv::db::EDatabaseError);
  EXPECT_THROW(ds->Delete(), qv::db::EDatabaseError);
  EXPECT_EQ(ds->State(), qv::db::dsBrowse);
  ds->Close();
  EXPECT_EQ(qvtest::ReadFileBytes(dir.file("clients.dbf")), before);
}

// ------------------------------------------------------ ranges, hiding --

TEST_F(DbfTest, WhileRangeLimitsTheDataset) {
  const std::vector<std::string> fields = {"ccode, C, 7, 0", "matter, C, 10, 0"};
  auto maker = Component("matters", "matters.dbf", fields, {"1,matters.ndx,CCODE"});
  maker->Open();
  for (int i = 0; i < 12; ++i) {
    maker->Append();
    maker->FieldByName("ccode").SetAsString(i % 3 == 0 ? "B" : (i % 3 == 1 ? "A" : "C"));
    maker->FieldByName("matter").SetAsString("m" + std::to_string(i));
    maker->Post();
  }
  Rows rows;
  qv::db::DataSource source;
  source.SetDataSet(maker.get());
  rows.SetDataSource(&source);
  rows.SetBufferCount(6);

  ASSERT_TRUE(maker->Find("B"));
  maker->SetWhileTo("ccode=\"B\"");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(rows.RecordCount(), 4);
  std::vector<std::string> seen = Codes(*maker);
  EXPECT_EQ(seen, std::vector<std::string>(4, "B"));
  maker->Last();
  EXPECT_EQ(maker->FieldByName("ccode").AsString(), "B");
  EXPECT_EQ(maker->MoveBy(1), 0);
  // An insert inside the range stays in it.
  maker->Append();
  maker->FieldByName("ccode").SetAsString("B");
  maker->Post();
  EXPECT_EQ(Codes(*maker).size(), 5u);
  // A range the current record is outside of is refused.
  maker->SetWhileTo("ccode=\"Z\"");
  EXPECT_EQ(qv::ErrorCode, 1103);
  maker->SetWhileTo("");
  EXPECT_EQ(Codes(*maker).size(), 13u);
  rows.SetDataSource(nullptr);
}

// With an index in control the value is sought in it (field list and case
// option unused); with the indexes open but none in control, the fields are
// searched.
TEST_F(DbfTest, LocateSeeksTheIndexOnlyWhenItControlsTheOrder) {
  Fill("clients.dbf", 30);
  auto ds = Component("clients", "clients.dbf", kClientFields, {"1,code.ndx,CCODE", "2,name.ndx,SURNAME"});
  ds->Open();
  EXPECT_TRUE(ds->Locate("surname", "C005", 0));
  EXPECT_EQ(ds->FieldByName("ccode").AsString(), "C005");
  EXPECT_TRUE(ds->Locate("surname", "C01", qv::db::loPartialKey));
  EXPECT_EQ(ds->FieldByName("ccode").AsString(), "C010");
  EXPECT_FALSE(ds->Locate("ccode", "c007", qv::db::loCaseInsensitive));

  ds->SetOrderTo(0);
  EXPECT_TRUE(ds->Locate("surname", "n010", qv::db::loCaseInsensitive | qv::db::loPartialKey));
  EXPECT_EQ(ds->FieldByName("ccode").AsString(), "C021");
  EXPECT_EQ(ds->RecNo(), 21);
}

TEST_F(DbfTest, TwoDatasetsHideDeletedRecordsByTheirOwnSetting) {
  Fill("one.dbf", 6);
  Fill("two.dbf", 6);
  auto one = Component("one", "one.dbf");
  auto two = Component("two", "two.dbf");
  one->SetHideDeletedRecs(true);
  one->Open();
  two->Open();
  for (TQvDbf* ds : {one.get(), two.get()}) {
    ds->First();
    ds->Next();
    ds->SetDeleted(true);  // C002
    ds->Last();
    ds->SetDeleted(true);  // C006
  }
  // Step both in turn, so that each move follows the other's.
  std::vector<std::string> a, b;
  one->First();
  two->First();
  while (!one->Eof() || !two->Eof()) {
    if (!one->Eof()) a.push_back(one->FieldByName("ccode").AsString()), one->Next();
    if (!two->Eof()) b.push_back(two->FieldByName("ccode").AsString()), two->Next();
  }
  EXPECT_EQ(a, (std::vector<std::string>{"C001", "C003", "C004", "C005"}));
  EXPECT_EQ(b.size(), 6u);
  // A deleted record's bookmark is valid only where deleted ones show.
  const qv::db::Bookmark deleted = qv::db::RecordNumberBookmark(2);
  EXPECT_FALSE(one->BookmarkValid(deleted));
  EXPECT_TRUE(two->BookmarkValid(deleted));
}

// ---------------------------------------------------------------- values --

TEST_F(DbfTest, ValuesBetweenImageAndFields) {
  Fill("clients.dbf", 2);
  // An impossible stored date and a rounded fee in record 2.
  {
    qv::DbfControlBlock cb;
    std::string rec = StoredRecord(dir.file("clients.dbf"), 2);
    std::memcpy(&rec[1 + 7 + 12 + 12], "20240231", 8);
    std::memcpy(&rec[1 + 7 + 12 + 12 + 8], "  2.4567", 8);
    auto bytes = qvtest::ReadFileBytes(dir.file("clients.dbf"));
    const size_t at = bytes[8] + bytes[9] * 256 + rec.size();
    std::memcpy(&bytes[at], rec.data(), rec.size());
    qvtest::WriteFileBytes(dir.file("clients.dbf"), bytes);
  }
  auto ds = Component("clients", "clients.dbf");
  ds->Open();
  qv::DsField& joined = ds->FieldByName("joined");
  EXPECT_EQ(joined.AsString(), "01/02/24");
  EXPECT_EQ(joined.EditMask(), "99/99/99;1; ");
  EXPECT_EQ(ds->FieldByName("phone").DataType(), qv::db::ftLargeint);
  EXPECT_EQ(ds->FieldByName("phone").AsLargeint(), 100000000001);
  ds->Next();
  EXPECT_EQ(joined.AsDateTime(), 0.0);  // an impossible stored date reads blank
  EXPECT_FALSE(joined.IsNull());         // the null test still reports a value
  EXPECT_EQ(ds->FieldByName("fee").AsFloat(), 2.46);
  // Text longer than the field is cut; the next field stays whole.
  ds->Edit();
  ds->FieldByName("ccode").SetAsString("ABCDEFGHIJ");
  joined.SetTextValue("12/31/99");
  ds->Post();
  const std::string rec = StoredRecord(dir.file("clients.dbf"), 2);
  EXPECT_EQ(rec.substr(1, 7), "ABCDEFG");
  EXPECT_EQ(rec.substr(8, 4), "N001");
  EXPECT_EQ(rec.substr(1 + 7 + 12 + 12, 8), "19991231");
  std::string value;
  ds->GetCField("surname", value);
  EXPECT_EQ(value, "N001        ");
  EXPECT_EQ(ds->FieldCheck("GetCField", "fee", 'C'), 0);
  EXPECT_NE(qv::ErrorMessage.find("expects field 'fee' to be of type:\r\n'character'"), std::string::npos)
      << qv::ErrorMessage;
  ds->GetCField("nothing", value);
  EXPECT_EQ(qv::ErrorMessage, "Field 'nothing' not in 'CLIENTS' [GetCField]");
}

TEST_F(DbfTest, OemTablesTakeOnlyWhatTheirCodePageHolds) {
  Fill("clients.dbf", 1);
  // A table without a code page mark: TableLanguage decides its page.
  {
    std::fstream f(dir.file("clients.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\0');
  }
  auto ds = Component("clients", "clients.dbf");
  ds->Open();
  ds->Edit();
  ds->FieldByName("surname").SetAsString("D\xFC" "bner");  // Windows-1252
  ds->Post();
  EXPECT_EQ(StoredRecord(dir.file("clients.dbf"), 1).substr(8, 6), "D\x81" "bner");  // code page 850
  EXPECT_EQ(ds->FieldByName("surname").AsString(), "D\xFC" "bner");
  ds->Edit();
  EXPECT_THROW(ds->FieldByName("surname").SetAsString("5 \x80"), qv::db::EDatabaseError);  // euro sign
  ds->Cancel();
  ds->Close();
  ds->SetTableLanguage(qv::tlAnsi);
  ds->Open();
  ds->Edit();
  ds->FieldByName("surname").SetAsString("5 \x80");
  ds->Post();
  EXPECT_EQ(StoredRecord(dir.file("clients.dbf"), 1).substr(8, 3), "5 \x80");
}

TEST_F(DbfTest, StartupTakesTheDateFormatTheEngineCanRead) {
  qv::db::FormatSettingsSaver saved;
  qv::db::FormatSettings fs = qv::db::GetFormatSettings();
  fs.shortDateFormat = "dd.MM.yyyy";
  fs.dateSeparator = '.';
  fs.decimalSeparator = ',';
  qv::db::SetFormatSettings(fs);
  qv::DatasetStartup();
  EXPECT_EQ(qv::DateFormatCode, 5);
  EXPECT_TRUE(qv::CenturyOn);
  EXPECT_EQ(qv::DecimalPoint, ',');
  fs.shortDateFormat = "d MMM yyyy";
  fs.dateSeparator = ' ';
  qv::db::SetFormatSettings(fs);
  qv::DatasetStartup();
  EXPECT_EQ(qv::DateFormatCode, 0);
  EXPECT_EQ(qv::db::GetFormatSettings().shortDateFormat, "MM/dd/yyyy");
  EXPECT_EQ(qv::DateTextToDate("02/29/2024"), qv::DayNumber(2024, 2, 29));
}


// ------------------------------------------------- relation, memo streams --

TEST_F(DbfTest, RelationRunsOncePerUserMoveAndDetailsFollow) {
  Fill("clients.dbf", 5);
  const std::vector<std::string> fields = {"ccode, C, 7, 0", "matter, C, 10, 0"};
  auto detail = Component("matters", "matters.dbf", fields, {"1,matters.ndx,CCODE"});
  detail->Open();
  for (int i = 0; i < 9; ++i) {
    detail->Append();
    detail->FieldByName("ccode").SetAsString("C00" + std::to_string(1 + i % 3));
    detail->FieldByName("matter").SetAsString("m" + std::to_string(i));
    detail->Post();
  }
  auto master = Component("clients", "clients.dbf");
  master->Open();
  Rows masterRows, detailRows;
  qv::db::DataSource masterSource, detailSource;
  masterSource.SetDataSet(master.get());
  detailSource.SetDataSet(detail.get());
  masterRows.SetDataSource(&masterSource);
  detailRows.SetDataSource(&detailSource);
  masterRows.SetBufferCount(4);
  detailRows.SetBufferCount(5);

  int runs = 0;
  std::string shownFor;
  master->SetRelationTo([&] {
    ++runs;
    std::string code;
    master->GetCField("ccode", code);
    detail->DisableControls();
    detail->SetWhileTo("");
    if (detail->Find(code)) detail->SetWhileTo("ccode=\"" + code + "\"");
    EXPECT_TRUE(detail->ResyncPending());
    detail->EnableControls();
    shownFor = qv::TrimRight(code);
  });
  ASSERT_EQ(shownFor, "C001");
  runs = 0;
  master->Next();
  EXPECT_EQ(runs, 1);  // not once per fetched row
  EXPECT_EQ(shownFor, "C002");
  EXPECT_EQ(detailRows.RecordCount(), 3);
  EXPECT_EQ(detail->FieldByName("ccode").AsString(), "C002");
  master->MoveBy(2);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(shownFor, "C004");
  master->SetRelationTo(nullptr);
  masterRows.SetDataSource(nullptr);
  detailRows.SetDataSource(nullptr);
}

TEST_F(DbfTest, MemoCellsShowTheFirstLineOfTheirTextWithoutMovingTheEngine) {
  const std::vector<std::string> fields = {"code, C, 4, 0", "note, M, 10, 0"};
  {
    auto ds = Component("maker", "notes.dbf", fields);
    ds->Open();
    ds->Close();
  }
  // Memos through the engine in an OEM table: a first line with a tab and an
  // accented letter, a line longer than a cell shows, none, and a block
  // beyond the end of the memo file.
  qv::Select(0);
  qv::USE(dir.file("notes.dbf") + " EXCLUSIVE");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  const std::string first = "Caf\xe9 bill\tpaid\r\nsecond line";
  const std::string wide(400, 'w');
  for (int32_t reference : {qv::WriteMemoText(first), qv::WriteMemoText(wide + "\r\nmore"), 0, 9999}) {
    qv::ClearRecord();
    qv::SetString(1, "r");
    qv::SetMemoRef(2, reference);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }
  qv::CloseArea();

  auto ds = Component("notes", "notes.dbf", fields);
  ds->Open();
  qv::db::DataSource source;
  source.SetDataSet(ds.get());
  Rows rows;
  rows.SetBufferCount(4);
  rows.SetDataSource(&source);
  ASSERT_EQ(rows.RecordCount(), 4);
  qv::Select(ds->WorkArea());
  const int32_t engineRecord = qv::RecNo();
  // Errors would be raised if any were reported; none is, none is recorded.
  qv::ReportErrors = qv::RaiseErrors = true;
  std::vector<std::string> shown;
  for (int row = 0; row < 4; ++row) {
    rows.SetActiveRecord(row);
    shown.push_back(ds->FieldByName("note").DisplayText());
  }
  rows.SetActiveRecord(0);
  qv::ReportErrors = qv::RaiseErrors = false;
  EXPECT_EQ(shown, (std::vector<std::string>{"Caf\xe9 bill paid", wide.substr(0, 255), "", ""}));
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_TRUE(ui.messages.empty());
  qv::Select(ds->WorkArea());
  EXPECT_EQ(qv::RecNo(), engineRecord);
  // The edit text is still the whole memo.
  EXPECT_EQ(ds->FieldByName("note").Text(), first);
  rows.SetDataSource(nullptr);
}

TEST_F(DbfTest, MemoStreamsStoreTheirBlockInTheRecord) {
  auto ds = Component("notes", "notes.dbf", {"code, C, 4, 0", "note, M, 10, 0"});
  ds->Open();
  ds->Append();
  ds->FieldByName("code").SetAsString("a");
  ds->Post();
  for (qv::db::BlobStreamMode mode : {qv::db::bmWrite, qv::db::bmReadWrite}) {
    qv::DsField& note = ds->FieldByName("note");
    const std::string text = mode == qv::db::bmWrite ? "first text" : "second, longer text";
    {
      auto stream = ds->CreateBlobStream(note, mode);
      ASSERT_TRUE(stream);
      EXPECT_EQ(stream->Write(text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
    }
    ASSERT_EQ(ds->State(), qv::db::dsEdit);
    ds->Post();
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->FieldByName("note").AsString(), text);
  }
}

}  // namespace
