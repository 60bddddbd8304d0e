// The dataset framework against a scripted in-memory cursor: the buffer window as a control
// sees it through its data link, bookmarks, resync, deferred resync, edit states and fields.
#include <gtest/gtest.h>

#include <cstring>

#include "dataset/db.h"
#include "engine/dates.h"
#include "engine/dbf_file.h"  // the engine's own FieldDef, Field() and FieldType() live beside
#include "engine/fields.h"
#include "memo/memo_state.h"

namespace qv::db {
namespace {

struct Row {
  int32_t id = 0;
  std::string name;
  double born = 0;
};

// A cursor over a vector of rows; position 0 is before the first row, size + 1 after the last.
// Buffer: id (4), name (11), born (8), record number (4), flag (1).
class MemDataSet : public DataSet {
 public:
  static constexpr int NameSize = 10;
  std::vector<Row> rows;
  int pos = 0;
  bool pending = false;

  explicit MemDataSet(int count = 0) : DataSet("mem") {
    for (int i = 1; i <= count; ++i) rows.push_back({i, "n" + std::to_string(i), 0});
  }
  ~MemDataSet() override {
    BeginDestroy();
    Close();
  }

  // Moves the cursor as the engine would behind the framework's back, then brings the window
  // to it; while controls are disabled that waits for the next "dataset changed".
  void GoBehindBack(int recordNumber) {
    pos = recordNumber;
    if (ControlsDisabled()) pending = true;
    else Resync(0);
  }
  int ActiveId() { return FieldByName("ID").AsInteger(); }
  bool BookmarkValid(const Bookmark& b) override {
    int32_t n = BookmarkRecordNumber(b);
    return n >= 1 && n <= int32_t(rows.size());
  }

 protected:
  static constexpr int RecNoOfs = 23, FlagOfs = 27;
  int GetRecordBufferSize() override { return 28; }
  int GetRecordSize() override { return RecNoOfs; }
  void GetBookmarkData(const char* b, void* data) override { std::memcpy(data, b + RecNoOfs, 4); }
  void SetBookmarkData(char* b, const void* data) override { std::memcpy(b + RecNoOfs, data, 4); }
  BookmarkFlag GetBookmarkFlag(const char* b) override { return BookmarkFlag(b[FlagOfs]); }
  void SetBookmarkFlag(char* b, BookmarkFlag f) override { b[FlagOfs] = char(f); }
  GetResult GetRecord(char* b, GetMode mode, bool) override {
    int n = int(rows.size());
    if (mode == gmNext) {
      if (pos <= n) ++pos;
      if (pos > n) return grEOF;
    } else if (mode == gmPrior) {
      pos = std::min(pos, n + 1);
      if (pos >= 1) --pos;
      if (pos < 1) return grBOF;
    } else if (pos < 1 || pos > n) {
      return grError;
    }
    const Row& r = rows[pos - 1];
    std::memset(b, 0, 28);
    std::memcpy(b, &r.id, 4);
    std::memcpy(b + 4, r.name.data(), std::min<size_t>(r.name.size(), NameSize));
    std::memcpy(b + 15, &r.born, 8);
    int32_t recNo = pos;
    std::memcpy(b + RecNoOfs, &recNo, 4);
    b[FlagOfs] = bfCurrent;
    return grOK;
  }
  void InternalFirst() override { pos = 0; }
  void InternalLast() override { pos = int(rows.size()) + 1; }
  void InternalGotoBookmark(const void* bm) override {
    int32_t n;
    std::memcpy(&n, bm, 4);
    pos = n;
  }
  int32_t GetRecordCount() override { return int32_t(rows.size()); }
  bool IsCursorOpen() override { return open_; }
  void InternalOpen() override {
    GetFieldDefs().Clear();
    GetFieldDefs().Add("ID", ftInteger, 0, false, 1);
    GetFieldDefs().Add("NAME", ftString, NameSize, false, 2);
    GetFieldDefs().Add("BORN", ftDate, 0, false, 3);
    if (DefaultFields()) CreateFields();
    BindFields(true);
    open_ = true;
    pos = 0;
  }
  void InternalClose() override {
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  void InternalPost() override {
    Row r;
    const char* b = ActiveBuffer();
    std::memcpy(&r.id, b, 4);
    r.name = std::string(b + 4);
    std::memcpy(&r.born, b + 15, 8);
    if (State() == dsEdit) {
      rows.at(pos - 1) = r;
    } else {  // new rows go before the cursor's row (at the end from the end)
      int at = std::clamp(pos, 1, int(rows.size()) + 1);
      rows.insert(rows.begin() + (at - 1), r);
      pos = at;
    }
  }
  void InternalDelete() override { rows.erase(rows.begin() + (pos - 1)); }
  bool GetFieldData(Field& f, void* buffer) override {
    const char* b = ActiveBuffer() + Offset(f);
    double date = 0;
    if (f.FieldNo() == 3) std::memcpy(&date, b, 8);
    if (f.FieldNo() == 3 && date == 0) return false;
    if (buffer) std::memcpy(buffer, b, f.DataSize());
    return true;
  }
  void SetFieldData(Field& f, const void* buffer) override {
    char* b = ActiveBuffer() + Offset(f);
    if (buffer) std::memcpy(b, buffer, f.DataSize());
    else std::memset(b, 0, f.DataSize());
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&f));
  }
  void DataEvent(DataEventKind event, intptr_t info) override {
    if (event == deDataSetChange && pending) {
      pending = false;
      Resync(0);
    }
    DataSet::DataEvent(event, info);
  }

