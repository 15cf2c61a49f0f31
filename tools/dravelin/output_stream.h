#pragma once
// Where records are written: standard output or a file given with --output. Every write is
// checked; a failed write or flush throws OutputError with the system's message.
//
// A regular file (or a name not there yet) is written to a temporary file in its folder and
// renamed into place only by commit(), so a failed run leaves any earlier file of that name as it
// was; the new file keeps the earlier one's mode (and owner, where the process may give it). A
// symbolic link is followed: the file it leads to is replaced in that file's folder and the link
// stays. Anything else (a FIFO, a device, a terminal, one of the process's own descriptors such as
// /dev/stdout) is written to directly and never renamed over. The temporary file is removed also
// when a signal ends the run (see quorl/temporary_path_guard.h).

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quorl/temporary_path_guard.h"

namespace dravelin {

/// Output could not be written (a full disk, a closed file, ...); exit code 1.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& message, bool closedPipe = false)
      : std::runtime_error(message), closedPipe_(closedPipe) {}
  /// The reader of a pipe went away (EPIPE, when the pipe signal is ignored): not worth a message.
  bool closedPipe() const noexcept { return closedPipe_; }

 private:
  bool closedPipe_;
};

class OutputStream {
 public:
  /// Writes to an already open stream (stdout); `name` appears in error messages.
  OutputStream(std::FILE* stream, std::string name);
  /// Opens `path` as described above; throws OutputError when it cannot be written (a folder, a
  /// file without write permission, a folder where no temporary file can be made).
  static OutputStream toFile(const std::string& path);
  OutputStream(OutputStream&& other) noexcept;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  OutputStream& operator=(OutputStream&&) = delete;
  /// An uncommitted temporary file is removed.
  ~OutputStream();

  void write(std::string_view bytes);
  void flush();
  /// Flushes everything; a temporary file is synced, closed and renamed to its final name.
  void commit();
  std::FILE* stream() const noexcept { return stream_; }

 private:
  OutputStream() = default;
  [[noreturn]] void fail(int error) const;
  void openReplacement(const std::string& target);

  std::FILE* stream_ = nullptr;
  std::string name_;       // the name the user knows: "standard output" or the --output path
  std::string target_;     // the file the temporary file replaces (links followed); empty otherwise
  std::string temporary_;  // the file written before commit; empty when written directly
  quorl::TemporaryPathGuard guard_;
  bool owned_ = false;
  bool named_ = false;  // a file the user named: quoted in messages
};

}  // namespace dravelin
