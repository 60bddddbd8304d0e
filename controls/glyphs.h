// The small pictures of the grid and the navigator, drawn once at start-up instead of being
// loaded from files: the grid's row indicators and the navigator's two-state button glyphs.
#pragma once

#include <QPixmap>

namespace qv {

enum class IndicatorImage { Arrow, Edit, Insert };

// The indicator image of the current row ("QVGARROW", "QVEDIT", "QVINSERT"), transparent
// around the mark.
const QPixmap& IndicatorPixmap(IndicatorImage which);

// The navigator glyph of a button (0 first ... 9 refresh): two glyphs side by side, the
// enabled one on the left and the disabled one on the right. Looked up by the button's
// resource name ("QVN_FIRST" ...), without regard to case; a null pixmap for unknown names.
const QPixmap& NavigatorGlyph(const QString& resourceName);
// The width of one glyph of a navigator bitmap.
int NavigatorGlyphWidth();

}  // namespace qv
