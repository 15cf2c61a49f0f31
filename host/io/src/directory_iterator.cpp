/*
 * Reads the whole directory at construction, sorts it, then hands out copies of the entries
 * through next. The list is a snapshot: later changes to the directory do not show.
 */
#include "quorl/directory_iterator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorl/exception.h"
#include "quorl/util.h"

namespace quorl {

vcDirectoryIterator::vcDirectoryIterator(const WString& path, int sortFlags) {
  std::string narrow = toUtf8(path);
  DIR* dir = ::opendir(narrow.c_str());
  if (!dir) {
    throw Exception(u"Cannot read directory '%ls': %ls", path.c_str(),
                    fromUtf8(std::strerror(errno)).c_str());
  }
  // Entries are kept unfiltered, so the names . and .. come out as directories where the file
  // system lists them.
  while (dirent* e = ::readdir(dir)) {
    Entry entry;
    entry.name = fromUtf8(e->d_name);
    if (e->d_type == DT_DIR) {
      entry.isDirectory = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // The entry's kind is not in the listing (or it is a link): ask for it, following links.
      struct stat st {};
      std::string full = narrow + "/" + e->d_name;
      // A failed stat, as for a dangling link, leaves the entry listed as not a directory.
      entry.isDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries_.add(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries_.begin(), entries_.end(), [sortFlags](const Entry& a, const Entry& b) {
    return util::strcmpAdv(a.name, b.name, sortFlags) < 0;
  });
}

bool vcDirectoryIterator::next(Entry& entry) {
  // At the end entry is left untouched, and further calls keep answering false.
  if (pos_ >= entries_.size()) return false;
  entry = entries_[pos_++];
  return true;
}

}  // namespace quorl
