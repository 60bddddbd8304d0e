// The data link base of the grid and the navigator.
#pragma once

#include "dataset/db.h"

namespace qv {

using TQvDataLink = db::DataLink;

}  // namespace qv
