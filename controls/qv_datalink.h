// The data link base of the grid and the navigator (TQvDataLink, from the dataset bridge).
#pragma once

#include "dataset/qv_dataset.h"
