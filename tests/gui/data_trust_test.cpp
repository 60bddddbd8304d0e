// What the window stores is what was asked for: a date text that is no date is refused and the
// stored date kept, a memo written through a blob stream is a change that a post writes, a
// table's code page mark decides how its text reads, and a start-up error under --screenshot
// is pictured instead of waited on.
#include <QFile>
#include <QProcess>
#include <fstream>

#include "browse_fixture.h"
#include "composed/startup.h"
#include "dataset/qv_dbf.h"
#include "engine/dbf_file.h"
#include "engine/state.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qvtest::Browse;
using qvtest::UiCall;

class DataTrustTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void dateTextThatIsNoDateIsRefused();
  void memoWrittenThroughAStreamIsAChange();
  void tablesMarkWinsOverTableLanguage();
  void startupErrorIsPicturedNotWaitedOn();
};

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the field changes the data links hear of.
class FieldChanges : public qv::db::DataLink {
 public:
  int count = 0;

 protected:
  void RecordChanged(qv::db::Field* field) override {
    if (field) ++count;
  }
};

}  // namespace

void DataTrustTest::initTestCase() {
  qv::StartEngine();
  qv::DatasetStartup();
}

void DataTrustTest::dateTextThatIsNoDateIsRefused() {
  Browse b;
  qvtest::ScriptedUi ui;
  const std::string born = b.table.FieldByName("BORN").AsString();
  QVERIFY(!born.empty());
  // Into the BORN column of the first record, a typing error.
  b.Click(5, 1);
  b.Key(Qt::Key_F2);
  QVERIFY(b.grid->EditorVisible());
  b.grid->InplaceEditor()->selectAll();
  b.Type(QStringLiteral("13/45/20"));
  b.Key(Qt::Key_Return);
  qvtest::SavePicture(&b.window, QStringLiteral("data_trust_invalid_date"));
  // Refused with the message, the field's date as it was.
  const int said = ui.Count(UiCall::Exception) + ui.Count(UiCall::Message);
  QVERIFY(said >= 1);
  const UiCall call = ui.Count(UiCall::Exception) ? ui.Last(UiCall::Exception) : ui.Last(UiCall::Message);
  QVERIFY2(call.text.find("Invalid date") != std::string::npos, call.text.c_str());
  QCOMPARE(b.table.FieldByName("BORN").AsString(), born);
  // Given up, then posted: the stored record keeps its date.
  b.Key(Qt::Key_Escape);
  b.Key(Qt::Key_Escape);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  b.table.Close();
  const std::string file = FileBytes(b.Folder() + "/people.dbf");
  QVERIFY(file.find("19500101") != std::string::npos);
}

void DataTrustTest::memoWrittenThroughAStreamIsAChange() {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("notes.dbf")).toStdString();
  {
    qv::AnsiTables = true;
    qv::DbfControlBlock cb;
    qv::CreateDBF(cb, path, {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}});
    QCOMPARE(int(qv::ErrorCode), 0);
  }
  qv::TQvDbf table{"notes"};
  table.SetDbfFileName(path);
  table.SetTableLanguage(qv::tlAnsi);
  table.Open();
  qv::db::DataSource source;
  source.SetDataSet(&table);
  FieldChanges link;
  link.SetDataSource(&source);

  // An append whose only change is its memo.
  table.Append();
  QVERIFY(!table.Modified());
  const std::string text = "Deed of 1901, vellum";
  {
    auto stream = table.CreateBlobStream(table.FieldByName("NOTES"), qv::db::bmWrite);
    QCOMPARE(stream->Write(text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
  }
  QVERIFY(table.Modified());
  QCOMPARE(link.count, 1);
  table.Post();
  QCOMPARE(table.RecordCount(), 1);
  QCOMPARE(table.FieldByName("NOTES").AsString(), text);

  // A rewrite of the memo in an edit is posted as well.
  table.Edit();
  const std::string second = "Deed of 1902";
  {
    auto stream = table.CreateBlobStream(table.FieldByName("NOTES"), qv::db::bmWrite);
    stream->Write(second.data(), static_cast<int64_t>(second.size()));
  }
  QVERIFY(table.Modified());
  table.Post();
  link.SetDataSource(nullptr);
  table.Close();
  table.Open();
  QCOMPARE(table.FieldByName("NOTES").AsString(), second);
  table.Close();
}

void DataTrustTest::tablesMarkWinsOverTableLanguage() {
  // A table marked as code page 850 (0x02), opened by a component set to ANSI: the mark holds.
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("marked.dbf")).toStdString();
  {
    qvtest::DbfWriter w(path, {{"NAME", 'C', 14}});
    w.Add({"Fran\x87ois"});  // ç in code page 850
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\x02');
  }
  qv::TQvDbf table{"marked"};
  table.SetDbfFileName(path);
  table.SetTableLanguage(qv::tlAnsi);
  table.Open();
  QCOMPARE(table.FieldByName("NAME").AsString(), std::string("Fran\xe7ois"));
  table.Edit();
  table.FieldByName("NAME").SetAsString("Fran\xe7oise");
  table.Post();
  table.Close();
  QVERIFY(FileBytes(path).find("Fran\x87oise") != std::string::npos);
}

void DataTrustTest::startupErrorIsPicturedNotWaitedOn() {
  const QString quillery = qEnvironmentVariable("QUILLERY");
  const QString qvdb = qEnvironmentVariable("QVDB");
  if (quillery.isEmpty() || qvdb.isEmpty()) QSKIP("the programs are not built");
  QTemporaryDir dir;
  const QString office = dir.filePath(QStringLiteral("office"));
  QCOMPARE(QProcess::execute(qvdb, {QStringLiteral("demo"), office, QStringLiteral("--clients"), QStringLiteral("30")}),
           0);
  // A mastcomb.dbf cut short: its last records gone, the indexes still naming them.
  QFile table(office + QStringLiteral("/mastcomb.dbf"));
  QVERIFY(table.resize(table.size() * 2 / 3));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(v));
  const QString picture = dir.filePath(QStringLiteral("x.png"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(quillery, {QStringLiteral("--data"), office, QStringLiteral("--screenshot"), picture});
  QVERIFY2(p.waitForFinished(60000), "quillery waited");
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QVERIFY(p.exitCode() != 0);
  const QByteArray err = p.readAllStandardError();
  QVERIFY2(err.contains("Error # "), err.constData());
  QVERIFY2(err.contains("qvdb repair mastcomb.dbf"), err.constData());
  QImage image(picture);
  QVERIFY(image.width() > 100 && image.height() > 50);
  const QString kept = qvtest::PictureDir() + QStringLiteral("/data_trust_startup_error.png");
  QFile::remove(kept);
  QFile::copy(picture, kept);
}

QV_GUI_TEST_MAIN(DataTrustTest)
#include "data_trust_test.moc"
