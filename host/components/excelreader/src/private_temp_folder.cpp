/*
 * Makes a uniquely named temporary folder and ties its life to one holder. path_ and guard_ change
 * together: a move passes both on, while release() and remove() give both up. An empty path_ means
 * that nothing is held, and the destructor then does nothing.
 */
#include "quorl/private_temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "quorl/exception.h"

namespace quorl {

namespace fs = std::filesystem;

PrivateTempFolder PrivateTempFolder::create(const std::string& prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // temp_directory_path fails, for instance, when TMPDIR names no directory.
  if (ec) base = "/tmp";
  fs::path resolved = fs::weakly_canonical(base, ec);
  if (!ec) base = resolved;
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and a name nobody else can have chosen.
  if (!mkdtemp(buffer.data())) {
    const int error = errno;
    throw Exception(u"Cannot create a temporary folder in '%s': %s", base.c_str(), std::strerror(error));
  }
  return PrivateTempFolder(std::string(buffer.data()));
}

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept
    : path_(std::move(other.path_)), guard_(std::move(other.guard_)) {
  // A moved-from string need not be empty, and a path left here would make the other's destructor
  // remove the folder.
  other.path_.clear();
}

PrivateTempFolder& PrivateTempFolder::operator=(PrivateTempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    guard_ = std::move(other.guard_);
  }
  return *this;
}

PrivateTempFolder::~PrivateTempFolder() { remove(); }

std::string PrivateTempFolder::release() noexcept {
  guard_.release();
  std::string out;
  out.swap(path_);
  return out;
}

void PrivateTempFolder::remove() noexcept {
  if (path_.empty()) return;
  removeTree(path_);
  path_.clear();
  // Released last, so that the guard still covers the folder while it is being deleted.
  guard_.release();
}

void PrivateTempFolder::removeTree(const std::string& path) noexcept {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace quorl
