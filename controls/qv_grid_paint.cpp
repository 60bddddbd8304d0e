// TQvGrid, its drawing role: each row's colours (OnChangeColorsEvent, deleted records), the
// indicator, title and data cells, cell text, the boolean boxes of logical fields, and the
// engine record kept in step with the row being drawn.
#include "controls/qv_grid.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "controls/glyphs.h"
#include "controls/grid_accessible.h"
#include "controls/qv_data_access.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// ------------------------------------------------------------------ drawing --

bool TQvGrid::GridFocused() const { return hasFocus() || (InplaceEditor() && InplaceEditor()->hasFocus()); }

// Makes dataRow the data link's active record and returns the record that was active before, for
// RestoreRow to put back. If dataRow is already active, nothing moves and the same index comes
// back, which RestoreRow then treats as nothing to undo. With image set and a QvDataSet behind the
// link, QvWriteActiveImage is called after the move.
int TQvGrid::ActivateRow(int dataRow, bool image) {
  const int old = dataLink_->ActiveRecord();
  if (old == dataRow) return old;
  dataLink_->SetActiveRecord(dataRow);
  db::DataSet* ds = dataLink_->GetDataSet();
  if (image && QvIsQvDataSet(ds)) QvWriteActiveImage(ds);
  return old;
}

// Undoes ActivateRow. It returns early when oldRow equals dataRow, matching ActivateRow's own
// early return. Callers pass the same image flag they gave ActivateRow, so the image is rewritten
// only when it was written on the way in.
void TQvGrid::RestoreRow(int oldRow, int dataRow, bool image) {
  if (oldRow == dataRow) return;
  dataLink_->SetActiveRecord(oldRow);
  db::DataSet* ds = dataLink_->GetDataSet();
  if (image && QvIsQvDataSet(ds)) QvWriteActiveImage(ds);
}

// Prepares the per-row state before a row's cells are drawn: the row's colour slots, rowDeleted_
// and paintQv_. DrawIndicatorCell and DrawDataCellContent read the slot at dataRow, so this must
// run for a row first. Title rows (row < titleOffset_) have no slot and are skipped.
void TQvGrid::BeginRow(int row) {
  if (row < titleOffset_) return;
  const int dataRow = row - titleOffset_;
  // Grows the table so that index dataRow is valid. For example, titleOffset_ 1 and row 4 give
  // dataRow 3, which needs 4 slots.
  EnsureColorRows(dataRow + 1);
  auto& colors = colorTable_[static_cast<size_t>(dataRow)];
  // The defaults follow the slot order kIndicator…kDeletedText. clNone in the cell and cell-text
  // slots means DrawDataCellContent keeps the column's own colours.
  colors = {fixedColor_, clNone, clNone, clHighlight, clHighlightText, clRed, fontColor_};
  // The row's deletion mark, read once for all its cells.
  rowDeleted_ = false;
  // The deletion mark is read only for QvDataSet data and for rows within RecordCount; otherwise
  // rowDeleted_ stays false.
  paintQv_ = dataLink_->Active() && QvIsQvDataSet(dataLink_->GetDataSet());
  if (paintQv_ && dataRow < dataLink_->RecordCount()) {
    // The image flag is false here because only the deletion mark is read.
    const int old = ActivateRow(dataRow, false);
    rowDeleted_ = QvRecordDeleted(dataLink_->GetDataSet());
    RestoreRow(old, dataRow, false);
  }
  // The handler sees this row as the active record, with its image written. It may change any of
  // the seven colour slots through its reference parameters.
  if (OnChangeColorsEvent && dataLink_->Active() && dataRow < dataLink_->RecordCount()) {
    const int old = ActivateRow(dataRow, true);
    // If the handler throws, the previous active record is restored before rethrowing, so the link
    // is not left on the drawn row.
    try {
      OnChangeColorsEvent(this, dataRow, colors[kIndicator], colors[kCell], colors[kCellText], colors[kHilite],
                          colors[kHiliteText], colors[kDeleted], colors[kDeletedText]);
    } catch (...) {
      RestoreRow(old, dataRow, true);
      throw;
    }
    RestoreRow(old, dataRow, true);
  }
}

