// What the files of GridBase share: the width a column or row takes with its line.
#pragma once

namespace qv::grid_base_parts {

// The width a column takes with its line.
inline int Extent(int size, bool line, int lineWidth) { return size + (line ? lineWidth : 0); }

}  // namespace qv::grid_base_parts
