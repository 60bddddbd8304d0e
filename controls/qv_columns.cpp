// The grid's columns, their titles, and the colour helpers.
#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <algorithm>

#include "controls/qv_grid.h"
#include "controls/qv_data_access.h"

namespace qv {

// ------------------------------------------------------------------ colours --

QColor ToQColor(TColor color) {
  // The high bit marks a system colour; its low byte picks the palette role, and any index without
  // its own case falls back to the window colour.
  if (color & 0x80000000u) {
    const QPalette pal = QApplication::palette();
    switch (color & 0xFF) {
      case 0x05: return pal.color(QPalette::Base);             // window
      case 0x06: return QColor(Qt::black);                     // window frame
      case 0x08: return pal.color(QPalette::Text);             // window text
      case 0x0D: return pal.color(QPalette::Highlight);        // highlight
      case 0x0E: return pal.color(QPalette::HighlightedText);  // highlight text
      case 0x0F: return pal.color(QPalette::Button);           // button face
      case 0x10: return pal.color(QPalette::Dark);             // button shadow
      case 0x11: return pal.color(QPalette::Disabled, QPalette::Text);
      case 0x12: return pal.color(QPalette::ButtonText);
      case 0x14: return pal.color(QPalette::Light);            // button highlight
      case 0x15: return pal.color(QPalette::Shadow);
      case 0x16: return pal.color(QPalette::Midlight);
      case 0x17: return pal.color(QPalette::ToolTipText);
      case 0x18: return pal.color(QPalette::ToolTipBase);
      default: return pal.color(QPalette::Window);
    }
  }
  // A plain colour is stored as 0x00BBGGRR, so the low byte is red: clRed (0x0000FF) gives
  // QColor(255, 0, 0).
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

bool ColorFromString(const QString& text, TColor& color) {
  static const struct {
    const char* name;
    TColor value;
  } kNames[] = {
      {"clBlack", clBlack},   {"clMaroon", clMaroon},     {"clGreen", clGreen},
      {"clOlive", clOlive},   {"clNavy", clNavy},         {"clPurple", clPurple},
      {"clTeal", clTeal},     {"clGray", clGray},         {"clSilver", clSilver},
      {"clRed", clRed},       {"clLime", clLime},         {"clYellow", clYellow},
      {"clBlue", clBlue},     {"clFuchsia", clFuchsia},   {"clAqua", clAqua},
      {"clWhite", clWhite},   {"clNone", clNone},         {"clScrollBar", 0x80000000},
      {"clBackground", 0x80000001}, {"clActiveCaption", 0x80000002},
      {"clInactiveCaption", 0x80000003}, {"clMenu", 0x80000004}, {"clWindow", clWindow},
      {"clWindowFrame", 0x80000006}, {"clMenuText", 0x80000007}, {"clWindowText", clWindowText},
      {"clCaptionText", 0x80000009}, {"clActiveBorder", 0x8000000A},
      {"clInactiveBorder", 0x8000000B}, {"clAppWorkSpace", 0x8000000C},
      {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
      {"clBtnFace", clBtnFace}, {"clBtnShadow", 0x80000010}, {"clGrayText", 0x80000011},
      {"clBtnText", 0x80000012}, {"clInactiveCaptionText", 0x80000013},
      {"clBtnHighlight", 0x80000014}, {"cl3DDkShadow", 0x80000015}, {"cl3DLight", 0x80000016},
      {"clInfoText", 0x80000017}, {"clInfoBk", 0x80000018},
  };
  // Names are matched after trimming and without regard to case, so " CLRED " finds clRed.
  const QString s = text.trimmed();
  for (const auto& entry : kNames) {
    if (s.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
      color = entry.value;
      return true;
    }
  }
  bool ok = false;
  qlonglong number = 0;
  // A '$' or "0x" prefix reads the rest as hexadecimal; otherwise the text is decimal.
  if (s.startsWith('$')) {
    number = s.mid(1).toLongLong(&ok, 16);
  } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    number = s.mid(2).toLongLong(&ok, 16);
  } else {
    number = s.toLongLong(&ok, 10);
  }
  // Negative numbers down to INT32_MIN are accepted and keep their 32-bit pattern, so "-1" becomes
  // 0xFFFFFFFF.
  if (!ok || number < INT32_MIN || number > UINT32_MAX) return false;
  color = static_cast<TColor>(static_cast<uint32_t>(number));
  return true;
}

// ------------------------------------------------------------------ titles --

QString TQvColumnTitle::Caption() const {
  // Without a caption of its own, the title falls back to the field's display name, then to the
  // bare field name when no field is found.
  if (captionSet_) return caption_;
  db::Field* field = column_->GetField();
  if (field) return DataText(field->DisplayName());
  return column_->FieldName();
}

bool TQvColumnTitle::IsCaptionStored() const {
  // A caption counts as stored only when it was set and differs from the default the title would
  // show anyway.
  if (!captionSet_) return false;
  db::Field* field = column_->GetField();
  QString def = field ? DataText(field->DisplayName()) : column_->FieldName();
  return caption_ != def;
}

void TQvColumnTitle::SetCaption(const QString& caption) {
  // A passthrough column's caption is ignored unless the column is connected to a field of an
  // active dataset.
  if (column_->IsPassthrough() && !static_cast<TPassthroughColumn*>(column_)->CaptionSettable()) return;
  caption_ = caption;
  captionSet_ = true;
  column_->Changed(true);
}

void TQvColumnTitle::SetAlignment(db::Alignment alignment) {
  alignment_ = alignment;
  alignmentSet_ = true;
  column_->Changed(false);
}

TColor TQvColumnTitle::Color() const {
  if (colorSet_) return color_;
  TQvGrid* grid = column_->Grid();
  // Without a colour of its own, the title follows the grid's fixed colour, or clBtnFace for a
  // column outside a grid.
  return grid ? grid->GridFixedColor() : clBtnFace;
}

void TQvColumnTitle::SetColor(TColor color) {
  color_ = color;
  colorSet_ = true;
  column_->Changed(false);
}

TQvFont TQvColumnTitle::Font() const {
  if (fontSet_) return font_;
  TQvGrid* grid = column_->Grid();
  // Without a font of its own, the title takes the grid's title font, or the column's font when
  // there is no grid.
  return grid ? grid->TitleFont() : column_->Font();
}

void TQvColumnTitle::SetFont(const TQvFont& font) {
  font_ = font;
  fontSet_ = true;
  column_->Changed(true);
}

void TQvColumnTitle::RestoreDefaults() {
  // Clears only the marks and the caption; the owning column's RestoreDefaults asks for the new
  // layout.
  captionSet_ = alignmentSet_ = colorSet_ = fontSet_ = false;
  caption_.clear();
}

// ----------------------------------------------------------------- columns --

TQvColumn::TQvColumn(TQvGridColumns* owner) : owner_(owner), title_(this) {}
TQvColumn::~TQvColumn() = default;

TQvGrid* TQvColumn::Grid() const { return owner_ ? owner_->Grid() : nullptr; }

// -1 for a column that belongs to no collection.
int TQvColumn::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

void TQvColumn::SetIndex(int index) {
  if (!owner_) return;
  int from = Index();
  // The target is clamped into the collection, and the layout is rebuilt only when the position
  // really changes.
  index = std::clamp(index, 0, owner_->Count() - 1);
  if (from == index) return;
  owner_->Move(from, index);
  Changed(true);
}

void TQvColumn::SetFieldName(const QString& name) {
  // Clearing the cached field makes the next GetField look it up again by the new name.
  fieldName_ = name;
  field_ = nullptr;
  fieldLooked_ = false;
  Changed(true);
}

db::Field* TQvColumn::GetField() const {
  // The lookup runs once and is cached in mutable members, even when it finds nothing;
  // SetFieldName and SetField reset the cache.
  if (!fieldLooked_) {
    fieldLooked_ = true;
    field_ = nullptr;
    TQvGrid* grid = Grid();
    if (grid && !fieldName_.isEmpty()) {
      db::DataSet* ds = grid->DataLink().GetDataSet();
      // A field is found only in an active dataset, after the column's Unicode name has been
      // turned into the dataset's text.
      if (ds && grid->DataLink().Active()) field_ = ds->FindField(ToDataText(fieldName_, ds, nullptr));
    }
  }
  return field_;
}

void TQvColumn::SetField(db::Field* field) {
  field_ = field;
  fieldLooked_ = true;
  // Setting a field also takes over its name; a null field clears the cache but keeps the old
  // name.
  if (field) fieldName_ = DataText(field->FieldName());
}

void TQvColumn::SetAlignment(db::Alignment alignment) {
  alignment_ = alignment;
  alignmentSet_ = true;
  Changed(false);
}

TColor TQvColumn::Color() const {
  if (colorSet_) return color_;
  TQvGrid* grid = Grid();
  return grid ? grid->GridColor() : clWindow;
}

void TQvColumn::SetColor(TColor color) {
  color_ = color;
  colorSet_ = true;
  Changed(false);
}

TQvFont TQvColumn::Font() const {
  if (fontSet_) return font_;
  TQvGrid* grid = Grid();
  // Outside a grid the column shows in the application font in the window text colour.
  return grid ? grid->GridFont() : TQvFont{QApplication::font(), clWindowText};
}

void TQvColumn::SetFont(const TQvFont& font) {
  font_ = font;
  fontSet_ = true;
  Changed(true);
}

void TQvColumn::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  readOnlySet_ = true;
  Changed(false);
}

int TQvColumn::DefaultWidth() const {
  TQvGrid* grid = Grid();
  // Without a grid there is no field to size from, so the default is 64.
  if (!grid) return 64;
  return grid->FieldColumnWidth(this);
}

int TQvColumn::Width() const { return widthSet_ ? width_ : DefaultWidth(); }

void TQvColumn::SetWidthMark(int width) {
  // A width equal to the default leaves an unmarked column unmarked, so it keeps following the
  // field's computed width; once marked, every later width is kept.
  if (widthSet_ || width != DefaultWidth()) {
    width_ = width;
    widthSet_ = true;
  }
}

void TQvColumn::SetWidth(int width) {
  SetWidthMark(width);
  Changed(true);
}

void TQvColumn::RestoreDefaults() {
  colorSet_ = widthSet_ = fontSet_ = alignmentSet_ = readOnlySet_ = false;
  title_.RestoreDefaults();
  pickList_.clear();
  buttonStyle_ = cbsAuto;
  Changed(true);
}

void TQvColumn::Changed(bool layout) {
  TQvGrid* grid = Grid();
  if (!grid) return;
  // Layout changes rebuild the grid; colour, alignment and read-only changes only repaint it.
  if (layout) {
    grid->LayoutChanged();
  } else {
    grid->InvalidateGrid();
  }
}

// A column made from a field hands its width, alignment and position to the field while the
// grid shows an active dataset.
static bool Connected(const TQvColumn* column) {
  TQvGrid* grid = column->Grid();
  // Connected means an active dataset in which the column's field is found.
  return grid && grid->DataLink().Active() && column->GetField();
}

void TPassthroughColumn::SetWidth(int width) {
  if (!Connected(this)) {
    TQvColumn::SetWidth(width);
    return;
  }
  // A connected width is turned into a field display width in average characters, rounded and at
  // least 1: 100 pixels at an average of 7 gives (100 + 3 - 3) / 7 = 14.
  QFontMetrics metrics(Font().font);
  const int average = std::max(metrics.averageCharWidth(), 1);
  const int overhang = 0;
  GetField()->SetDisplayWidth(std::max((width + average / 2 - overhang - 3) / average, 1));
}

// Passthrough columns ignore alignment changes.
void TPassthroughColumn::SetAlignment(db::Alignment) {}

void TPassthroughColumn::SetIndex(int index) {
  if (Connected(this)) {
    // While connected, the field moves to the dataset position of the field now shown at the
    // target column, before the column itself moves.
    db::Field* target = Grid()->DataLink().Fields(index);
    if (target && target != GetField()) GetField()->SetIndex(target->Index());
  }
  TQvColumn::SetIndex(index);
}

bool TPassthroughColumn::CaptionSettable() const { return Connected(this); }

// -------------------------------------------------------------- collection --

TQvColumn* TQvGridColumns::Add() {
  items_.push_back(std::make_unique<TQvColumn>(this));
  TQvColumn* column = items_.back().get();
  // A user column rebuilds the grid at once.
  if (grid_) grid_->LayoutChanged();
  return column;
}

TQvColumn* TQvGridColumns::AddPassthrough(int index) {
  // The index is clamped to 0 through Count, so it can also append; no layout follows here.
  index = std::clamp(index, 0, Count());
  auto it = items_.insert(items_.begin() + index, std::make_unique<TPassthroughColumn>(this));
  return it->get();
}

void TQvGridColumns::Clear() {
  items_.clear();
  if (grid_) grid_->LayoutChanged();
}

void TQvGridColumns::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  if (grid_) grid_->LayoutChanged();
}

void TQvGridColumns::Move(int from, int to) {
  // A move that is out of range or goes nowhere is ignored; it does not rebuild the layout, which
  // SetIndex does after a real move.
  if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count()) return;
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
}

int TQvGridColumns::IndexOf(const TQvColumn* column) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<size_t>(i)].get() == column) return i;
  }
  return -1;
}

bool TQvGridColumns::Customized() const {
  // Any single user column makes the whole set count as customized.
  return std::any_of(items_.begin(), items_.end(), [](const auto& c) { return !c->IsPassthrough(); });
}

void TQvGridColumns::RestoreDefaults() {
  // The per-column Changed(true) calls are bracketed by BeginLayout and EndLayout.
  if (grid_) grid_->BeginLayout();
  for (auto& column : items_) column->RestoreDefaults();
  if (grid_) grid_->EndLayout();
}

}  // namespace qv
