// The program's icon, drawn in code (the same picture as icons/quillery.svg, which the desktop
// entry installs), so that the window has it without an image plugin.
#pragma once

#include <QIcon>
#include <QImage>

namespace qv {

// The icon drawn at size × size pixels on a transparent ground.
QImage QuilleryIconImage(int size);
// The icon at the usual sizes.
QIcon QuilleryIcon();

}  // namespace qv
