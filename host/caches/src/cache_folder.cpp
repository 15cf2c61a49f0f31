/*
 * Opens, creates, lists and deletes cache files and folders through folder handles. Below the
 * cache root, openFolder walks down one component at a time, each opened relative to the one
 * before and without following links; a path outside the root is opened as given, links included.
 * The file calls split off the last name, open its folder this way and then act on the name
 * relative to that handle. Failures either throw or come back as an empty handle, false or -1, so
 * callers must handle both.
 */
#include "quorl/cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quorl/exception.h"
#include "quorl/persistent_cache.h"

namespace quorl::caches {

namespace {

namespace fs = std::filesystem;

// A path in a form whose components can be compared: lexically normal, without a trailing
// separator.
fs::path normalised(const std::string& path) {
  // Purely textual: "." and ".." are folded without asking the file system. "a/b/" has an empty
  // file name after this, and its parent path is "a/b".
  fs::path p = fs::path(path).lexically_normal();
  if (!p.empty() && p.filename().empty()) p = p.parent_path();
  return p;
}

// The components of path below root; false when path is not below it.
bool componentsBelow(const fs::path& root, const fs::path& path, std::vector<std::string>& parts) {
  // Whole components are compared, so /c/ab is not below /c/a. Root /c and path /c/x/y give x and
  // y; the root itself gives no parts and so answers false.
  parts.clear();
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  for (; p != path.end(); ++p) parts.push_back(p->string());
  return !parts.empty();
}

// The folder and the name of a file's path ("." for a bare name).
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const fs::path p = normalised(path);
  folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  name = p.filename().string();
}

// Called once an open has failed; the second look only decides which message fits.
[[noreturn]] void refuseEntry(int folder, const std::string& name, const std::string& path) {
  struct stat st {};
  const bool isLink = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  if (isLink)
    throw Exception(
        u"The cache folder %s is a symbolic link: caches are reached only through real folders "
        u"below the cache root %s",
        path.c_str(), vcPersistentCache::GetCacheRoot().c_str());
  throw Exception(u"The cache folder %s is not a folder", path.c_str());
}

// Opens a folder the user named (the cache root itself, or one outside it), which may be reached
// through links; created when asked. A cache root that cannot be opened throws; any other folder
// answers an empty handle with errno set.
FileHandle openNamedFolder(const fs::path& folder, bool create, bool isCacheRoot) {
  const char* what = isCacheRoot ? "cache root" : "folder";
  if (create) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An error is passed over when the folder exists anyway, for example because another process
    // has just made it.
    if (ec && !fs::is_directory(folder))
      throw Exception(u"Cannot create the %s %s: %s", what, folder.c_str(), ec.message().c_str());
  }
  FileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A missing cache root throws only when creation was asked for. Otherwise it answers an empty
  // handle, so lookups treat it as an absent folder.
  if (!fd && (create || (isCacheRoot && errno != ENOENT)))
    throw Exception(u"Cannot open the %s %s: %s", what, folder.c_str(), std::strerror(errno));
  return fd;
}

// The folder and name of path, the folder opened as openFolder does; an empty handle when the
// folder is absent.
FileHandle openParent(const std::string& path, std::string& name) {
  std::string folder;
  splitPath(path, folder, name);
  return openFolder(folder);
}

// Bounds the recursion and also the descriptors held, since each level keeps its folder open while
// it works on the ones inside. The top folder counts as depth 0.
constexpr int kDeepestTree = 64;

