// TQvGrid: the records of a dataset as rows and its fields as columns. The user moves through
// the records, edits cells in place, toggles logical fields, deletes and restores records; the
// grid reports clicks on cells, titles, the indicator column and the corner. It works with any
// DataSet and does more for a TQvDataSet: logical fields drawn as boxes, deleted records in
// their own colours, delete/restore toggling, and the engine image kept in step with the row
// being drawn when a handler needs it.
//
// Columns are TQvColumn items of a TQvGridColumns collection, each with a TQvColumnTitle. Columns
// the grid makes from the dataset's fields (when it has none of the user's own) are
// TPassthroughColumn. The grid follows the dataset through a TQvGridDataLink.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "controls/grid_base.h"
#include "controls/qv_datalink.h"
#include "dataset/db.h"

namespace qv {

class TQvGrid;
class TQvGridColumns;
class TQvColumn;

// ------------------------------------------------------------------ colours --
// A colour as the forms store it: 0x00BBGGRR, or a system colour (0x80000000 + index).
using TColor = uint32_t;
constexpr TColor clNone = 0x1FFFFFFF;  // "no colour of its own" in the row colour table
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clWindow = 0x80000005, clWindowText = 0x80000008, clBtnFace = 0x8000000F,
                 clHighlight = 0x8000000D, clHighlightText = 0x8000000E;
QColor ToQColor(TColor color);
// A colour by name ("clRed", "clWindow") or number; false when it is neither.
bool ColorFromString(const QString& text, TColor& color);

// A font with its colour, as the forms keep them together.
struct TQvFont {
  QFont font;
  TColor color = clWindowText;
  bool operator==(const TQvFont& other) const { return font == other.font && color == other.color; }
};

class EInvalidGridOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ options --
enum TQvGridOption {
  dgEditing,
  dgAlwaysShowEditor,
  dgTitles,
  dgIndicator,
  dgColumnResize,
  dgColLines,
  dgRowLines,
  dgTabs,
  dgRowSelect,
  dgAlwaysShowSelection,
  dgConfirmDelete,
  dgConfirmRestore,
};
using TQvGridOptions = unsigned;  // bit n: option n
constexpr unsigned Bit(TQvGridOption option) { return 1u << static_cast<unsigned>(option); }
constexpr TQvGridOptions kDefaultGridOptions = 3325;

enum TQvBooleanBox { bbCheckBox, bbCheckMark, bbText, bbFillBox, bbFillBoxRed, bbRButton, bbRButtonRed, bbDot, bbDotRed };

enum TQvColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

// ------------------------------------------------------------------ columns --
class TQvColumnTitle {
 public:
  explicit TQvColumnTitle(TQvColumn* column) : column_(column) {}
  QString Caption() const;
  void SetCaption(const QString& caption);
  db::Alignment GetAlignment() const { return alignmentSet_ ? alignment_ : db::taLeftJustify; }
  void SetAlignment(db::Alignment alignment);
  TColor Color() const;
  void SetColor(TColor color);
  TQvFont Font() const;
  void SetFont(const TQvFont& font);
  // The set-by-user marks.
  bool CaptionSet() const { return captionSet_; }
  bool AlignmentSet() const { return alignmentSet_; }
  bool ColorSet() const { return colorSet_; }
  bool FontSet() const { return fontSet_; }
  // Stored with the form: marked and different from the default.
  bool IsCaptionStored() const;
  void RestoreDefaults();

 private:
  friend class TQvColumn;
  friend class TQvGrid;
  TQvColumn* column_;
  QString caption_;
  db::Alignment alignment_ = db::taLeftJustify;
  TColor color_ = clBtnFace;
  TQvFont font_;
  bool captionSet_ = false;
  bool alignmentSet_ = false;
  bool colorSet_ = false;
  bool fontSet_ = false;
};

class TQvColumn {
 public:
  explicit TQvColumn(TQvGridColumns* owner);
  virtual ~TQvColumn();
  TQvColumn(const TQvColumn&) = delete;
  TQvColumn& operator=(const TQvColumn&) = delete;

  TQvGrid* Grid() const;
  TQvGridColumns* Collection() const { return owner_; }
  int Index() const;
  virtual void SetIndex(int index);

  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& name);
  // The column's field in the grid's dataset (nullptr when there is none).
  db::Field* GetField() const;
  void SetField(db::Field* field);

