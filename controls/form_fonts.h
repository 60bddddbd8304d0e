// The font families the forms are drawn in. The forms name two: "Arial" (the About box) and
// "System" (the message dialog and window captions). Both are asked for through FormFont, so
// that one place decides what they become on this machine and a test run can pin them to a
// single font file.
#pragma once

#include <QFont>
#include <QString>

namespace qv {

// A font of the named family ("Arial", "System" or any other), without size or weight set.
// "System" stands for the application's default family. When a family is pinned, every name
// gives the pinned family.
QFont FormFont(const QString& family);

// Pins every form family to one installed family; an empty name undoes it.
void PinFormFontFamily(const QString& family);

}  // namespace qv
