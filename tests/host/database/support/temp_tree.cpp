/*
 * Fills a test's temporary folder with files, folders and directory links, and builds the text of
 * component definition files. Names and body go into that text without XML escaping, so callers
 * must pass valid markup.
 */
#include "support/temp_tree.h"

namespace dbtest {

namespace fs = std::filesystem;

std::string TempTree::write(const std::string& relative, const std::string& text) const {
  return folder_.write(relative, text);
}

void TempTree::makeFolder(const std::string& relative) const { fs::create_directories(root_ / relative); }

void TempTree::link(const std::string& relative, const fs::path& target) const {
  fs::path p = root_ / relative;
  // Creating a link does not create the folders above it.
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