// Dispatches by position. Columns before indicatorOffset_ are the corner in title rows and the
// indicator otherwise. Raw columns that map to no data column get the grid colour, title rows draw
// titles, and the rest draw data, with row turned into a data row.
void TQvGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, unsigned state) {
  if (col < indicatorOffset_) {
    if (row < titleOffset_) {
      // The corner.
      painter.fillRect(rect, ToQColor(fixedColor_));
      // With both line options set, the corner gets raised edges: light on the top and left, dark
      // on the bottom and right.
      if (HasOption(dgColLines) && HasOption(dgRowLines)) {
        const QPalette& pal = palette();
        painter.setPen(pal.color(QPalette::Light));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
      }
    } else {
      DrawIndicatorCell(painter, row, rect);
    }
    return;
  }
  const int column = RawToDataColumn(col);
  // RawToDataColumn can give a column outside columns_; that space is filled with color_.
  if (column < 0 || column >= columns_->Count()) {
    painter.fillRect(rect, ToQColor(color_));
    return;
  }
  if (row < titleOffset_) {
    DrawTitleCell(painter, column, rect);
    return;
  }
  DrawDataCellContent(painter, column, row - titleOffset_, rect, state);
}

void TQvGrid::DrawIndicatorCell(QPainter& painter, int row, const QRect& rect) {
  const int dataRow = row - titleOffset_;
  // Rows past the colour table, which BeginRow has not reached, fall back to fixedColor_.
  const TColor color = dataRow < ColorTableRows() ? colorTable_[static_cast<size_t>(dataRow)][kIndicator] : fixedColor_;
  painter.fillRect(rect, ToQColor(color));
  // Only the current row of an active link gets a glyph: the edit or insert image by dataset
  // state, otherwise the arrow.
  if (!dataLink_->Active() || row != Row()) return;
  db::DataSet* ds = dataLink_->GetDataSet();
  IndicatorImage which = IndicatorImage::Arrow;
  if (ds->State() == db::dsEdit) which = IndicatorImage::Edit;
  if (ds->State() == db::dsInsert) which = IndicatorImage::Insert;
  const QPixmap& image = IndicatorPixmap(which);
  // The glyph is right-aligned and vertically centred. For example, an 11×18 cell at (0,0) with an
  // 8×10 image puts it at (3,4).
  painter.drawPixmap(rect.left() + rect.width() - image.width(), rect.top() + (rect.height() - image.height()) / 2,
                     image);
}

// The brush is set to the title colour because DrawCellText refills its rect with painter.brush().
// Framed titles are inset by 1 px and use margin 1; unframed ones use margin 2.
void TQvGrid::DrawTitleCell(QPainter& painter, int column, const QRect& rect) {
  TQvColumn* c = (*columns_)[column];
  const TQvColumnTitle& title = c->Title();
  const TQvFont f = title.Font();
  const bool framed = HasOption(dgColLines) && HasOption(dgRowLines);
  painter.setFont(f.font);
  painter.setPen(ToQColor(f.color));
  painter.setBrush(ToQColor(title.Color()));
  QRect textRect = framed ? rect.adjusted(1, 1, -1, -1) : rect;
  painter.fillRect(rect, ToQColor(title.Color()));
  DrawCellText(painter, textRect, framed ? 1 : 2, title.Caption(), title.GetAlignment());
  if (framed) {
    // The column in depressed_ is drawn sunken by swapping the light and dark edges.
    const bool sunken = column == depressed_;
    const QPalette& pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    painter.setPen(sunken ? dark : light);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(sunken ? light : dark);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
  }
}

// A null field gives an empty string. Float fields with positive QvFieldDecimals are formatted
// with that many decimals. Because QString::number always writes '.', the configured separator is
// swapped in: 3.14159 with 2 decimals and ',' gives "3,14". Everything else is DisplayText passed
// through DataText.
QString TQvGrid::CellText(db::Field* field) const {
  if (!field) return {};
  db::DataSet* ds = dataLink_->GetDataSet();
  if (field->DataType() == db::ftFloat) {
    const int decimals = QvFieldDecimals(ds, field);
    if (decimals > 0) {
      QString text = QString::number(field->AsFloat(), 'f', decimals);
      const char separator = db::GetFormatSettings().decimalSeparator;
      if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
      return text;
    }
  }
  return DataText(field->DisplayText(), field);
}

