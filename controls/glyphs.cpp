/*
 * Draws the grid's row-indicator images and the navigator's button glyphs in code rather than
 * loading bitmaps, each set built once on first request and kept in a function-local static. A
 * navigator glyph is two cells of kGlyph pixels side by side: the enabled look on the left, the
 * disabled look on the right. The shape table, the button-name table and the colour choices in
 * MakeNavigatorGlyph all share one index order, First through Refresh. Glyphs are looked up by an
 * upper-cased resource name, and any unknown name yields an empty pixmap.
 */
#include "controls/glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <array>
#include <functional>

namespace qv {
namespace {

constexpr int kGlyph = 12;  // one navigator glyph is kGlyph x kGlyph pixels

// The fill is needed because a new QPixmap's contents are undefined; any pixel a shape leaves
// undrawn stays see-through.
QPixmap Blank(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// Antialiasing is off so the small shapes keep hard pixel edges inside the 10 x 12 image.
QPixmap MakeIndicator(IndicatorImage which) {
  QPixmap pixmap = Blank(10, 12);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  switch (which) {
    case IndicatorImage::Arrow:
      // A solid triangle pointing right.
      p.drawPolygon(QPolygon({QPoint(3, 2), QPoint(7, 6), QPoint(3, 10)}));
      break;
    case IndicatorImage::Edit:
      // An I-beam.
      p.fillRect(QRect(2, 1, 5, 1), Qt::black);
      p.fillRect(QRect(4, 2, 1, 8), Qt::black);
      p.fillRect(QRect(2, 10, 5, 1), Qt::black);
      break;
    case IndicatorImage::Insert:
      // An asterisk.
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(5, 2, 5, 10);
      p.drawLine(1, 6, 9, 6);
      p.drawLine(2, 3, 8, 9);
      p.drawLine(8, 3, 2, 9);
      break;
  }
  return pixmap;
}

// Draws one glyph shape in a colour at an offset.
using Shape = std::function<void(QPainter&, const QColor&, int dx)>;

// x is the left edge of the triangle's 4-wide box within one cell, and dx moves it into a cell;
// for example, left with x = 4 and dx = 12 gives the points (20,2), (16,6) and (20,10).
void Triangle(QPainter& p, const QColor& c, int dx, bool left, int x) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  if (left) {
    p.drawPolygon(QPolygon({QPoint(dx + x + 4, 2), QPoint(dx + x, 6), QPoint(dx + x + 4, 10)}));
  } else {
    p.drawPolygon(QPolygon({QPoint(dx + x, 2), QPoint(dx + x + 4, 6), QPoint(dx + x, 10)}));
  }
}

// Entry i must be the button named kButtonNames[i]; MakeNavigatorGlyph colours entry 7 green and
// entry 8 dark red by position.
std::array<Shape, 10> Shapes() {
  return {
      // First: a bar and a triangle pointing left.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.fillRect(QRect(dx + 2, 2, 2, 9), c);
        Triangle(p, c, dx, true, 5);
      }),
      // Prior.
      Shape([](QPainter& p, const QColor& c, int dx) { Triangle(p, c, dx, true, 4); }),
      // Next.
      Shape([](QPainter& p, const QColor& c, int dx) { Triangle(p, c, dx, false, 4); }),
      // Last: a triangle pointing right and a bar.
      Shape([](QPainter& p, const QColor& c, int dx) {
        Triangle(p, c, dx, false, 2);
        p.fillRect(QRect(dx + 8, 2, 2, 9), c);
      }),
      // Insert: a plus.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.fillRect(QRect(dx + 5, 2, 2, 8), c);
        p.fillRect(QRect(dx + 2, 5, 8, 2), c);
      }),
      // Delete: a minus.
      Shape([](QPainter& p, const QColor& c, int dx) { p.fillRect(QRect(dx + 2, 5, 8, 2), c); }),
      // Edit: a triangle pointing up.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygon({QPoint(dx + 1, 8), QPoint(dx + 6, 3), QPoint(dx + 11, 8)}));
      }),
      // Post: a tick.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygon({QPoint(dx + 2, 6), QPoint(dx + 4, 9), QPoint(dx + 9, 2)}));
      }),
      // Cancel: a cross.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.setPen(QPen(c, 2));
        p.drawLine(dx + 3, 3, dx + 8, 8);
        p.drawLine(dx + 8, 3, dx + 3, 8);
      }),
      // Refresh: an open circle with an arrow head.
      Shape([](QPainter& p, const QColor& c, int dx) {
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, so the arc starts at the top and sweeps 270
        // degrees, leaving a quarter of the circle open.
        p.drawArc(QRect(dx + 2, 2, 8, 8), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygon({QPoint(dx + 5, 0), QPoint(dx + 9, 2), QPoint(dx + 5, 5)}));
      }),
  };
}

QPixmap MakeNavigatorGlyph(int index) {
  QPixmap pixmap = Blank(2 * kGlyph, kGlyph);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  // index must lie in 0..9; NavigatorGlyph only passes its loop counter.
  const Shape shape = Shapes()[static_cast<size_t>(index)];
  // Enabled: black (post green, cancel dark red, as the eye expects); disabled: grey with a
  // white shadow.
  QColor colour = Qt::black;
  if (index == 7) colour = QColor(0, 128, 0);
  if (index == 8) colour = QColor(128, 0, 0);
  // Each shape is drawn between save and restore because shapes set their own pen and brush, which
  // would otherwise leak into the next drawing.
  p.save();
  shape(p, colour, 0);
  p.restore();
  p.save();
  // The white copy is drawn first, one pixel down and right, and the grey drawn over it, so only a
  // white edge shows below and to the right.
  p.translate(1, 1);
  shape(p, Qt::white, kGlyph);
  p.restore();
  p.save();
  shape(p, QColor(128, 128, 128), kGlyph);
  p.restore();
  return pixmap;
}

const char* const kButtonNames[10] = {"First", "Prior", "Next", "Last", "Insert",
                                      "Delete", "Edit", "Post", "Cancel", "Refresh"};

}  // namespace

// The cast indexes the array directly, so the array's order must match the enum's values for
// Arrow, Edit and Insert.
const QPixmap& IndicatorPixmap(IndicatorImage which) {
  static const std::array<QPixmap, 3> images = {MakeIndicator(IndicatorImage::Arrow),
                                                MakeIndicator(IndicatorImage::Edit),
                                                MakeIndicator(IndicatorImage::Insert)};
  return images[static_cast<size_t>(which)];
}

const QPixmap& NavigatorGlyph(const QString& resourceName) {
  // The bitmaps stand under upper-case names, as "QVN_FIRST".
  static const QHash<QString, QPixmap> glyphs = [] {
    // A name such as "First" becomes "qvn_First" and then "QVN_FIRST".
    QHash<QString, QPixmap> table;
    for (int i = 0; i < 10; ++i) {
      table.insert(QStringLiteral("qvn_%1").arg(QLatin1String(kButtonNames[i])).toUpper(),
                   MakeNavigatorGlyph(i));
    }
    return table;
  }();
  // The empty pixmap is static so the returned reference stays valid after the call.
  static const QPixmap none;
  // The requested name is upper-cased too, so lookups ignore case.
  auto it = glyphs.find(resourceName.toUpper());
  return it == glyphs.end() ? none : it.value();
}

// This is one cell's width; each glyph pixmap is twice this wide.
int NavigatorGlyphWidth() { return kGlyph; }

}  // namespace qv
