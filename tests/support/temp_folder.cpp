#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern =
      (fs::temp_directory_path() / ("dravelin-" + std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
  root_ = pattern;
}

namespace {

// Gives the owner back every right on dir and the folders under it, which a test may have taken
// away, so that everything can be removed.
void grantOwner(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) grantOwner(it->path());
}

}  // namespace

TempFolder::~TempFolder() {
  grantOwner(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempFolder::write(const fs::path& relative, std::string_view bytes) const {
  const fs::path p = root_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

}  // namespace testsupport
