#pragma once
// Folders and files below the cache root, reached without following links. Every folder from the
// cache root down is opened with O_NOFOLLOW | O_DIRECTORY relative to the one above it, and the
// file at the end is opened, renamed or removed relative to its folder, never through a link: a
// link planted anywhere below the root cannot lead a cache operation out of it. The root itself
// is the user's choice and may be reached through links. Paths outside the cache root (a join
// index beside a user's data file, say) are opened as the user names them, only the file itself
// never followed where that is asked for.
//
// A link or a non-folder met on the way below the root throws a quorl::Exception naming it; a
// folder or file that is absent is no error (each operation says what it answers then).

#include <sys/stat.h>

#include <string>
#include <vector>

namespace quorl::caches {

/// An open file descriptor, closed when the handle goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

/// Whether path lies below the cache root (vcPersistentCache::GetCacheRoot), the root excluded.
bool isBelowCacheRoot(const std::string& path);

/// Opens the folder at path. With create, the folders missing on the way are made (mode 0777 less
/// the umask; the last privateLast folders of path with mode 0700, and made 0700 again when they
/// exist). Answers an empty handle when a folder is missing and create is false.
FileHandle openFolder(const std::string& path, bool create = false, std::size_t privateLast = 0);

/// Opens the file at path (O_CLOEXEC is added to flags) in its folder opened as openFolder does.
/// Below the cache root, and wherever flags hold O_CREAT, the file itself is never a link
/// (O_NOFOLLOW: a link is refused with ELOOP). Answers -1 with errno set when the file cannot be
/// opened (ENOENT when it or its folder is absent).
int openFile(const std::string& path, int flags, unsigned mode = 0);
/// Creates a new file beside path, named path + ".tmp." + the process number and a sequence
/// number, with O_CREAT | O_EXCL | O_NOFOLLOW (a name already taken, by a file or a link, is
/// passed over); answers its descriptor open for writing and its path in temporary, or -1 with
/// errno set.
int createTemporaryFile(const std::string& path, std::string& temporary, unsigned mode);
/// The status of the file at path itself (a link is not followed); false when it is absent.
bool statFile(const std::string& path, struct stat& status);
/// Renames one file to another in the same folder; false with errno set when that fails.
bool renameFile(const std::string& from, const std::string& to);
/// Removes the file at path (a link itself, never what it points to); false when it was absent or
/// cannot be removed.
bool removeFile(const std::string& path);

/// Removes the folder at path with everything in it. Links found inside are removed as links,
/// never followed. Answers false when there was no such folder; throws when something cannot be
/// removed.
bool removeFolderTree(const std::string& path);

/// The names of the folders in the folder at path, as they come. Entries that are links are left
/// out and named in links when it is given. An absent folder has none.
std::vector<std::string> listFolders(const std::string& path, std::vector<std::string>* links = nullptr);

/// The names of the entries of an open folder but "." and "..", as they come.
std::vector<std::string> entryNames(int folder);

}  // namespace quorl::caches
