// Long texts in the data grid: a cell shows one line of what fits; the whole text of a cell that
// shows less (cut at its right edge, or a memo of more than its first line) is its tooltip, and
// the window may show it in a viewer on a double click.
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

#include "controls/qv_data_access.h"
#include "controls/qv_grid.h"

namespace qv {

namespace {
// The most of a memo that a tooltip or the viewer reads.
constexpr size_t kMemoLimit = 1 << 20;
// The most characters a tooltip shows (the viewer shows all).
constexpr int kTipLimit = 4000;
}  // namespace

QString TQvGrid::CellFullText(int column, int dataRow) {
  if (!dataLink_->Active() || column < 0 || column >= columns_->Count() || dataRow < 0 ||
      dataRow >= dataLink_->RecordCount()) {
    return {};
  }
  db::Field* field = (*columns_)[column]->GetField();
  if (!field) return {};
  const int old = ActivateRow(dataRow, false);
  QString text;
  try {
    db::DataSet* ds = dataLink_->GetDataSet();
    text = QvFieldType(ds, field) == 'M' ? DataText(QvMemoText(ds, field, kMemoLimit)) : CellText(field);
  } catch (...) {
    RestoreRow(old, dataRow, false);
    throw;
  }
  RestoreRow(old, dataRow, false);
  return text;
}

bool TQvGrid::CellNeedsViewer(int column, int dataRow) {
  const QString whole = CellFullText(column, dataRow);
  if (whole.isEmpty()) return false;
  const QString shown = CellDisplayText(column, dataRow);
  if (shown != whole) return true;
  // Drawn from 2 pixels in, and ending at the latest 3 pixels before the right edge of the
  // cell, or of the part of it the grid shows.
  const QFontMetrics metrics((*columns_)[column]->Font().font);
  int room = ColWidth(DataToRawColumn(column));
  const QRect cell = CellRect(DataToRawColumn(column), dataRow + titleOffset_);
  if (!cell.isEmpty()) room = std::min(room, viewport()->width() - cell.left());
  return metrics.horizontalAdvance(shown) + 2 + 3 > room;
}

bool TQvGrid::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return GridBase::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const GridCoord cell = MouseCoord(help->pos().x(), help->pos().y());
  const int column = RawToDataColumn(cell.x);
  const int dataRow = cell.y - titleOffset_;
  if (cell.x >= indicatorOffset_ && dataRow >= 0 && CellNeedsViewer(column, dataRow)) {
    QString text = CellFullText(column, dataRow);
    if (text.size() > kTipLimit) text = text.left(kTipLimit) + QStringLiteral("…");
    // As rich text, so that a long line wraps; the cell's text itself is never read as markup.
    const QString tip = QStringLiteral("<qt>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                        QStringLiteral("</qt>");
    QToolTip::showText(help->globalPos(), tip, viewport(), CellRect(cell.x, cell.y));
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

}  // namespace qv