  db::Alignment GetAlignment() const { return alignmentSet_ ? alignment_ : db::taLeftJustify; }
  virtual void SetAlignment(db::Alignment alignment);
  TColor Color() const;
  void SetColor(TColor color);
  TQvFont Font() const;
  void SetFont(const TQvFont& font);
  bool ReadOnly() const { return readOnlySet_ && readOnly_; }
  void SetReadOnly(bool readOnly);
  int Width() const;
  virtual void SetWidth(int width);
  TQvColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TQvColumnButtonStyle style) { buttonStyle_ = style; }
  int DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(int rows) { dropDownRows_ = rows; }
  QStringList PickList() const { return pickList_; }
  void SetPickList(const QStringList& list) { pickList_ = list; }
  TQvColumnTitle& Title() { return title_; }
  const TQvColumnTitle& Title() const { return title_; }

  bool ColorSet() const { return colorSet_; }
  bool WidthSet() const { return widthSet_; }
  bool FontSet() const { return fontSet_; }
  bool AlignmentSet() const { return alignmentSet_; }
  bool ReadOnlySet() const { return readOnlySet_; }
  // The width computed from the field (or the grid's default width without one).
  int DefaultWidth() const;
  // Clears every mark of the column and its title, drops the pick list, cbsAuto.
  void RestoreDefaults();
  virtual bool IsPassthrough() const { return false; }

 protected:
  void Changed(bool layout);
  void SetWidthMark(int width);

 private:
  friend class TQvGridColumns;
  friend class TQvGrid;
  friend class TQvColumnTitle;
  TQvGridColumns* owner_;
  QString fieldName_;
  mutable db::Field* field_ = nullptr;
  mutable bool fieldLooked_ = false;
  db::Alignment alignment_ = db::taLeftJustify;
  TColor color_ = clWindow;
  TQvFont font_;
  bool readOnly_ = false;
  int width_ = 64;
  TQvColumnButtonStyle buttonStyle_ = cbsAuto;
  int dropDownRows_ = 7;
  QStringList pickList_;
  TQvColumnTitle title_;
  bool colorSet_ = false;
  bool widthSet_ = false;
  bool fontSet_ = false;
  bool alignmentSet_ = false;
  bool readOnlySet_ = false;
};

// A column the grid made from a field: its width and position go to the field.
class TPassthroughColumn : public TQvColumn {
 public:
  using TQvColumn::TQvColumn;
  void SetWidth(int width) override;
  void SetAlignment(db::Alignment alignment) override;
  void SetIndex(int index) override;
  bool IsPassthrough() const override { return true; }
  // Whether the title caption may be set now (only while connected to an active dataset).
  bool CaptionSettable() const;
};

