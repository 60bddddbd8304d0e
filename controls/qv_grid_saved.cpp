// TQvGrid, its stored-form role: the saved column settings (savedColumns) read back into the
// grid's columns.
#include "controls/qv_grid.h"

#include "controls/grid_accessible.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// ------------------------------------------------------------ saved columns --

void TQvGrid::LoadSavedColumns(const QStringList& lines) {
  // Reads key=value lines into columns inside BeginLayout/EndLayout, and EndLayout also runs when
  // parsing throws. A line whose key is none of the ten cv… keys selects a column by the integer
  // in its value. The cv… lines that follow apply to that column until another column is selected.
  BeginLayout();
  try {
    // Columns made from fields are not stored with the form: they are not there when it is read.
    if (!columns_->Customized()) columns_->items_.clear();
    if (columns_->Count() == 1) {
      TQvColumn* only = (*columns_)[0];
      if (!only->GetField() && only->FieldName().isEmpty() && only->Title().Caption().isEmpty()) {
        columns_->items_.clear();
      }
    }
    TQvColumn* current = nullptr;
    int lastNumber = -1;
    // Value format is name,colour,flags. The font is rebuilt from the name alone, so the size and
    // styles reset unless flags follow. A missing or unreadable colour keeps the old one. In
    // flags, the low 8 bits are the point size (0 keeps the default), 256 is bold, 512 italic,
    // 1024 underline and 2048 strike-out. So 1290 = 1024 + 256 + 10 gives 10 pt bold underline.
    auto parseFont = [](const QString& value, TQvFont& out) {
      const QStringList parts = value.split(QLatin1Char(','));
      if (parts.isEmpty()) return;
      out.font = QFont(parts[0].trimmed());
      TColor color = clWindowText;
      if (parts.size() > 1 && ColorFromString(parts[1], color)) out.color = color;
      if (parts.size() > 2) {
        bool ok = false;
        const int flags = parts[2].trimmed().toInt(&ok);
        if (ok) {
          if ((flags & 255) > 0) out.font.setPointSize(flags & 255);
          out.font.setBold(flags & 256);
          out.font.setItalic(flags & 512);
          out.font.setUnderline(flags & 1024);
          out.font.setStrikeOut(flags & 2048);
        }
      }
    };
    // Returns false for any other word, leaving out unchanged.
    auto parseAlignment = [](const QString& value, db::Alignment& out) {
      const QString v = value.trimmed();
      if (v.compare(QLatin1String("taLeftJustify"), Qt::CaseInsensitive) == 0) {
        out = db::taLeftJustify;
      } else if (v.compare(QLatin1String("taRightJustify"), Qt::CaseInsensitive) == 0) {
        out = db::taRightJustify;
      } else if (v.compare(QLatin1String("taCenter"), Qt::CaseInsensitive) == 0) {
        out = db::taCenter;
      } else {
        return false;
      }
      return true;
    };
    for (const QString& raw : lines) {
      const QString line = raw.trimmed();
      const int eq = line.indexOf(QLatin1Char('='));
      // A line without '=' becomes all key with an empty value. That value fails toInt, so the
      // line selects nothing.
      const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
      const QString value = eq < 0 ? QString() : line.mid(eq + 1);
      auto is = [&](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
      const bool known = is("cvColorStr") || is("cvWidthStr") || is("cvFontStr") || is("cvAlignmentStr") ||
                         is("cvReadOnlyStr") || is("cvTitleColorStr") || is("cvTitleCaptionStr") ||
                         is("cvTitleAlignmentStr") || is("cvTitleFontStr") || is("cvFieldNameStr");
      if (!known) {
        // A column line (also any line with a key of its own).
        bool ok = false;
        const int number = value.trimmed().toInt(&ok);
        // Column numbers must rise strictly and stay within kMaxMapSize. Columns are appended up
        // to the number, so selecting 0 and then 3 creates columns 1 and 2 blank. A repeated or
        // lower number is ignored, and current stays on the column before.
        if (ok && number >= 0 && number > lastNumber && number <= TQvGridDataLink::kMaxMapSize) {
          while (columns_->Count() <= number) columns_->items_.push_back(std::make_unique<TQvColumn>(columns_.get()));
          current = (*columns_)[number];
          lastNumber = number;
        }
        continue;
      }
      // cv… lines seen before any column is selected are dropped.
      if (!current) continue;
      TColor color = 0;
      db::Alignment alignment = db::taLeftJustify;
      if (is("cvColorStr")) {
        if (ColorFromString(value, color)) current->SetColor(color);
      } else if (is("cvWidthStr")) {
        bool ok = false;
        const int width = value.trimmed().toInt(&ok);
        if (ok) {
          // The width and the caption are stored directly, together with their set flags.
          current->width_ = width;
          current->widthSet_ = true;
        }
      } else if (is("cvFontStr")) {
        TQvFont f = current->Font();
        parseFont(value, f);
        current->SetFont(f);
      } else if (is("cvAlignmentStr")) {
        if (parseAlignment(value, alignment)) current->SetAlignment(alignment);
      } else if (is("cvReadOnlyStr")) {
        current->SetReadOnly(value.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
      } else if (is("cvTitleColorStr")) {
        if (ColorFromString(value, color)) current->Title().SetColor(color);
      } else if (is("cvTitleCaptionStr")) {
        current->Title().caption_ = value;
        current->Title().captionSet_ = true;
      } else if (is("cvTitleAlignmentStr")) {
        if (parseAlignment(value, alignment)) current->Title().SetAlignment(alignment);
      } else if (is("cvTitleFontStr")) {
        TQvFont f = current->Title().Font();
        parseFont(value, f);
        current->Title().SetFont(f);
      } else if (is("cvFieldNameStr")) {
        current->SetFieldName(value.trimmed());
      }
    }
  } catch (...) {
    EndLayout();
    throw;
  }
  // A pending layout is marked before EndLayout; the throwing path leaves it unmarked.
  layoutPending_ = true;
  EndLayout();
}

}  // namespace qv
