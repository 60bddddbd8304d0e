// What the files of TQvGrid share: the indicator column's width, the texts of the grid's
// messages, the slots of a row's colour table and the test for a printable key text.
#pragma once

#include <QString>

namespace qv::grid_parts {

inline constexpr int kIndicatorWidth = 11;
inline const char* const kTooManyColumns = "Too many columns in grid";
inline const char* const kDeleteRecord = "Delete Record ?";
inline const char* const kRestoreRecord = "Restore Record ?";

// Colour table slots.
enum { kIndicator, kCell, kCellText, kHilite, kHiliteText, kDeleted, kDeletedText };

inline bool IsPrintable(const QString& text) { return !text.isEmpty() && text.at(0).isPrint(); }

}  // namespace qv::grid_parts
