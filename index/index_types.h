// The index engine's names that its callers share: how many index slots a
// work area has, which work areas have them, the KeyMaker through which a
// caller computes keys itself, the progress callback of a build, what an
// index file holds, the result of the last search and the index engine's
// settings as a value type. Its slots, caches, semaphore blocks and build
// state are its own (index/ndx_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

constexpr int NdxSlots = 16;  // index slots per work area
constexpr int NdxAreas = 34;  // work areas with index slots

// A KeyMaker: gives the current record's key text.
using KeyMaker = std::function<std::string()>;

// The answer of an index build's progress callback (SetIndexProgress).
enum class ProgressReply : uint8_t { Continue, Cancel };
using IndexProgressProc = std::function<ProgressReply(int step, int total)>;

// Bytes of (key, record) items an index build sorts in memory unless told
// otherwise (SetIndexSortBudget).
constexpr size_t DefaultIndexSortBudget = size_t{128} << 20;

// What an index file holds, from its anchor.
struct IndexInfoRecord {
  std::string expression;   // at most 100 characters (the KeyMaker marker for a KeyMaker index)
  int keyLength = 0;
  char keyType = 0;
  bool unique = false;
  bool keyMaker = false;    // built with a KeyMaker (the expression is its marker)
  std::string tableName;    // empty when the anchor's stamp is not valid
  int32_t recordCount = -1; // at the last anchor write; -1 when not valid
};

// The result of the last search or index move (Find, FindExact, Seek).
extern bool IndexFound;

// ------------------------------------------------------------ settings --
// IndexStoreSize: the memory budget, in bytes, of the node copies each open
// index may keep while its file has not changed under it (ndx_file.h, the
// node store); below 4 blocks no copies are kept. SoundexLength (key length of a
// SOUNDEX index) is the expression unit's setting (expr/expr_settings.h),
// shared with its SOUNDEX().
struct IndexSettings {
  int32_t IndexCacheSize = 4096;         // bytes, for a controlling index
  int32_t IndexStoreSize = 4 << 20;
  bool NoCacheAll = false;               // no node cache for any index
  bool UniqueDefault = false;            // every index built UNIQUE
  uint32_t SemaphoreTimeoutTicks = 1820; // writer's wait, 0 = no limit
  std::string SemaphoreDirectory;        // where semaphore files live (empty: beside the table)
  bool FlushAfterAnchor = false;         // flush after every anchor write
  IndexProgressProc BuildProgress;       // called by the next builds (SetIndexProgress)
  int BuildProgressSteps = 0;
  size_t SortBudget = DefaultIndexSortBudget; // bytes sorted in memory (SetIndexSortBudget)
};
extern IndexSettings IndexConfig;
// The names the index engine reads them by.
inline int32_t& IndexCacheSize = IndexConfig.IndexCacheSize;
inline int32_t& IndexStoreSize = IndexConfig.IndexStoreSize;
inline bool& NoCacheAll = IndexConfig.NoCacheAll;
inline bool& UniqueDefault = IndexConfig.UniqueDefault;
inline uint32_t& SemaphoreTimeoutTicks = IndexConfig.SemaphoreTimeoutTicks;
inline std::string& SemaphoreDirectory = IndexConfig.SemaphoreDirectory;
inline bool& FlushAfterAnchor = IndexConfig.FlushAfterAnchor;

}  // namespace qv
