#pragma once
// A folder of a test's own: made fresh under the system's temporary folder with a unique name,
// removed with everything in it when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
 public:
  /// prefix begins the folder's name ("dravelin-<prefix>-XXXXXX"). Throws when no folder can be made.
  explicit TempFolder(std::string_view prefix = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }
  /// The path of relative inside the folder (nothing is made).
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return root_ / relative; }
  /// Writes bytes to relative inside the folder, making its parent folders; answers its path.
  std::string write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
};

}  // namespace testsupport
