#pragma once
// A folder of the temporary directory made for one run and readable by the current user only
// (mode 0700). It is removed with everything in it when the holder is destroyed, unless its
// removal was handed on with release(); while it is held, a signal ending the process removes
// it too (see quorl/temporary_path_guard.h).

#include <string>

#include "quorl/temporary_path_guard.h"

namespace quorl {

class PrivateTempFolder {
 public:
  PrivateTempFolder() = default;
  /// Makes a new folder named prefix plus six random characters; throws a quorl::Exception
  /// when it cannot be made.
  static PrivateTempFolder create(const std::string& prefix);
  PrivateTempFolder(PrivateTempFolder&& other) noexcept;
  PrivateTempFolder& operator=(PrivateTempFolder&& other) noexcept;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder();

  /// The folder's absolute path without symbolic links; empty when none is held.
  const std::string& path() const noexcept { return path_; }
  bool empty() const noexcept { return path_.empty(); }
  /// Stops holding the folder and answers its path; the caller removes it.
  std::string release() noexcept;
  /// Removes the folder and its content now.
  void remove() noexcept;

  /// Removes a folder and everything in it, ignoring failures.
  static void removeTree(const std::string& path) noexcept;

 private:
  explicit PrivateTempFolder(std::string path)
      : path_(std::move(path)), guard_(path_, TemporaryPathGuard::Kind::kFolder) {}
  std::string path_;
  TemporaryPathGuard guard_;
};

}  // namespace quorl