// Returns a cell's text without drawing it. An inactive link or an out-of-range column or row
// gives an empty string. Otherwise the row is made active only for the read, with no image
// written, and it is restored even if CellText throws.
QString TQvGrid::CellDisplayText(int column, int dataRow) {
  if (!dataLink_->Active() || column < 0 || column >= columns_->Count() || dataRow < 0 ||
      dataRow >= dataLink_->RecordCount()) {
    return {};
  }
  const int old = ActivateRow(dataRow, false);
  QString text;
  try {
    text = CellText((*columns_)[column]->GetField());
  } catch (...) {
    RestoreRow(old, dataRow, false);
    throw;
  }
  RestoreRow(old, dataRow, false);
  return text;
}

// Fills rect with the current brush first, so callers set the brush to the background they want.
// Empty text stops after that fill.
void TQvGrid::DrawCellText(QPainter& painter, const QRect& rect, int margin, const QString& text,
                           db::Alignment alignment) {
  painter.fillRect(rect, painter.brush());
  if (text.isEmpty()) return;
  // The font metrics are cached in metrics_ and rebuilt only when the painter's font differs from
  // metricsFont_.
  if (!metrics_ || !(painter.font() == metricsFont_)) {
    metricsFont_ = painter.font();
    metrics_ = std::make_unique<QFontMetrics>(metricsFont_);
  }
  int x = rect.left() + margin;
  if (alignment != db::taLeftJustify) {
    const int width = metrics_->horizontalAdvance(text);
    // Right-aligned text ends 3 px from the right edge whatever the margin, and centred text
    // ignores the margin. With left 0, width 100 and text 40 wide, right alignment gives x 57 and
    // centring gives x 30.
    if (alignment == db::taRightJustify) x = rect.left() + rect.width() - 3 - width;
    if (alignment == db::taCenter) x = rect.left() + (rect.width() - width) / 2;
  }
  // The painter is clipped to the cell while it is drawn.
  painter.drawText(x, rect.top() + margin + metrics_->ascent(), text);
}

