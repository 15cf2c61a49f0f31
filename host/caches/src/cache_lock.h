#pragma once
// The write lock of a cache: an advisory lock (flock) on the file ".lock" in the cache's folder,
// held by one writer at a time for the whole of its write. Readers take no lock: they read whole
// snapshots, which are only ever replaced by renaming.

#include <string>

#include "quorl/cache_folder.h"

namespace quorl::caches {

inline constexpr char kLockFileName[] = ".lock";

/// Takes the lock of the cache folder at directory, waiting at most timeoutSeconds for another
/// holder to let it go. With create, the folder (and the lock file) are made when missing, the
/// last privateLast folders private as openFolder makes them and the lock file with fileMode.
/// Answers the lock's descriptor (the lock lasts until it is closed); an empty handle when the
/// folder is absent and create is false. Throws when the time runs out, naming the lock file.
FileHandle lockCacheFolder(const std::string& directory, bool create, std::size_t privateLast,
                           unsigned fileMode, double timeoutSeconds);

}  // namespace quorl::caches
