#pragma once
// The index file of a join index (docs/join-index.md): a header, the identity of what the index
// was built from, the hash's arrays and a checksum. Written beside its final place and renamed
// there, so that a reader sees either the previous file or the new one whole.

#include <sys/stat.h>

#include <string>

#include "index_hash.h"

namespace quorl::caches {

enum class IndexFileState { kAbsent, kLoaded, kStale, kDamaged };

/// The identity of a source: size, modification time and file number of the file, or of every other file in
/// the index file's folder when the source is the index file itself.
std::string describeIndexSource(const std::string& sourcePath, const std::string& indexPath);
/// The part of describeIndexSource's answer for one file of the given name and status.
std::string describeSourceFile(const std::string& name, const struct stat& status);

/// Loads the index file into hash when its identity equals identity. kDamaged sets problem. The
/// tables are copied on up to `threads` threads (the host's grant, 0: the processors the process
/// may use); no memory for them throws std::bad_alloc.
IndexFileState loadIndexFile(const std::string& path, const std::string& identity, IndexHash& hash,
                             std::string& problem, unsigned threads);
/// Answers false when the file cannot be written (the folder is read-only, say).
bool storeIndexFile(const std::string& path, const std::string& identity, const IndexHash& hash);

}  // namespace quorl::caches