 private:
  static int Offset(const Field& f) { return f.FieldNo() == 1 ? 0 : f.FieldNo() == 2 ? 4 : 15; }
  bool open_ = false;
};

// A control that paints rows the way a grid does: on a scroll it moves the rows it already has
// by the distance and reads only the rows that came into view; on any other change it reads all.
// Its picture must always equal the window.
class GridLink : public DataLink {
 public:
  std::vector<int> shown;  // the ids of the rows as painted; 0 = empty row
  int activeChanges = 0, editingChanges = 0, updates = 0;
  Field* lastChanged = nullptr;

  std::vector<int> Window() {
    std::vector<int> ids;
    int saved = ActiveRecord();
    for (int row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      ids.push_back(GetDataSet()->FieldByName("ID").AsInteger());
    }
    SetActiveRecord(saved);
    ids.resize(BufferCount(), 0);
    return ids;
  }

 protected:
  void ActiveChanged() override {
    ++activeChanges;
    shown = Active() ? Window() : std::vector<int>();
  }
  void EditingChanged() override { ++editingChanges; }
  void DataSetChanged() override { shown = Window(); }
  void DataSetScrolled(int distance) override {
    std::vector<int> now = Window(), moved(BufferCount(), -1);
    for (int row = 0; row < BufferCount(); ++row) {
      int from = row + distance;
      if (from >= 0 && from < int(shown.size())) moved[row] = shown[from];
    }
    for (int row = 0; row < BufferCount(); ++row)
      if (moved[row] == -1) moved[row] = now[row];
    shown = moved;
  }
  void RecordChanged(Field* field) override { lastChanged = field; }
  void UpdateData() override { ++updates; }
};

std::vector<int> Ids(int first, int last, int width) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  v.resize(width, 0);
  return v;
}

struct Fixture : ::testing::Test {
  MemDataSet ds{25};
  DataSource source;
  GridLink grid;
  void SetUp() override {
    source.SetDataSet(&ds);
    grid.SetBufferCount(5);
    grid.SetDataSource(&source);
    ds.Open();
  }
  // The painted rows equal the window, and the active row is the expected record.
  void Expect(const std::vector<int>& rows, int activeId) {
    EXPECT_EQ(grid.shown, grid.Window());
    EXPECT_EQ(grid.Window(), rows);
    EXPECT_EQ(ds.ActiveId(), activeId);
    EXPECT_EQ(grid.shown.at(grid.ActiveRecord()), activeId);
  }
};

