/*
 * Builds a form's font from the application font, replacing its family with the pinned family if
 * set, else the application family for "System", else the name given.
 */
#include "controls/form_fonts.h"

#include <QApplication>

namespace qv {
namespace {
QString g_pinned;
}

QFont FormFont(const QString& family) {
  QString name = family;
  if (!g_pinned.isEmpty())
    name = g_pinned;
  else if (family.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
    name = QApplication::font().family();
  // Bold and italic are cleared, so the result differs from the application font only in family.
  QFont font(QApplication::font());
  font.setFamily(name);
  font.setBold(false);
  font.setItalic(false);
  return font;
}

void PinFormFontFamily(const QString& family) { g_pinned = family; }

}  // namespace qv