void removeTreeAt(int parent, const std::string& name, const std::string& path, int depth) {
  if (depth > kDeepestTree)
    throw Exception(u"Cannot delete %s: its folders are nested more than %d deep", path.c_str(),
                    kDeepestTree);
  FileHandle folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) throw Exception(u"Cannot delete %s: %s", path.c_str(), std::strerror(errno));
  // The names are gathered in full before the first removal, so deleting does not disturb the
  // listing.
  for (const std::string& entry : entryNames(folder.get())) {
    struct stat st {};
    const std::string at = path + "/" + entry;
    if (::fstatat(folder.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      throw Exception(u"Cannot delete %s: %s", at.c_str(), std::strerror(errno));
    }
    // The status is that of the entry itself, so a link to a folder is not a directory here: the
    // link is unlinked and its target is not entered.
    if (S_ISDIR(st.st_mode)) {
      removeTreeAt(folder.get(), entry, at, depth + 1);
    } else if (::unlinkat(folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT) {
      throw Exception(u"Cannot delete %s: %s", at.c_str(), std::strerror(errno));
    }
  }
  folder.reset();
  // An entry added after the listing leaves the folder non-empty, and this then throws.
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    throw Exception(u"Cannot delete %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// Takes ownership of fd and closes the one held before, so it must not be given the descriptor it
// already holds. A negative value means empty.
void FileHandle::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Judged by the text of the paths alone; the root itself does not count as below.
bool isBelowCacheRoot(const std::string& path) {
  std::vector<std::string> parts;
  return componentsBelow(normalised(vcPersistentCache::GetCacheRoot()), normalised(path), parts);
}

// With create, missing components are made on the way and the last privateLast of them are limited
// to their owner. Without it, a missing component answers an empty handle.
FileHandle openFolder(const std::string& path, bool create, std::size_t privateLast) {
  const fs::path root = normalised(vcPersistentCache::GetCacheRoot());
  const fs::path target = normalised(path);
  std::vector<std::string> parts;
  if (!componentsBelow(root, target, parts)) {
    // Outside the root (or the root itself): the path is the user's, links and all.
    return openNamedFolder(target.empty() ? fs::path(".") : target, create, target == root);
  }
  FileHandle at = openNamedFolder(root, create, true);
  if (!at) return at;
  fs::path reached = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    reached /= name;
    // Of four parts with privateLast 2, indexes 2 and 3 are private. Adding instead of subtracting
    // keeps a privateLast larger than the part count from wrapping around.
    const bool isPrivate = i + privateLast >= parts.size();
    // An existing entry is accepted here whatever it is; the open below then insists on a real
    // folder.
    if (create && ::mkdirat(at.get(), name.c_str(), isPrivate ? 0700 : 0777) != 0 && errno != EEXIST)
      throw Exception(u"Cannot create the cache folder %s: %s", reached.c_str(), std::strerror(errno));
    FileHandle next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ENOENT && !create) return next;
      // A link can show up as either of these errors, so refuseEntry looks at the entry to tell it
      // from a plain file.
      if (errno == ELOOP || errno == ENOTDIR) refuseEntry(at.get(), name, reached.string());
      throw Exception(u"Cannot open the cache folder %s: %s", reached.c_str(), std::strerror(errno));
    }
    // The mode given to mkdirat has no effect on a folder that already existed, so it is set again
    // here.
    if (create && isPrivate) ::fchmod(next.get(), 0700);
    // The move closes the parent's handle, so a long path does not pile up descriptors.
    at = std::move(next);
  }
  return at;
}

// Answers a descriptor the caller must close, or -1 with errno set. A link in the folders below
// the root throws instead.
int openFile(const std::string& path, int flags, unsigned mode) {
  std::string name;
  const FileHandle folder = openParent(path, name);
  if (!folder) {
    errno = ENOENT;
    return -1;
  }
  flags |= O_CLOEXEC;
  // A link as the last name is followed only when opening an existing file outside the cache root.
  if ((flags & O_CREAT) || isBelowCacheRoot(path)) flags |= O_NOFOLLOW;
  return ::openat(folder.get(), name.c_str(), flags, static_cast<mode_t>(mode));
}

// The name is built from path itself, as in "x.bin.tmp.123.7", so the file lies in the same folder
// and can be renamed into place. The process id separates processes and the atomic counter
// separates threads.
int createTemporaryFile(const std::string& path, std::string& temporary, unsigned mode) {
  static std::atomic<unsigned> sequence{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++sequence);
    // O_EXCL makes a name already taken fail with EEXIST, which leads to the next number; any
    // other error is returned at once.
    const int fd = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Describes a link itself rather than its target, and answers false when the folder is absent.
bool statFile(const std::string& path, struct stat& status) {
  std::string name;
  const FileHandle folder = openParent(path, name);
  return folder && ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Both folders are opened before anything changes. An existing file at the target is replaced in
// one step, as rename does.
bool renameFile(const std::string& from, const std::string& to) {
  std::string fromName, toName;
  const FileHandle fromFolder = openParent(from, fromName);
  const FileHandle toFolder = openParent(to, toName);
  if (!fromFolder || !toFolder) {
    errno = ENOENT;
    return false;
  }
  return ::renameat(fromFolder.get(), fromName.c_str(), toFolder.get(), toName.c_str()) == 0;
}

bool removeFile(const std::string& path) {
  std::string name;
  const FileHandle folder = openParent(path, name);
  return folder && ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

// Answers false when nothing was there and true once the entry is gone; a removal that fails
// throws.
bool removeFolderTree(const std::string& path) {
  std::string name;
  const FileHandle parent = openParent(path, name);
  if (!parent) return false;
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw Exception(u"Cannot delete %s: %s", path.c_str(), std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    // A link (or a file) where the folder should be: it goes, what it points to stays.
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      throw Exception(u"Cannot delete %s: %s", path.c_str(), std::strerror(errno));
    return true;
  }
  removeTreeAt(parent.get(), name, normalised(path).string(), 0);
  return true;
}

std::vector<std::string> listFolders(const std::string& path, std::vector<std::string>* links) {
  std::vector<std::string> names;
  const FileHandle folder = openFolder(path);
  if (!folder) return names;
  for (std::string& name : entryNames(folder.get())) {
    struct stat st {};
    // An entry that vanished since the listing is left out rather than reported.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      names.push_back(std::move(name));
    else if (S_ISLNK(st.st_mode) && links)
      links->push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> entryNames(int folder) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
  // open. Duplicates share one read position, hence the rewind: without it a second listing of the
  // same handle would start at the end. Failures here answer an empty list, which looks the same
  // as an empty folder.
  const int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace quorl::caches
