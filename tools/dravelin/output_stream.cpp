#include "output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dravelin {

OutputStream::OutputStream(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

OutputStream::OutputStream(OutputStream&& other) noexcept
    : stream_(other.stream_),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      owned_(other.owned_) {
  other.stream_ = nullptr;
  other.owned_ = false;
  other.temporary_.clear();
}

OutputStream OutputStream::toFile(const std::string& path) {
  OutputStream out;
  out.name_ = path;
  // The temporary file sits in the target's folder so that the rename stays on one file system.
  std::string pattern = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw OutputError("cannot write '" + path + "': " + std::strerror(errno));
  // mkstemp makes the file private; give it the mode a newly created file would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  out.temporary_ = pattern;
  out.stream_ = ::fdopen(fd, "wb");
  if (!out.stream_) {
    int e = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    out.temporary_.clear();
    throw OutputError("cannot write '" + path + "': " + std::strerror(e));
  }
  out.owned_ = true;
  return out;
}

OutputStream::~OutputStream() {
  if (owned_ && stream_) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputStream::fail(int error) const {
  if (error == EPIPE) throw OutputError("the reader of " + name_ + " went away", true);
  throw OutputError("cannot write " + (temporary_.empty() && !owned_ ? name_ : "'" + name_ + "'") + ": " +
                    std::strerror(error ? error : EIO));
}

void OutputStream::write(std::string_view bytes) {
  if (bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) fail(errno);
}

void OutputStream::flush() {
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail(errno);
}

void OutputStream::commit() {
  flush();
  if (!owned_) return;
  if (::fsync(::fileno(stream_)) != 0 && errno != EINVAL) fail(errno);
  std::FILE* s = stream_;
  stream_ = nullptr;
  owned_ = false;
  errno = 0;
  if (std::fclose(s) != 0) fail(errno);
  if (::rename(temporary_.c_str(), name_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

}  // namespace dravelin
