#include "app/mainform.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "app/aboutdlg.h"
#include "app/idle_refresher.h"
#include "app/name_search.h"
#include "app/search_box.h"
#include "composed/startup.h"
#include "controls/text_viewer.h"
#include "controls/form_fonts.h"
#include "controls/qv_grid.h"
#include "controls/qv_navigator.h"
#include "dataset/qv_dbf.h"
#include "dataset/ui_services.h"
#include "dataset/qv_dataset.h"
#include "dataset/qv_text.h"
#include "engine/runtime.h"

namespace qv {

namespace {

const char* const kClientColumns[] = {
    "CCODE",      "SURNAME",    "CRISNAME",   "STREETNO", "SUBURB",   "STATE",
    "POSTCD",     "CLIENTCODE", "OCCUPAT",    "SALUTAT",  "NEXTKIN",  "LASTWILL",
    "DATE_BIRTH", "PHONE_WORK", "PHONE_HOME", "DEEDSIN",  "DEEDSOUT", "COMMENTS",
    "NOTIFIED",   "FEB92LET",   "NTFY_DATE",  "ADDR_TRUE", "NEWCODE"};
const char* const kMatterColumns[] = {
    "CCODE",    "FILENO",   "SOLR",     "NATURE", "OSOLLIJ", "OSOLCODE",
    "OSOLREF",  "OTRUBAL",  "TRUBAL",   "TRURDATE", "TRUPDATE", "OPOFFBAL",
    "OFFBAL",   "DISBAL",   "ACCDATE",  "DATE_OPEN", "DATE_CLOSE", "CLIENTCODE"};
const char* const kDeedColumns[] = {"CCODE",      "PKTNO",     "PKTSUFFIX",
                                    "CATEGORY",   "SHORTDESCR", "LONGDESCR",
                                    "DATE_IN",    "DATE_OUT",  "OUT_TO"};

// The field lists a missing table is created from.
const char* const kClientFields[] = {
    "ccode, C, 7, 0",      "surname, C, 25, 0",  "crisname, C, 35, 0", "streetno, C, 62, 0",
    "suburb, C, 25, 0",    "state, C, 20, 0",    "postcd, C, 4, 0",    "salutat, C, 4, 0",
    "nextkin, C, 65, 0",   "lastwill, C, 10, 0", "date_birth, C, 10, 0",
    "phone_work, N, 12, 0", "phone_home, N, 12, 0"};
const char* const kMatterFields[] = {
    "ccode, C, 7, 0",      "fileno, C, 10, 0",    "solr, C, 3, 0",       "nature, C, 50, 0",
    "osollij, C, 4, 0",    "osolref, C, 50, 0",   "otrubal, N, 19, 2",   "trubal, N, 19, 2",
    "trurrdate, C, 10, 0", "trupdate, C, 10, 0",  "offbal, N, 19, 2",    "disbal, N, 19, 2",
    "accdate, C, 10, 0",   "date_open, C, 10, 0", "date_close, N, 10, 0", "clientcode, C, 7, 0"};
const char* const kDeedFields[] = {
    "ccode, C, 7, 0",       "pktno, C, 5, 0",       "pktsuffix, C, 1, 0",
    "category, C, 1, 0",    "shortdescr, C, 96, 0", "longdescr, C, 134, 0",
    "date_in, C, 10, 0",    "date_out, C, 10, 0",   "out_to, C, 35, 0"};

// Stored geometry of the controls that move or grow with the window.
constexpr QRect kGrid1(16, 26, 737, 93);
constexpr QRect kGrid2(18, 148, 743, 181);
constexpr QRect kGrid5(22, 356, 715, 149);
constexpr QRect kPanel1(312, 224, 185, 41);
constexpr QRect kPanel2(312, 416, 185, 41);

template <size_t N>
std::vector<std::string> Lines(const char* const (&lines)[N]) {
  return std::vector<std::string>(lines, lines + N);
}

QFont FormFontPx(int pixels, bool bold = false) {
  QFont f = FormFont(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(r);
  return label;
}

// A panel: raised bevel, caption in the middle.
QLabel* MakePanel(QWidget* parent, const char* name, const QRect& r) {
  auto* panel = new QLabel(QStringLiteral("No matching records"), parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setAlignment(Qt::AlignCenter);
  panel->setAutoFillBackground(true);
  panel->setGeometry(r);
  return panel;
}

void AddColumns(TQvGrid* grid, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) grid->Columns().Add()->SetFieldName(QString::fromLatin1(names[i]));
}

// The counter text of one table.
QString CounterText(TQvDbf& table) {
  if (!table.Active()) return QStringLiteral("Record ");
  return QStringLiteral("Record %1/%2").arg(table.RecNo()).arg(table.RecCount());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // The units below the window start once per process, before the first form opens its tables.
  static const bool started = [] {
    StartEngine();
    DatasetStartup();
    return true;
  }();
  (void)started;
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFont(FormFontPx(11));
  resize(StoredWidth, StoredHeight);
  setMinimumSize(StoredWidth, StoredHeight);
  CreateControls();
  CreateTables();
  UpdateCounters();
  foldedSearch_ = std::make_unique<FoldedNameSearch>();
  refresher_ = std::make_unique<IdleRefresher>(
      std::vector<TQvDbf*>{customer.get(), matters.get(), deedsregister.get()}, [this] { return Idle(); },
      [this](const std::vector<bool>& changed) { RefreshChangedTables(changed); });
}

TForm1::~TForm1() {
  refresher_.reset();
  // The controls let go of their data sources before the tables close.
  if (customer && customer->Active()) {
    try {
      customer->SetRelationTo(nullptr);
    } catch (...) {
    }
  }
  delete qvgrid1;
  delete qvgrid2;
  delete qvgrid5;
  delete QvNavigator1;
  qvgrid1 = qvgrid2 = qvgrid5 = nullptr;
  QvNavigator1 = nullptr;
}

void TForm1::CreateControls() {
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Clent master list"), QRect(24, 0, 73, 13));
  Label5 = MakeLabel(this, "Label5", QStringLiteral("Record "), QRect(136, 0, 38, 13));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Matters"), QRect(24, 128, 35, 13));
  Label6 = MakeLabel(this, "Label6", QStringLiteral("matter record "), QRect(144, 128, 65, 13));
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Deeds in and out"), QRect(16, 336, 81, 13));
  Label7 = MakeLabel(this, "Label7", QStringLiteral("Deeds record"), QRect(144, 336, 64, 13));
  Label4 = MakeLabel(this, "Label4", QStringLiteral("Find>by name>"), QRect(40, 512, 123, 20));
  Label4->setFont(FormFontPx(16, true));
  // The form's labels size themselves to their text, from their stored top left corner.
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
    label->adjustSize();

  AboutButton = new QPushButton(QStringLiteral("About"), this);
  AboutButton->setObjectName(QStringLiteral("AboutButton"));
  AboutButton->setGeometry(480, 0, 75, 25);
  connect(AboutButton, &QPushButton::clicked, this, [this] { AboutButtonClick(); });

  // The panels lie under their grids: created first, they stay below them.
  Panel1 = MakePanel(this, "Panel1", kPanel1);
  Panel2 = MakePanel(this, "Panel2", kPanel2);

  auto makeGrid = [this](const char* name, db::DataSource* source, const QRect& r) {
    auto* grid = new TQvGrid(this);
    grid->setObjectName(QString::fromLatin1(name));
    grid->SetBooleanBox(bbCheckBox);
    grid->SetDepressDisabled(false);
    grid->SetFixedColumns(0);
    TQvFont title = grid->TitleFont();
    title.font = FormFontPx(11);
    grid->SetTitleFont(title);
    grid->SetDataSource(source);
    grid->setGeometry(r);
    return grid;
  };
  qvgrid1 = makeGrid("qvgrid1", &DataSource1, kGrid1);
  AddColumns(qvgrid1, kClientColumns, std::size(kClientColumns));
  qvgrid1->OnCellClick = [this](TQvGrid*, TQvColumn*) { qvgrid1CellClick(); };
  qvgrid1->OnTitleClick = [this](TQvGrid*, TQvColumn*) { qvgrid1TitleClick(); };
  qvgrid2 = makeGrid("qvgrid2", &DataSource2, kGrid2);
  AddColumns(qvgrid2, kMatterColumns, std::size(kMatterColumns));
  qvgrid5 = makeGrid("qvgrid5", &DataSource5, kGrid5);
  AddColumns(qvgrid5, kDeedColumns, std::size(kDeedColumns));

  memo1 = new SearchBox(this);
  memo1->setObjectName(QStringLiteral("memo1"));
  memo1->setGeometry(184, 510, 169, 25);
  memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo1->setTabChangesFocus(true);
  // The box is one line high: a name longer than it scrolls sideways instead of wrapping its
  // start out of sight.
  memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo1->document()->setDocumentMargin(1);
  connect(memo1, &QPlainTextEdit::textChanged, this, [this] { memo1Change(); });
  // A screen reader names the box by its label.
  Label4->setBuddy(memo1);
  memo1->setAccessibleName(QStringLiteral("Find by name"));
  // Ctrl+F reaches the search box from anywhere in the window, its text selected for a new name.
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(find, &QShortcut::activated, this, [this] {
    memo1->setFocus(Qt::ShortcutFocusReason);
    memo1->selectAll();
  });
  // A screen reader names each grid by the label above it.
  qvgrid1->setAccessibleName(Label3->text());
  qvgrid2->setAccessibleName(Label2->text());
  qvgrid5->setAccessibleName(Label1->text());
  for (TQvGrid* grid : {qvgrid1, qvgrid2, qvgrid5})
    grid->OnDblClick = [this](TQvGrid* sender) { GridDblClick(sender); };

  QvNavigator1 = new TQvNavigator(this);
  QvNavigator1->setObjectName(QStringLiteral("QvNavigator1"));
  QvNavigator1->setGeometry(376, 510, 241, 25);
  QvNavigator1->SetDataSource(&DataSource1);
  QvNavigator1->OnClick = [this](TQvNavigator*, TNavigateBtn) { QvNavigator1Click(); };

  // Tab order: the search box first, then the three grids, the navigator and About.
  setTabOrder(memo1, qvgrid1);
  setTabOrder(qvgrid1, qvgrid2);
  setTabOrder(qvgrid2, qvgrid5);
  setTabOrder(qvgrid5, QvNavigator1);
  setTabOrder(QvNavigator1, AboutButton);
}

void TForm1::CreateTables() {
  auto configure = [](TQvDbf& t, const char* file,
                      std::vector<std::string> fields, std::vector<std::string> indexes) {
    t.SetHideDeletedRecs(false);
    t.SetTableLanguage(tlOem);
    t.SetReadOnly(true);
    t.SetCreateIndex(ciNotFound);
    // Shared like the other two: read-only, sole use protects nothing, and a table held as
    // the program's own never shows the matters another copy appends.
    t.SetExclusive(false);
    t.DbfFields() = std::move(fields);
    t.IndexList() = std::move(indexes);
    t.SetDbfFileName(file);
  };
  customer = std::make_unique<TQvDbf>("customer");
  matters = std::make_unique<TQvDbf>("matters");
  deedsregister = std::make_unique<TQvDbf>("deedsregister");
  configure(*customer, "mastcomb.dbf", Lines(kClientFields),
            {"1,mastcomb.ndx,CCODE", "2,byname.ndx,SURNAME + CRISNAME"});
  configure(*matters, "mastrans.dbf", Lines(kMatterFields),
            {"1,mastrans.ndx,CCODE"});
  configure(*deedsregister, "deeds.dbf", Lines(kDeedFields),
            {"1,deed.ndx,CCODE"});
  DataSource1.SetDataSet(customer.get());
  DataSource2.SetDataSet(matters.get());
  DataSource5.SetDataSet(deedsregister.get());
  // The counters follow every move of any of the three tables.
  for (TQvDbf* t : {matters.get(), deedsregister.get()})
    t->AfterScroll = [this](db::DataSet&) { UpdateCounters(); };
  // A move that fetches the next client into the grid's rows leaves the engine on that client
  // already, so the relation does not run when the cursor settles there: the details follow
  // here then.
  customer->AfterScroll = [this](db::DataSet&) {
    if (activated_ && !searching_ && customer->RecNo() != linkedRecNo_) AfterMove();
    UpdateCounters();
  };
  customer->Open();
  matters->Open();
  deedsregister->Open();
}

bool TForm1::event(QEvent* e) {
  // The details are linked when the window is first shown, also when it is never activated
  // (started without the focus, or without a window manager).
  if (e->type() == QEvent::Show && !activated_) {
    FormActivate();
    memo1->setFocus(Qt::ActiveWindowFocusReason);
  }
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(e);
}

void TForm1::keyPressEvent(QKeyEvent* e) {
  // Ctrl+Tab and Ctrl+Shift+Tab move between the controls as Tab does where Tab is the
  // control's own (the grids).
  if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
    focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TForm1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ArrangeControls(e->size().width(), e->size().height());
}

void TForm1::ArrangeControls(int width, int height) {
  const int dx = std::max(0, width - StoredWidth);
  const int dy = std::max(0, height - StoredHeight);
  const int stored = kGrid1.height() + kGrid2.height() + kGrid5.height();
  const int dy1 = dy * kGrid1.height() / stored;
  const int dy2 = dy * kGrid2.height() / stored;
  const int dy5 = dy - dy1 - dy2;
  auto grown = [dx](QRect r, int top, int dh) {
    return QRect(r.left(), r.top() + top, r.width() + dx, r.height() + dh);
  };
  // A panel keeps its place relative to the middle of its grid.
  auto centred = [](const QRect& panel, const QRect& storedGrid, const QRect& grid) {
    return panel.translated(grid.center() - storedGrid.center());
  };
  const QRect g1 = grown(kGrid1, 0, dy1);
  const QRect g2 = grown(kGrid2, dy1, dy2);
  const QRect g5 = grown(kGrid5, dy1 + dy2, dy5);
  qvgrid1->setGeometry(g1);
  qvgrid2->setGeometry(g2);
  qvgrid5->setGeometry(g5);
  Panel1->setGeometry(centred(kPanel1, kGrid2, g2));
  Panel2->setGeometry(centred(kPanel2, kGrid5, g5));
  Label2->move(24, 128 + dy1);
  Label6->move(144, 128 + dy1);
  Label1->move(16, 336 + dy1 + dy2);
  Label7->move(144, 336 + dy1 + dy2);
  Label4->move(40, 512 + dy);
  memo1->move(184, 510 + dy);
  QvNavigator1->move(376, 510 + dy);
}

void TForm1::FormActivate() {
  if (!customer || !customer->Active()) return;
  // A search shows its dialog with the client list disabled and in name order; the window
  // coming back to the front must not move the client cursor under it.
  if (!searching_) {
    if (!activated_) {
      activated_ = true;
      InstallAfterMove();
      // Step forward and back, so that the procedure runs for the first client.
      const int moved = customer->Skip(1);
      if (moved != 0) customer->Skip(-moved);
      refresher_->Start();
    } else {
      InstallAfterMove();
    }
  }
  UpdateCounters();
}

void TForm1::InstallAfterMove() {
  customer->SetRelationTo([this] { AfterMove(); });
}

std::string TForm1::CodeWhileText(const std::string& code) {
  if (code.find('"') == std::string::npos) return "ccode=\"" + code + "\"";
  if (code.find('\'') == std::string::npos) return "ccode='" + code + "'";
  // Both quotes: runs without a double quote in double quotes, runs of double quotes in single
  // ones, joined.
  std::string text = "ccode=";
  size_t i = 0;
  bool first = true;
  while (i < code.size()) {
    const bool quote = code[i] == '"';
    size_t j = i;
    while (j < code.size() && (code[j] == '"') == quote) ++j;
    if (!first) text += "+";
    const char delimiter = quote ? '\'' : '"';
    text += delimiter + code.substr(i, j - i) + delimiter;
    first = false;
    i = j;
  }
  return text;
}

void TForm1::LinkDetail(TQvDbf& table, TQvGrid* grid, const std::string& code) {
  if (table.Find(code)) {
    table.SetWhileTo(CodeWhileText(code));
    table.Skip(0);
    grid->show();
  } else {
    grid->hide();
  }
}

void TForm1::AfterMove() {
  std::string code;
  customer->GetCField("CCODE", code);
  linkedRecNo_ = customer->RecNo();
  code = PadRight(AllTrim(code), 7);
  matters->DisableControls();
  deedsregister->DisableControls();
  try {
    LinkDetail(*matters, qvgrid2, code);
    LinkDetail(*deedsregister, qvgrid5, code);
  } catch (...) {
    matters->EnableControls();
    deedsregister->EnableControls();
    throw;
  }
  matters->EnableControls();
  deedsregister->EnableControls();
}

void TForm1::SafeGo(int32_t recordNumber) {
  if (recordNumber <= 0 || recordNumber > customer->RecCount())
    customer->GoTop();
  else
    customer->Go(recordNumber);
}

void TForm1::UpdateCounters() {
  if (!customer || !matters || !deedsregister) return;
  Label5->setText(CounterText(*customer));
  Label6->setText(CounterText(*matters));
  Label7->setText(CounterText(*deedsregister));
  for (QLabel* counter : {Label5, Label6, Label7}) counter->adjustSize();
}

void TForm1::memo1Change() {
  memo1->setVisible(true);
  memo1->setFocus();
  lastSearch_ = memo1->toPlainText().trimmed();
  if (lastSearch_.isEmpty() || !customer->Active()) return;
  const int32_t remembered = customer->RecNo();
  customer->DisableControls();
  searching_ = true;
  // Code order, the procedure and the controls come back also when the search fails with an
  // error (an index that cannot be opened); the error then goes on to the user.
  auto restore = [this] {
    searching_ = false;
    customer->SetOrderTo(1);
    InstallAfterMove();
  };
  try {
    customer->SetOrderTo(2);
    std::string typed, unstorable;
    // A text that the table cannot hold is no client's name: the search fails.
    const bool storable =
        Utf8ToDataText(lastSearch_.toStdString(), customer->TextPage(), typed,
                       unstorable);
    if (!FindName(storable ? typed : std::string())) {
      Ui().MessageDialog("Find", "!", "Couldn't find " + lastSearch_.toStdString(), "");
      SafeGo(remembered);
    }
    restore();
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    customer->EnableControls();
    UpdateCounters();
    throw;
  }
  customer->EnableControls();
  UpdateCounters();
}

bool TForm1::FindName(const std::string& typed) {
  if (!typed.empty() && FindNameByKey(typed)) {
    // The next read of the name order starts afresh.
    foldedSearch_->Forget();
    return true;
  }
  // The name order read through, ignoring case and accents.
  const int32_t found = foldedSearch_->Find(*customer, lastSearch_);
  if (found <= 0) return false;
  customer->Go(found);
  return true;
}

bool TForm1::FindNameByKey(const std::string& typed) {
  // The key search of the proper-cased text.
  const std::string key = ProperCase(typed);
  if (customer->Find(key)) return true;
  // The surname padded to its field's width, then the first names, for each split of the
  // words; the proper-cased words first, then the words as typed.
  const db::Field* surname = customer->FindField("SURNAME");
  const int width = surname ? surname->Size() : 25;
  for (const std::string& text : {key, typed})
    for (const std::string& split : SplitNameKeys(text, width))
      if (customer->Find(split)) return true;
  return typed != key && customer->Find(typed);
}

bool TForm1::Idle() const {
  if (searching_ || QApplication::activeModalWidget() || QApplication::mouseButtons() != Qt::NoButton)
    return false;
  for (TQvDbf* t : {customer.get(), matters.get(), deedsregister.get()})
    if (!t || !t->Active() || t->State() != db::dsBrowse) return false;
  return true;
}

void TForm1::RefreshChangedTables(const std::vector<bool>& changed) {
  auto flag = [&](size_t i) { return i < changed.size() && changed[i]; };
  // The client list's rows again around the current client; its relation links the details
  // again when the client cursor is brought back to the window's record.
  if (flag(0)) customer->Refresh();
  struct Detail {
    TQvDbf* table;
    TQvGrid* grid;
  };
  const Detail details[] = {{matters.get(), qvgrid2}, {deedsregister.get(), qvgrid5}};
  for (size_t i = 0; i < 2; ++i) {
    if (!flag(i + 1)) continue;
    // A client without records in that table may have one now.
    if (details[i].grid->isHidden())
      AfterMove();
    else
      details[i].table->Refresh();
  }
  UpdateCounters();
  for (TQvGrid* grid : {qvgrid1, qvgrid2, qvgrid5}) grid->viewport()->update();
}

void TForm1::GridDblClick(TQvGrid* grid) {
  const int column = grid->SelectedIndex();
  const int row = grid->DataLink().ActiveRecord();
  if (!grid->CellNeedsViewer(column, row)) return;
  const QString title = column >= 0 && column < grid->Columns().Count()
                            ? grid->Columns()[column]->Title().Caption()
                            : QString();
  ShowTextViewer(this, title, grid->CellFullText(column, row));
}

void TForm1::qvgrid1CellClick() {
  InstallAfterMove();
  UpdateCounters();
}

void TForm1::QvNavigator1Click() {
  InstallAfterMove();
  UpdateCounters();
}

void TForm1::qvgrid1TitleClick() { customer->SetOrderTo(2); }

void TForm1::AboutButtonClick() {
  TAboutDialogBox box(this);
  box.Execute(QStringLiteral("Quillery"), QStringLiteral("Version  1.0"));
}

}  // namespace qv
