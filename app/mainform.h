// The program's one window: the client master list with, for the client under the cursor, the
// matters handled for that client and the deeds and papers held for that client, and a search
// box that finds a client by name.
//
// The three tables are joined by CCODE: the client table's relation procedure (AfterMove) runs
// after every move of the client cursor, finds the client's first matter and first deed through
// the detail tables' CCODE indexes and restricts both to the client's records with a WHILE
// range; a detail table without records for the client hides its grid over a "No matching
// records" panel. All three tables are opened read-only and shared, so that several copies of
// the program can browse the same folder at once and see each other's appends.
//
// The controls sit where the stored form puts them at its stored client size (800 × 553); a
// larger window gives the extra width to the three grids and shares the extra height among them
// in proportion to their stored heights, the controls below each grid moving with it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/db.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class FoldedNameSearch;
class IdleRefresher;
class TQvDbf;
class TQvGrid;
class TQvNavigator;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The client size of the stored form.
  static constexpr int StoredWidth = 800;
  static constexpr int StoredHeight = 553;

  // Builds the window and opens the three tables in the current directory (creating missing
  // tables and building missing indexes). An engine error while opening propagates as an
  // exception; the window is then not usable.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // What activation does; the first call also installs the after-move procedure and steps the
  // client cursor forward and back. Called by the window system on activation, and directly by
  // a caller that shows the window without activating it (a picture of it).
  void FormActivate();

  // The relation procedure of the client table.
  void AfterMove();
  // Goes to that client record, or to the first one when the number is not valid.
  void SafeGo(int32_t recordNumber);
  // Sets the three record counters from the tables.
  void UpdateCounters();
  // The search by name, run on every change of the search box.
  void memo1Change();
  void qvgrid1CellClick();
  void qvgrid1TitleClick();
  void QvNavigator1Click();
  void AboutButtonClick();
  // A double click on a cell of a grid: its whole text in a read-only viewer.
  void GridDblClick(TQvGrid* grid);
  // Refreshes the counters and the grids after other programs changed the record counts of
  // the tables flagged (customer, matters, deedsregister), keeping the current records.
  void RefreshChangedTables(const std::vector<bool>& changed);
  // The refresher that looks at the record counts while the window is idle.
  IdleRefresher& Refresher() { return *refresher_; }

  // The WHILE text that keeps a detail table on one client's code; the literal uses a delimiter
  // that the code does not hold.
  static std::string CodeWhileText(const std::string& code);

  // The last search text (trimmed, as typed).
  const QString& LastSearch() const { return lastSearch_; }

  // Components and controls, by their form names.
  std::unique_ptr<TQvDbf> customer;
  std::unique_ptr<TQvDbf> matters;
  std::unique_ptr<TQvDbf> deedsregister;
  db::DataSource DataSource1;
  db::DataSource DataSource2;
  db::DataSource DataSource5;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QPushButton* AboutButton;
  TQvGrid* qvgrid1;
  TQvGrid* qvgrid2;
  TQvGrid* qvgrid5;
  QLabel* Panel1;
  QLabel* Panel2;
  QPlainTextEdit* memo1;
  TQvNavigator* QvNavigator1;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void CreateTables();
  void ArrangeControls(int width, int height);
  void LinkDetail(TQvDbf& table, TQvGrid* grid, const std::string& code);
  void InstallAfterMove();
  bool FindName(const std::string& typed);
  bool FindNameByKey(const std::string& typed);
  bool Idle() const;
  std::unique_ptr<IdleRefresher> refresher_;
  std::unique_ptr<FoldedNameSearch> foldedSearch_;

  QString lastSearch_;
  int32_t linkedRecNo_ = 0;  // the client the details were last linked to
  bool activated_ = false;
  bool searching_ = false;
};

}  // namespace qv
