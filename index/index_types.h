// The index engine's names that its callers share: how many index slots a
// work area has, which work areas have them, and the KeyMaker through which
// a caller computes keys itself.
#pragma once

#include <functional>
#include <string>

namespace qv {

constexpr int NdxSlots = 16;  // index slots per work area
constexpr int NdxAreas = 34;  // work areas with index slots

// A KeyMaker: gives the current record's key text.
using KeyMaker = std::function<std::string()>;

}  // namespace qv
