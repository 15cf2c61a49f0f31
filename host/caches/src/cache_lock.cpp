#include "cache_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "quorl/exception.h"

namespace quorl::caches {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileHandle lockCacheFolder(const std::string& directory, bool create, std::size_t privateLast,
                           unsigned fileMode, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
  const std::string lockPath = directory + "/" + kLockFileName;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const FileHandle folder = openFolder(directory, create, privateLast);
    if (!folder) return FileHandle();
    // Read access is all a lock needs, so writers of other users can lock a shared cache's file.
    FileHandle lock(::openat(folder.get(), kLockFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                             static_cast<mode_t>(fileMode)));
    if (!lock)
      throw Exception(u"Cannot open the cache lock file %s: %s", lockPath.c_str(), std::strerror(errno));
    bool held = false;
    for (;;) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        held = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK)
        throw Exception(u"Cannot lock the cache lock file %s: %s", lockPath.c_str(), std::strerror(errno));
      if (Clock::now() >= deadline)
        throw Exception(
            u"Cannot lock the cache for writing: another writer has held its lock file %s for "
            u"more than %g seconds",
            lockPath.c_str(), timeoutSeconds);
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // The lock counts only while its file is still the one in the cache's folder and that folder
    // is still the one below the root: a deletion meanwhile removes both, and the next writer then
    // locks afresh.
    struct stat mine {
    }, named{}, folderNow{}, folderThen{};
    const FileHandle again = openFolder(directory, false);
    if (held && again && ::fstat(lock.get(), &mine) == 0 &&
        ::fstatat(folder.get(), kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, named) &&
        ::fstat(folder.get(), &folderThen) == 0 && ::fstat(again.get(), &folderNow) == 0 &&
        sameFile(folderThen, folderNow))
      return lock;
    if (!create && !again) return FileHandle();
  }
}

}  // namespace quorl::caches
