/*
 * Deletes registered temporary files and folders when the process exits or is ended by one of four
 * signals. A guard's constructor stores an absolute path in a slot of one global table, release()
 * gives the slot back without touching the path, and removeAll() deletes whatever is armed. Since
 * removeAll() also runs inside the signal handler, the table is a fixed array with atomic states,
 * and the removal path takes no lock and allocates nothing.
 */
#include "quorl/temporary_path_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorl {

namespace {

constexpr int kSlots = 64;
constexpr int kFree = 0;
constexpr int kBusy = 1;   // being filled or emptied: the handler passes it over
constexpr int kArmed = 2;  // the handler removes its path

struct Slot {
  std::atomic<int> state{kFree};
  TemporaryPathGuard::Kind kind = TemporaryPathGuard::Kind::kFile;
  // A forked child inherits a copy of the table; comparing this with getpid() keeps it from
  // deleting its parent's paths.
  pid_t owner = 0;
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The entry layout getdents64 fills in (readdir allocates, so the handler lists a folder itself).
struct DirectoryEntry {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Clears one level only: unlinkat without AT_REMOVEDIR leaves subfolders alone, and rmdir then
// fails and the folder stays. O_NOFOLLOW keeps a symbolic link at this path from having its target
// emptied.
void emptyAndRemoveFolder(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
        // Advance before the dot-entry test, or its continue would loop on the same record
        // forever.
        at += entry->length;
        const char* name = entry->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        ::unlinkat(fd, name, 0);
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

void onEndingSignal(int signal) {
  const int saved = errno;
  TemporaryPathGuard::removeAll();
  // The signal now does what it would have done without this handler: end the process. It is
  // blocked while the handler runs and delivered as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = saved;
}

void removeAllAtExit() { TemporaryPathGuard::removeAll(); }

void installHandlers() {
  struct sigaction handler {};
  handler.sa_handler = onEndingSignal;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  // Blocks all four signals during the handler, so a second one cannot interrupt a removal under
  // way.
  for (int s : kSignals) sigaddset(&handler.sa_mask, s);
  for (int s : kSignals) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0) continue;
    // An ignored signal (SIGHUP under nohup, say) or one the program already handles keeps its
    // disposition.
    const bool isDefault = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (isDefault) ::sigaction(s, &handler, nullptr);
  }
  std::atexit(removeAllAtExit);
}

std::once_flag g_installed;

}  // namespace

TemporaryPathGuard::TemporaryPathGuard(const std::string& path, Kind kind) noexcept {
  if (path.empty()) return;
  char absolute[PATH_MAX];
  std::size_t length = 0;
  if (path[0] != '/') {
    if (!::getcwd(absolute, sizeof absolute)) return;
    length = std::strlen(absolute);
    // A working directory of "/tmp" becomes "/tmp/", while "/" already ends in its slash.
    if (length > 1) absolute[length++] = '/';
  }
  // Using >= keeps one byte for the terminating null.
  if (length + path.size() >= sizeof absolute) return;
  std::memcpy(absolute + length, path.c_str(), path.size() + 1);
  try {
    std::call_once(g_installed, installHandlers);
  } catch (...) {
    return;
  }
  // When every slot is taken the loop just ends and the path goes unregistered.
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    Slot& slot = g_slots[i];
    slot.kind = kind;
    slot.owner = ::getpid();
    std::memcpy(slot.path, absolute, length + path.size() + 1);
    // The release store comes last, so whoever sees kArmed also sees the complete kind, owner and
    // path.
    slot.state.store(kArmed, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TemporaryPathGuard::TemporaryPathGuard(TemporaryPathGuard&& other) noexcept : slot_(other.slot_) {
  other.slot_ = -1;
}

TemporaryPathGuard& TemporaryPathGuard::operator=(TemporaryPathGuard&& other) noexcept {
  if (this != &other) {
    // Otherwise the old slot would stay armed with no guard left to free it.
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void TemporaryPathGuard::release() noexcept {
  if (slot_ < 0) return;
  g_slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

void TemporaryPathGuard::removeAll() noexcept {
  const pid_t self = ::getpid();
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) != kArmed || slot.owner != self) continue;
    if (slot.kind == Kind::kFolder)
      emptyAndRemoveFolder(slot.path);
    else
      ::unlink(slot.path);
  }
}

}  // namespace quorl