class TQvGridColumns {
 public:
  explicit TQvGridColumns(TQvGrid* grid) : grid_(grid) {}
  TQvGrid* Grid() const { return grid_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TQvColumn* operator[](int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TQvColumn* Items(int index) const { return (*this)[index]; }
  // A column of the user's own.
  TQvColumn* Add();
  void Clear();
  void Delete(int index);
  void Move(int from, int to);
  int IndexOf(const TQvColumn* column) const;
  // True when the columns are the user's own (not made from the fields).
  bool Customized() const;
  void RestoreDefaults();
  // Columns the grid makes from fields.
  TQvColumn* AddPassthrough(int index);

 private:
  friend class TQvGrid;
  TQvGrid* grid_;
  std::vector<std::unique_ptr<TQvColumn>> items_;
};

// ---------------------------------------------------------------- data link --
class TQvGridDataLink : public TQvDataLink {
 public:
  static constexpr int kMaxMapSize = 16379;
  explicit TQvGridDataLink(TQvGrid* grid) : grid_(grid) {}
  ~TQvGridDataLink() override;
  // The field map: the dataset index of each column's field (-1 when it does not exist).
  int FieldCount() const { return static_cast<int>(fieldMap_.size()); }
  int FieldMapCapacity() const { return capacity_; }
  int MappedIndex(int column) const;
  db::Field* Fields(int column) const;
  // Adds a column's field; "Too many columns in grid" beyond the limit.
  bool AddMapping(const std::string& fieldName);
  void ClearMapping();
  // The editor's text changed the record.
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  void ClearModified() { modified_ = false; }
  // Esc: the editor's text back from the field when changed, else cancel the record.
  void Reset();
  using db::DataLink::MoveBy;

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void FocusControl(db::Field*& field) override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(db::Field* field) override;
  void UpdateData() override;

 private:
  TQvGrid* grid_;
  std::vector<int> fieldMap_;
  int capacity_ = 0;
  bool modified_ = false;
  bool inUpdateData_ = false;
};

// ---------------------------------------------------------------- the grid --
class TQvGrid : public GridBase {
  Q_OBJECT
 public:
  using ClickEvent = std::function<void(TQvGrid* sender, TQvColumn* curColumn)>;
  using NotifyEvent = std::function<void(TQvGrid* sender)>;
  using ChangeColorsEvent =
      std::function<void(TQvGrid* sender, int curRow, TColor& indicatorColor, TColor& cellColor,
                         TColor& cellTextColor, TColor& hiliteColor, TColor& hiliteTextColor,
                         TColor& deletedColor, TColor& deletedTextColor)>;
  // The painter is the canvas the cell is drawn on.
  using DrawDataCellEvent =
      std::function<void(TQvGrid* sender, QPainter& canvas, const QRect& rect, db::Field* field, unsigned state)>;
  using DrawColumnCellEvent = std::function<void(TQvGrid* sender, QPainter& canvas, const QRect& rect,
                                                 int dataCol, TQvColumn* column, unsigned state)>;
  using ColumnMovedEvent = std::function<void(TQvGrid* sender, int fromIndex, int toIndex)>;
  // Key events: the key may be changed or set to 0 (handled).
  using KeyEvent = std::function<void(TQvGrid* sender, int& key, Qt::KeyboardModifiers modifiers)>;

  explicit TQvGrid(QWidget* parent = nullptr);
  ~TQvGrid() override;

  db::DataSource* DataSource() const;
  void SetDataSource(db::DataSource* source);
  TQvGridDataLink& DataLink() { return *dataLink_; }
  TQvGridColumns& Columns() { return *columns_; }

  TQvGridOptions Options() const { return options_; }
  void SetOptions(TQvGridOptions options);
  bool HasOption(TQvGridOption option) const { return options_ & Bit(option); }
  TQvBooleanBox BooleanBox() const { return booleanBox_; }
  void SetBooleanBox(TQvBooleanBox box);
  bool AutoAppend() const { return autoAppend_; }
  void SetAutoAppend(bool on) { autoAppend_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool DepressDisabled() const { return depressDisabled_; }
  void SetDepressDisabled(bool on) { depressDisabled_ = on; }
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }
  int FixedColumns() const { return fixedColumns_; }
  void SetFixedColumns(int count);
  TColor GridColor() const { return color_; }
  void SetGridColor(TColor color);
  TColor GridFixedColor() const { return fixedColor_; }
  void SetGridFixedColor(TColor color);
  // The grid's font and its colour (the widget's font is the same QFont).
  TQvFont GridFont() const;
  void SetGridFont(const TQvFont& font);
  TQvFont TitleFont() const { return titleFont_; }
  void SetTitleFont(const TQvFont& font);

  // The column the current cell is in (index into Columns), and the column itself.
  int SelectedIndex() const;
  void SetSelectedIndex(int index);
  TQvColumn* SelectedColumn() const;
  db::Field* SelectedField() const;
  // The text a data cell shows (column index, row of the link's window); empty outside them.
  QString CellDisplayText(int column, int dataRow);
  // Long texts (grid_long_text.cpp): the whole text of a data cell (a memo whole), and whether
  // the cell shows less than that (its text cut at the cell's edge, or a memo longer than the
  // line shown). Such a cell shows its whole text as a tooltip.
  QString CellFullText(int column, int dataRow);
  bool CellNeedsViewer(int column, int dataRow);
  // The depressed title (-1: none).
  int DepressedColumn() const { return depressed_; }
  void SetDepressedColumn(int column);
  int IndicatorOffset() const { return indicatorOffset_; }
  int TitleOffset() const { return titleOffset_; }
  // The first data row's number in the row colour table.
  std::array<TColor, 7> RowColors(int row) const;
  int ColorTableRows() const { return static_cast<int>(colorTable_.size()); }

  // Stored column settings: applied as when the form is read; stored always as an empty list.
  void LoadSavedColumns(const QStringList& lines);
  QStringList SavedColumns() const { return {}; }

  void BeginLayout();
  void EndLayout();
  // Rebuilds the columns and rows from the dataset, the columns, the options and the fonts.
  void LayoutChanged();
  // The width computed from a field for a column.
  int FieldColumnWidth(const TQvColumn* column) const;

  // Events.
  ClickEvent OnCellClick, OnTitleClick, OnDepressTitle;
  ChangeColorsEvent OnChangeColorsEvent;
  NotifyEvent OnColEnter, OnColExit, OnCornerLeftClick, OnCornerRightClick, OnDblClick,
      OnDefineFieldMap, OnIndicatorClick, OnEnter, OnExit;
  ColumnMovedEvent OnColumnMoved;
  DrawDataCellEvent OnDrawDataCell;
  DrawColumnCellEvent OnDrawColumnCell;
  KeyEvent OnKeyDown, OnKeyUp;
  std::function<void(TQvGrid* sender, QChar& key)> OnKeyPress;

  // The data link's reports.
  void LinkActive(bool active);
  void DataChanged();
  void Scroll(int distance);
  void EditingChanged();
  void RecordChanged(db::Field* field);
  void UpdateData();
  void FocusField(db::Field*& field);

 protected:
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect, unsigned state) override;
  void BeginRow(int row) override;
  bool SelectCell(int col, int row) override;
  void ColumnMoved(int from, int to) override;
  void ColWidthsChanged() override;
  void ViewportResized() override;
  void VerticalScroll(ScrollAction action, int position) override;
  bool BeginColumnDrag(int& origin, int& destination) override;
  bool EndColumnDrag(int& origin, int& destination) override;
  bool CanEditShow() const override;
  bool CanEditModify() override;
  bool EditorKeyAccepted(const QString& text) override;
  QString GetEditText(int col, int row) override;
  void SetEditText(int col, int row, const QString& text) override;
  int GetEditLimit() override;
  void EditorTextChanged() override;
  void MouseDown(QMouseEvent* event, bool doubleClick) override;
  void MouseUp(QMouseEvent* event) override;
  void KeyDown(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // grid_long_text.cpp: tooltips of long texts.
  bool viewportEvent(QEvent* event) override;
  // grid_focus.cpp: the frame that shows the grid has the focus.
  void paintEvent(QPaintEvent* event) override;
  // grid_accessible.cpp: tells assistive technology where the current cell is now.
  void CurrentCellChanged() override;

 private:
  // grid_focus.cpp: Ctrl+Tab and Ctrl+Shift+Tab leave the grid for the next or previous control.
  bool FocusOutKey(QKeyEvent* event);
  friend class TQvColumn;
  friend class TQvGridDataLink;
  void InternalLayout();
  void DefineFieldMap();
  void UpdateRowCount();
  void UpdateActive();
  void UpdateScrollBar(bool force = false);
  void MoveCol(int rawCol);
  void NextRow();
  void PriorRow();
  void ToggleBoolean();
  void DeleteOrRestore();
  bool IsBooleanColumn(int column) const;
  bool CanModifyCell(int column) const;
  QString CellText(db::Field* field) const;
  void DrawTitleCell(QPainter& painter, int column, const QRect& rect);
  void DrawIndicatorCell(QPainter& painter, int row, const QRect& rect);
  void DrawDataCellContent(QPainter& painter, int column, int dataRow, const QRect& rect, unsigned state);
  void DrawBooleanBox(QPainter& painter, const QRect& rect, bool value, const QColor& fontColor);
  void DrawCellText(QPainter& painter, const QRect& rect, int margin, const QString& text, db::Alignment alignment);
  void EnsureColorRows(int rows);
  // Makes a row active for drawing (with the engine image when `image`); returns the old row.
  int ActivateRow(int dataRow, bool image);
  void RestoreRow(int oldRow, int dataRow, bool image);
  int RawToDataColumn(int rawCol) const { return rawCol - indicatorOffset_; }
  int DataToRawColumn(int column) const { return column + indicatorOffset_; }
  bool GridFocused() const;
  unsigned BaseOptions() const;

  std::unique_ptr<TQvGridDataLink> dataLink_;
  std::unique_ptr<TQvGridColumns> columns_;
  TQvGridOptions options_ = kDefaultGridOptions;
  TQvBooleanBox booleanBox_ = bbCheckBox;
  bool autoAppend_ = true;
  bool readOnly_ = false;
  bool depressDisabled_ = false;
  bool defaultDrawing_ = true;
  int fixedColumns_ = 0;
  TColor color_ = clWindow;
  TColor fixedColor_ = clBtnFace;
  TColor fontColor_ = clWindowText;
  TQvFont titleFont_;
  int indicatorOffset_ = 1;
  int titleOffset_ = 1;
  int layoutLock_ = 0;
  bool layoutPending_ = false;
  bool inLayout_ = false;
  int depressed_ = -1;
  int pressedTitle_ = -1;     // the title column a button went down on
  bool pressedOnTitle_ = false;
  QString editText_;
  std::vector<std::array<TColor, 7>> colorTable_;
  // The scroll bar as last set.
  int barMin_ = -1, barMax_ = -1, barPage_ = -1, barPos_ = -1;
  bool barVisible_ = false;
  bool barSet_ = false;
  // Painting: the row being drawn and the metrics of the last font used.
  bool rowDeleted_ = false;
  bool paintQv_ = false;
  QFont metricsFont_;
  std::unique_ptr<QFontMetrics> metrics_;
};

}  // namespace qv