TEST_F(Fixture, MovesByOneAndByAPageKeepThePaintedRowsEqualToTheWindow) {
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(ds.BufferCount(), 5);
  EXPECT_TRUE(ds.Bof());
  Expect(Ids(1, 5, 5), 1);
  for (int i = 0; i < 4; ++i) ds.Next();
  Expect(Ids(1, 5, 5), 5);
  ds.Next();
  Expect(Ids(2, 6, 5), 6);
  EXPECT_EQ(ds.MoveBy(5), 5);  // a page down
  Expect(Ids(7, 11, 5), 11);
  EXPECT_EQ(ds.MoveBy(-7), -7);  // back over the top of the window
  Expect(Ids(4, 8, 5), 4);
  EXPECT_EQ(ds.MoveBy(100), 21);  // past the end
  EXPECT_TRUE(ds.Eof());
  Expect(Ids(21, 25, 5), 25);
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_EQ(ds.MoveBy(-100), -24);  // past the beginning
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  Expect(Ids(1, 5, 5), 1);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  Expect(Ids(21, 25, 5), 25);
  ds.First();
  Expect(Ids(1, 5, 5), 1);
}

TEST_F(Fixture, BufferCountFollowsTheLargestLinkAndKeepsTheActiveRecord) {
  ds.MoveBy(4);  // bottom row
  grid.SetBufferCount(3);
  EXPECT_EQ(ds.BufferCount(), 3);
  Expect(Ids(3, 5, 3), 5);
  {
    GridLink tall;
    tall.SetBufferCount(8);
    tall.SetDataSource(&source);
    EXPECT_EQ(ds.BufferCount(), 8);
    EXPECT_EQ(tall.Window(), Ids(3, 10, 8));  // filled forward first
    EXPECT_EQ(tall.shown, tall.Window());
    ds.MoveBy(4);  // record 9: the short link scrolls, the tall one does not
    EXPECT_EQ(tall.shown, tall.Window());
    EXPECT_EQ(tall.Window(), Ids(3, 10, 8));
    Expect(Ids(7, 9, 3), 9);
  }
  EXPECT_EQ(ds.BufferCount(), 3);
  Expect(Ids(7, 9, 3), 9);
  ds.Prior();
  Expect(Ids(7, 9, 3), 8);
}

TEST_F(Fixture, BookmarksRoundTripAndResyncShowsChangesMadeBehindTheBack) {
  ds.MoveBy(11);
  Bookmark mark = ds.GetBookmark();
  EXPECT_EQ(BookmarkRecordNumber(mark), 12);
  ds.First();
  EXPECT_NE(ds.CompareBookmarks(mark, ds.GetBookmark()), 0);
  ds.GotoBookmark(mark);
  Expect(Ids(10, 14, 5), 12);  // centred
  EXPECT_EQ(ds.CompareBookmarks(mark, ds.GetBookmark()), 0);
  EXPECT_FALSE(ds.BookmarkValid(RecordNumberBookmark(26)));
  EXPECT_THROW(ds.GotoBookmark(RecordNumberBookmark(26)), EDatabaseError);
  Expect(Ids(10, 14, 5), 12);  // a failed move leaves the window

  ds.rows[11].id = 1200;  // the record changes in the file, its neighbour goes
  ds.rows.erase(ds.rows.begin() + 12);
  ds.Refresh();
  Expect({10, 11, 1200, 14, 15}, 1200);

  ds.GoBehindBack(20);
  Expect({19, 20, 21, 22, 23}, 21);  // the cursor's record in the active record's row
}

TEST_F(Fixture, DisabledControlsSeeNothingUntilEnabledThenTheDeferredResync) {
  ds.DisableControls();
  ds.DisableControls();
  ds.GoBehindBack(20);
  EXPECT_EQ(ds.ActiveId(), 1);  // the window waits
  ds.EnableControls();
  EXPECT_EQ(grid.shown, Ids(1, 5, 5));  // nothing painted meanwhile
  EXPECT_TRUE(ds.pending);
  ds.EnableControls();
  EXPECT_FALSE(ds.pending);
  Expect(Ids(20, 24, 5), 20);

  ds.DisableControls();  // a state change while disabled arrives when enabled
  ds.Edit();
  EXPECT_FALSE(grid.Editing());
  ds.EnableControls();
  EXPECT_TRUE(grid.Editing());
}

