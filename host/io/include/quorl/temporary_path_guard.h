#pragma once
// Temporary files and folders that must not outlive the process. Their owners remove them as
// usual; a guard makes sure they also go when the process ends before the owner could: by
// SIGINT, SIGTERM, SIGHUP or SIGPIPE (a reader of the output that went away), or by exit().
//
// The guarded paths sit in a fixed table that the signal handler reads without allocating or
// locking; it removes them, then lets the signal end the process as it would have. A handler is
// installed, on the first guard, only for a signal whose disposition is still the default: a host
// that ignores or handles one itself keeps it. A child made by fork() removes nothing of its
// parent's.

#include <string>

namespace quorl {

class TemporaryPathGuard {
 public:
  enum class Kind {
    kFile,    // removed with unlink
    kFolder,  // a folder of files (no subfolders): its files are removed, then the folder
  };

  TemporaryPathGuard() = default;
  /// Guards path (made absolute against the working folder now). When the table is full or the
  /// path too long, nothing is guarded and active() answers false; the owner's own removal still
  /// holds.
  TemporaryPathGuard(const std::string& path, Kind kind) noexcept;
  TemporaryPathGuard(TemporaryPathGuard&& other) noexcept;
  TemporaryPathGuard& operator=(TemporaryPathGuard&& other) noexcept;
  TemporaryPathGuard(const TemporaryPathGuard&) = delete;
  TemporaryPathGuard& operator=(const TemporaryPathGuard&) = delete;
  /// Stops guarding; the path itself is left as it is.
  ~TemporaryPathGuard() { release(); }

  bool active() const noexcept { return slot_ >= 0; }
  /// Stops guarding (the owner has removed the path, renamed it or handed it on).
  void release() noexcept;

  /// Removes every path guarded in this process now, as the signal handler does. Async-signal-safe.
  static void removeAll() noexcept;

 private:
  int slot_ = -1;
};

}  // namespace quorl
