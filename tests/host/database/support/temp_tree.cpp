#include "support/temp_tree.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace dbtest {

namespace fs = std::filesystem;

TempTree::TempTree() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p =
        fs::temp_directory_path() / ("dravelin-db-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    if (fs::create_directory(p)) {
      root_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempTree::~TempTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempTree::write(const std::string& relative, const std::string& text) const {
  fs::path p = root_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

void TempTree::makeFolder(const std::string& relative) const { fs::create_directories(root_ / relative); }

void TempTree::link(const std::string& relative, const fs::path& target) const {
  fs::path p = root_ / relative;
  fs::create_directories(p.parent_path());
  fs::create_directory_symlink(target, p);
}

std::string componentXml(const std::string& name, const std::string& progId, const std::string& body,
                         const std::string& identifier) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component name=\"" + name + "\" progid=\"" +
                    progId + "\"";
  if (!identifier.empty()) out += " identifier=\"" + identifier + "\"";
  return out + ">\n" + body + "\n</component>\n";
}

}  // namespace dbtest
