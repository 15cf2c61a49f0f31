/*
 * Removes what a spreadsheet run left behind in two passes: first the listed files that a purely
 * textual path test places in the run's folder, then the folder as a whole tree.
 */
#include "readers/xls/run_file_cleanup.h"

#include <filesystem>

#include "quorl/platform_files.h"
#include "quorl/private_temp_folder.h"
#include "quorl/util.h"

namespace xls {

namespace fs = std::filesystem;

bool liesDirectlyInside(const quorl::WString& path, const std::string& folder) {
  if (folder.empty() || path.empty()) return false;
  const fs::path p = fs::path(quorl::toUtf8(path)).lexically_normal();
  if (!p.is_absolute() || !p.has_filename()) return false;
  const fs::path name = p.filename();
  if (name == "." || name == "..") return false;
  // Both sides are normalised as text, so with the folder /tmp/r the path /tmp/r/../x/a.txt has
  // the parent /tmp/x and does not match.
  return p.parent_path() == fs::path(folder).lexically_normal();
}

void deleteRunFiles(const quorl::WString& fileList, const std::string& folder) {
  if (folder.empty()) return;
  quorl::Array<quorl::WString> files;
  quorl::util::singleStringToMultipleStrings(fileList, u",", files, true);
  for (const quorl::WString& file : files)
    if (liesDirectlyInside(file, folder)) quorl::platform::deleteFile(file);
  quorl::PrivateTempFolder::removeTree(folder);
}

}  // namespace xls
