#pragma once
// Directory entries with a directory flag.

#include <string>

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace quorl {

class vcDirectoryIterator {
 public:
  struct Entry {
    WString name;
    bool isDirectory = false;
  };
  /// Reads a directory's entries ("." and ".." included), sorted by name with the flags of
  /// util::strcmpAdv. Throws a quorl::Exception naming the path when it cannot be read.
  explicit vcDirectoryIterator(const WString& path, int sortFlags = 0);
  bool next(Entry& entry);
  const Array<Entry>& entries() const noexcept { return entries_; }

 private:
  Array<Entry> entries_;
  std::size_t pos_ = 0;
};

}  // namespace quorl