TEST_F(Fixture, EditPostCancelInsertAndAppend) {
  Field& name = ds.FieldByName("NAME");
  EXPECT_THROW(name.SetAsString("x"), EDatabaseError);  // browsing
  ds.MoveBy(2);
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(grid.Editing());
  name.SetAsString("changed");
  EXPECT_EQ(grid.lastChanged, &name);
  EXPECT_TRUE(ds.Modified());
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(name.AsString(), "n3");
  EXPECT_EQ(ds.rows[2].name, "n3");

  ds.Edit();
  name.SetAsString("a name longer than ten");  // cut to the field's size
  ds.Next();  // a modified edit is posted by the move
  EXPECT_EQ(ds.rows[2].name, "a name lon");
  EXPECT_EQ(ds.rows[3].id, 4);
  EXPECT_GE(grid.updates, 1);  // the control was asked for its pending edit
  ds.Edit();
  ds.Prior();  // an unmodified edit is cancelled
  EXPECT_EQ(ds.State(), dsBrowse);

  ds.Insert();  // before record 3, in its row
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.GetBookmark().empty());
  EXPECT_EQ(grid.shown, grid.Window());
  EXPECT_EQ(grid.Window(), std::vector<int>({1, 2, 0, 3, 4}));
  ds.Cancel();
  Expect(Ids(1, 5, 5), 3);
  ds.Insert();
  ds.FieldByName("ID").SetAsInteger(100);
  ds.Post();
  EXPECT_EQ(ds.rows.size(), 26u);
  Expect({1, 2, 100, 3, 4}, 100);

  ds.BeforePost = [](DataSet&) { throw EAbort(); };
  ds.Append();
  ds.FieldByName("ID").SetAsInteger(500);
  EXPECT_EQ(grid.Window(), std::vector<int>({22, 23, 24, 25, 500}));
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);  // a refused post leaves the insert open
  ds.BeforePost = nullptr;
  ds.Post();
  EXPECT_EQ(ds.rows.back().id, 500);
  EXPECT_EQ(ds.ActiveId(), 500);
  EXPECT_EQ(grid.shown, grid.Window());
  EXPECT_EQ(grid.Window().back(), 500);

  ds.Delete();
  EXPECT_EQ(ds.rows.back().id, 25);
  Expect(Ids(21, 25, 5), 25);
}

TEST(DataSetWindow, SmallAndEmptyTables) {
  MemDataSet ds(3);
  DataSource source;
  GridLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  source.SetDataSet(&ds);
  ds.Open();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(grid.Window(), Ids(1, 3, 5));
  EXPECT_EQ(ds.MoveBy(10), 2);
  EXPECT_TRUE(ds.Eof());
  ds.Append();
  EXPECT_EQ(grid.RecordCount(), 4);
  ds.Cancel();
  EXPECT_EQ(grid.RecordCount(), 3);

  ds.rows.clear();
  ds.Resync(0);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_EQ(grid.RecordCount(), 0);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(ds.MoveBy(1), 0);
  ds.Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("ID").SetAsInteger(7);
  ds.Post();
  EXPECT_EQ(grid.Window(), Ids(7, 7, 5));

  ds.Close();
  EXPECT_FALSE(grid.Active());
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
  EXPECT_THROW(ds.Next(), EDatabaseError);
}

