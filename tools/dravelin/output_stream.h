#pragma once
// Where records are written: standard output or a file given with --output. Every write is
// checked; a failed write or flush throws OutputError with the system's message. A file is
// written to a temporary file beside it and renamed into place only by commit(), so a failed run
// leaves any earlier file of that name as it was.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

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
  /// Writes to a temporary file beside `path`; commit() renames it to `path`.
  static OutputStream toFile(const std::string& path);
  OutputStream(OutputStream&& other) noexcept;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  OutputStream& operator=(OutputStream&&) = delete;
  /// An uncommitted file is removed.
  ~OutputStream();

  void write(std::string_view bytes);
  void flush();
  /// Flushes everything; a file is synced, closed and renamed to its final name.
  void commit();
  std::FILE* stream() const noexcept { return stream_; }

 private:
  OutputStream() = default;
  [[noreturn]] void fail(int error) const;

  std::FILE* stream_ = nullptr;
  std::string name_;       // the name the user knows: "standard output" or the --output path
  std::string temporary_;  // the file written before commit; empty for stdout
  bool owned_ = false;
};

}  // namespace dravelin
