#pragma once
// What the host grants the components it runs: limits on what a reader holds in memory and the
// threads it may use. The library keeps no settings of its own; a host (the runner, the Python
// package) fills these from its options and environment and hands them over through the context.

#include <cstddef>
#include <string>

namespace quorl {

struct HostSettings {
  static constexpr std::size_t kDefaultMaxValueBytes = std::size_t{64} << 20;

  /// The longest line, value or XML text a reader holds; beyond it the reader fails naming the
  /// file, the line and this limit.
  std::size_t maxValueBytes = kDefaultMaxValueBytes;
  /// Worker threads a reader may use; 0 means the processors this process may run on, 1 the
  /// serial path.
  unsigned threads = 0;
  /// The folder keyed lookups keep their index files in (UTF-8); empty: beside their sources.
  std::string indexDirectory;
  /// Warnings of the readers (input that reads right but is untidy or doubtful: a transport
  /// file's unparsable timestamp, a data line with more values than its header names columns) are
  /// failures (see warning.h).
  bool strict = false;
  /// Components say on stderr what they decided for the user (a sniffed dialect, say).
  bool verbose = false;
};

}  // namespace quorl
