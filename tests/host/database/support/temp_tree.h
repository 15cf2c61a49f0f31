#pragma once
// A folder of files made for one test and removed afterwards.

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace dbtest {

class TempTree {
 public:
  const std::filesystem::path& root() const noexcept { return root_; }
  std::string path(const std::string& relative = "") const { return (root_ / relative).string(); }
  /// Writes a file (making its folders) and answers its path.
  std::string write(const std::string& relative, const std::string& text) const;
  void makeFolder(const std::string& relative) const;
  /// A directory link at relative pointing to target (absolute, or relative to the link).
  void link(const std::string& relative, const std::filesystem::path& target) const;

 private:
  testsupport::TempFolder folder_{"db"};
  std::filesystem::path root_ = folder_.path();
};

/// A component definition file's text with the given attributes and body.
std::string componentXml(const std::string& name, const std::string& progId, const std::string& body,
                         const std::string& identifier = "");

}  // namespace dbtest
