#pragma once
// Runs part of a test in a child process whose files may not grow past a limit, as on a full
// disk, and hands back what the child reported.

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

struct ChildReport {
  int exitCode = -1;   ///< the child's exit code; 128 + the signal when one ended it
  std::string output;  ///< what the child's body wrote into its report
};

/// Forks; the child, with files limited to fileBytes (writes past it fail with "File too large"),
/// runs body with a report to fill and exits with the code body answers. The body must not use
/// the test framework's assertions.
ChildReport runWithFileSizeLimit(std::size_t fileBytes, const std::function<int(std::string& report)>& body);

}  // namespace testsupport
