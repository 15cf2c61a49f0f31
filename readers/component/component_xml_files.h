#pragma once
// The walk of a directory tree for component definition files: entries in name order (letters A
// to Z folded), each subdirectory walked as soon as it is met. A directory reached again through
// a link (a link to its own parent, say) is not walked again.

#include <filesystem>
#include <set>

#include "quorl/array.h"
#include "quorl/base_string.h"

class ComponentXmlFiles {
 public:
  /// Whether a file name ends in ".xml", letters A to Z folded.
  static bool isXmlName(const quorl::WString& name);

  /// Starts a new walk: forgets the directories already walked.
  void reset() { walked_.clear(); }
  /// Marks the directory walked; false when it was walked before (or cannot be resolved).
  bool enter(const quorl::WString& directory);

  struct Entry {
    quorl::WString name;
    bool isDirectory = false;
  };
  /// The directory's entries in walk order. Throws a quorl::Exception naming the directory when
  /// it cannot be read.
  static quorl::Array<Entry> entries(const quorl::WString& directory);

 private:
  std::set<std::filesystem::path> walked_;
};