// Fits a square into rect: a narrow rect gets a square of its width at the top-left, a wide one a
// square of its height centred horizontally. The square then shrinks by 2 px on each side. A 40×18
// rect at (0,0) gives (11,0,18,18), then (13,2,14,14). If nothing is left, nothing is drawn.
void TQvGrid::DrawBooleanBox(QPainter& painter, const QRect& rect, bool value, const QColor& fontColor) {
  QRect square;
  if (rect.width() < rect.height()) {
    square = QRect(rect.left(), rect.top(), rect.width(), rect.width());
  } else {
    square = QRect(rect.left() + (rect.width() - rect.height()) / 2, rect.top(), rect.height(), rect.height());
  }
  const int penWidth = 1;
  square.adjust(penWidth + 1, penWidth + 1, -(penWidth + 1), -(penWidth + 1));
  if (square.width() <= 0 || square.height() <= 0) return;
  // save/restore keeps the pen, brush and render-hint changes from reaching later cells.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Right and bottom as the outside edges of the square.
  const int l = square.left();
  const int t = square.top();
  // r and b lie one past the last pixel, unlike QRect::right() and bottom().
  const int r = square.left() + square.width();
  const int b = square.top() + square.height();
  const int w = square.width();
  painter.setPen(QPen(fontColor, 1, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  // The check box and fill boxes get a rectangle outline and the radio-button styles an ellipse;
  // bbCheckMark and the dot styles get no outline.
  switch (booleanBox_) {
    case bbCheckBox:
    case bbFillBox:
    case bbFillBoxRed:
      painter.drawRect(QRect(l, t, w - 1, square.height() - 1));
      break;
    case bbRButton:
    case bbRButtonRed:
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.drawEllipse(QRectF(l + 0.5, t + 0.5, w - 1, square.height() - 1));
      painter.setRenderHint(QPainter::Antialiasing, false);
      break;
    default:
      break;
  }
  // A true value is marked with a 2-px pen in fontColor. The Red variants fill with red instead of
  // fontColor.
  if (value) {
    const QColor red(Qt::red);
    painter.setPen(QPen(fontColor, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    switch (booleanBox_) {
      case bbCheckBox:
        painter.drawLine(l + 3, t + 3, r - 3, b - 3);
        painter.drawLine(r - 3, t + 3, l + 3, b - 3);
        break;
      case bbCheckMark:
        painter.drawPolyline(QPolygon({QPoint(l + 2, t + w / 2), QPoint(l + w / 3, b - 2), QPoint(r - 2, t)}));
        break;
      case bbFillBox:
      case bbFillBoxRed:
        painter.fillRect(QRect(l + 1, t + 1, w - 2, square.height() - 2), booleanBox_ == bbFillBox ? fontColor : red);
        break;
      case bbRButton:
      case bbDot:
      case bbRButtonRed:
      case bbDotRed: {
        const QColor fill = (booleanBox_ == bbRButton || booleanBox_ == bbDot) ? fontColor : red;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawEllipse(QRectF(l + 2, t + 2, w - 4, square.height() - 4));
        break;
      }
      default:
        break;
    }
  }
  painter.restore();
}

// An inactive link, or a row past RecordCount, just gets the column colour. Otherwise the row is
// made active so that field reads and handlers see its record. The image is written only when
// OnDrawDataCell is set. Colours are applied in order: the column's, then the row's non-clNone
// overrides, then the deleted colours, then highlight last. colorTable_ must already hold dataRow.
void TQvGrid::DrawDataCellContent(QPainter& painter, int column, int dataRow, const QRect& rect, unsigned state) {
  TQvColumn* c = (*columns_)[column];
  const bool active = dataLink_->Active() && dataRow < dataLink_->RecordCount();
  if (!active) {
    painter.fillRect(rect, ToQColor(c->Color()));
    return;
  }
  db::DataSet* ds = dataLink_->GetDataSet();
  db::Field* field = c->GetField();
  const bool image = static_cast<bool>(OnDrawDataCell);
  const int old = ActivateRow(dataRow, image);
  try {
    const TQvFont f = c->Font();
    TColor background = c->Color();
    TColor foreground = f.color;
    const auto& colors = colorTable_[static_cast<size_t>(dataRow)];
    if (colors[kCell] != clNone) background = colors[kCell];
    if (colors[kCellText] != clNone) foreground = colors[kCellText];
    if (rowDeleted_) {
      background = colors[kDeleted];
      foreground = colors[kDeletedText];
    }
    // Highlighting needs three things: a selected cell, either dgAlwaysShowSelection or grid
    // focus, and a hidden in-place editor unless dgRowSelect is set. So the cell under a visible
    // editor keeps its ordinary colours.
    const bool highlighted = (state & gdSelected) && (HasOption(dgAlwaysShowSelection) || GridFocused()) &&
                             (!EditorVisible() || HasOption(dgRowSelect));
    if (highlighted) {
      background = colors[kHilite];
      foreground = colors[kHiliteText];
    }
    const QColor bg = ToQColor(background);
    const QColor fg = ToQColor(foreground);
    painter.setFont(f.font);
    painter.setPen(fg);
    painter.setBrush(bg);
    if (defaultDrawing_) {
      // Logical ('L') fields get a box unless booleanBox_ is bbText. The value is true when the
      // display text matches QvTrueWord case-insensitively, both passed through DataText.
      if (field && QvFieldType(ds, field) == 'L' && booleanBox_ != bbText) {
        painter.fillRect(rect, bg);
        const bool value =
            DataText(field->DisplayText()).compare(DataText(QvTrueWord()), Qt::CaseInsensitive) == 0;
        DrawBooleanBox(painter, rect, value, fg);
      } else {
        DrawCellText(painter, rect, 2, CellText(field), c->GetAlignment());
      }
    }
    // The handlers run after the default drawing, and also when defaultDrawing_ is off, with the
    // row still active.
    if (OnDrawDataCell) OnDrawDataCell(this, painter, rect, field, state);
    if (OnDrawColumnCell) OnDrawColumnCell(this, painter, rect, column, c, state);
    // The row is restored before the focus rect, which needs no record. The catch below restores
    // it on any throw.
    RestoreRow(old, dataRow, image);
    // The focus rectangle marks only a highlighted cell of a focused grid in cell-select mode.
    if (defaultDrawing_ && highlighted && GridFocused() && !HasOption(dgRowSelect)) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = rect;
      option.backgroundColor = bg;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  } catch (...) {
    RestoreRow(old, dataRow, image);
    throw;
  }
}

}  // namespace qv
