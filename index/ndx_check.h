// Checks of a table file and of index files against it: the header against
// the file's size and end byte, the field descriptors and deletion marks;
// each index's anchor and tree (keys in order, every node reached once, no
// key above its branch key), one entry per record and each entry's key
// equal to the key its record gives. The same checks serve `qvdb check`,
// `qvdb repair` and the window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv {

struct WorkArea;

// Problems found, one a line, each starting with its file's name (texts in
// the engine's ANSI form). At most kShown lines a file, then a count.
class CheckReport {
 public:
  static constexpr size_t kShown = 100;
  void Begin(const std::string& path);
  void Add(const std::string& what);
  void End();
  size_t total() const { return total_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string file_;
  size_t fileCount_ = 0, total_ = 0;
  std::vector<std::string> lines_;
};

// The table file of a work area.
void CheckTableFile(WorkArea& wa, CheckReport& out);
// An index file against the table of a work area (which it moves through;
// the current record is not kept). `step` is called once a record whose
// key is compared.
void CheckIndexFile(WorkArea& wa, const std::string& path, CheckReport& out, const std::function<void()>& step = {});

// The memo references of the table of a work area against its memo file:
// each one below the memo file's next free block and, in a file of the
// dBASE IV kind, at the start of a memo.
void CheckMemoReferences(WorkArea& wa, CheckReport& out);

// The stored field texts of the table of a work area, by record and field:
// D fields a date (or blank), N and F fields a number (or blank, or the
// asterisks of a value too wide), L fields T, F, Y, N, ? or blank.
void CheckFieldData(WorkArea& wa, CheckReport& out);

}  // namespace qv
