#pragma once
// The data cache component's modes and cache locations, and the reading of the parameters that
// choose them.

#include "quorl/persistent_cache.h"

namespace kex::datacache {

enum class CacheMode : int { kReader = 0, kWriter = 1, kCheckpointSave = 2, kDelete = 3, kList = 4 };

/// "Reader", "Writer", "Delete" or "List" (letters A to Z in any case); any other text throws
/// quorl::BadParameterException naming "Mode".
CacheMode parseMode(const quorl::WString& text);

/// "Job Only", "User Only", "All Users" or "Cache Category" (case ignored) into a location; the
/// two scopes that file caches under "caches" answer true in usesCachesCategory. Any other text,
/// the empty one included, throws quorl::BadParameterException naming "Scope".
quorl::vcPersistentCache::CacheLocation parseScope(const quorl::WString& text, bool& usesCachesCategory);

/// The settings of an ordinary (not checkpoint) cache run.
struct CacheSettings {
  bool append = false;
  bool deleteWhenFinished = false;
  quorl::WString jobId;
  quorl::WString scopeText = u"Job Only";
  quorl::WString category;
  quorl::vcPersistentCache::CacheLocation location = quorl::vcPersistentCache::kJobOnly;
  int rangeMinimum = 1;
  int rangeMaximum = 0;  // 0: no upper limit
  quorl::WString sizePropertyName;
};

/// Reads the parameters of an ordinary cache run over settings; an absent parameter leaves its
/// setting as it is. Throws for a bad scope or an invalid record range.
void readOrdinaryCacheSettings(quorl::iPropertyCollection* params, CacheSettings& settings);

}  // namespace kex::datacache