TEST(DataSetLinks, SourceStateReadOnlyLinksAndFocus) {
  MemDataSet ds(4);
  DataSource source;
  GridLink grid, editor;
  source.SetDataSet(&ds);
  grid.SetDataSource(&source);
  editor.SetDataSource(&source);
  int stateChanges = 0;
  source.OnStateChange = [&](DataSource&) { ++stateChanges; };
  ds.Open();
  EXPECT_EQ(grid.activeChanges, 1);
  EXPECT_EQ(source.State(), dsBrowse);
  source.SetEnabled(false);
  EXPECT_FALSE(grid.Active());
  source.SetEnabled(true);
  EXPECT_TRUE(grid.Active());

  grid.SetReadOnly(true);
  EXPECT_FALSE(grid.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(editor.Edit());
  EXPECT_FALSE(grid.Editing());
  EXPECT_TRUE(editor.Editing());

  Field* focus = nullptr;
  struct FocusLink : DataLink {
    Field** target;
    void FocusControl(Field*& f) override {
      *target = f;
      f = nullptr;
    }
  } focuser;
  focuser.target = &focus;
  focuser.SetDataSource(&source);
  ds.FieldByName("NAME").FocusControl();
  EXPECT_EQ(focus, &ds.FieldByName("NAME"));
  ds.Cancel();
  EXPECT_GE(stateChanges, 3);

  source.SetDataSet(nullptr);
  EXPECT_FALSE(grid.Active());
}

TEST(DataSetFields, TextsUnderPinnedSettings) {
  FormatSettingsSaver saver;
  FormatSettings fs = GetFormatSettings();
  fs.shortDateFormat = "dd.MM.yyyy";
  fs.dateSeparator = '.';
  fs.decimalSeparator = ',';
  SetFormatSettings(fs);
  EXPECT_EQ(DatePicture(), "dd.MM.yyyy");  // one place with the engine's host picture

  MemDataSet ds(2);
  ds.Open();
  Field& born = ds.FieldByName("BORN");
  EXPECT_TRUE(born.IsNull());
  EXPECT_EQ(born.DisplayText(), "");
  ds.Edit();
  born.SetAsString("7.3.2024");
  EXPECT_EQ(born.AsDateTime(), DayNumber(2024, 3, 7));
  EXPECT_EQ(born.DisplayText(), "07.03.2024");
  EXPECT_THROW(born.SetAsString("31.02.2024"), EConvertError);
  born.SetAsString("");
  EXPECT_TRUE(born.IsNull());

  Field& id = ds.FieldByName("ID");
  EXPECT_EQ(id.GetAlignment(), taRightJustify);
  EXPECT_THROW(id.SetAsString("12x"), EConvertError);
  EXPECT_THROW(id.SetAsLargeint(5000000000LL), EDatabaseError);
  id.SetAsFloat(41.6);
  EXPECT_EQ(id.AsString(), "42");
  EXPECT_EQ(ds.FieldByName("NAME").DisplayWidth(), 10);
  EXPECT_THROW(ds.FieldByName("NOPE"), EDatabaseError);
  EXPECT_EQ(ds.FindField("name"), &ds.FieldByName("NAME"));

  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(StrToFloat(" 1234,25 "), 1234.25);
  EXPECT_THROW(StrToFloat("1.2.3"), EConvertError);
  EXPECT_EQ(FormatDate("d MMM yy", EncodeDate(1999, 12, 5)), "5 Dec 99");
  fs.shortDateFormat = "d MMM yyyy";
  SetFormatSettings(fs);
  EXPECT_EQ(StrToDate("5 december 1999"), EncodeDate(1999, 12, 5));
}

TEST(DataSetFields, NativeValuesOfEveryFieldClass) {
  struct Values : MemDataSet {
    using MemDataSet::MemDataSet;
    std::unique_ptr<Field> Make(FieldType t) { return FieldClassFor(t); }
  } ds;
  LargeintField big;
  BooleanField flag;
  StringField text(5);
  EXPECT_EQ(big.DataSize(), 8);
  EXPECT_EQ(flag.DataSize(), 2);
  EXPECT_EQ(text.DataSize(), 6);
  EXPECT_EQ(ds.Make(ftMemo)->DisplayWidth(), 10);
  EXPECT_EQ(ds.Make(ftLargeint)->DataType(), ftLargeint);
  EXPECT_EQ(big.AsString(), "");  // no dataset: no value
  EXPECT_THROW(big.SetAsString("1"), EDatabaseError);
}

}  // namespace
}  // namespace qv::db
