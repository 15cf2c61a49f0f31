#include "output_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dravelin {

namespace {

// What a name given with --output leads to once its symbolic links are followed.
struct OutputTarget {
  std::string path;     // the last name of the chain: no link, it may not exist yet
  bool exists = false;  // path exists; st describes it
  struct stat st {};
  int descriptor = -1;      // the name leads to this open descriptor of the process (/dev/stdout)
  bool procfsLink = false;  // a link of /proc (another process's descriptor): opened by its name
};

[[noreturn]] void cannotWrite(const std::string& name, int error) {
  throw OutputError("cannot write '" + name + "': " + std::strerror(error));
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool onProcfs(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The descriptor a link of /proc/<this process>/fd (or of one of its threads) stands for; -1 for
// any other link.
int ownDescriptor(const std::string& folder, const std::string& name) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) return -1;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return -1;
  const std::string resolved(real);
  std::free(real);
  const std::string self = "/proc/" + std::to_string(::getpid());
  const bool processTable = resolved == self + "/fd";
  const bool threadTable = resolved.rfind(self + "/task/", 0) == 0 && resolved.size() > 3 &&
                           resolved.compare(resolved.size() - 3, 3, "/fd") == 0;
  return processTable || threadTable ? std::atoi(name.c_str()) : -1;
}

OutputTarget followLinks(const std::string& name) {
  OutputTarget t;
  t.path = name;
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(t.path.c_str(), &t.st) != 0) {
      if (errno != ENOENT) cannotWrite(name, errno);
      return t;  // a new file, or the missing end of a dangling link
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      return t;
    }
    const std::string folder = folderOf(t.path);
    if (onProcfs(folder)) {
      // The links of /proc name open files, not paths: they are written through, never resolved.
      t.descriptor = ownDescriptor(folder, baseNameOf(t.path));
      t.procfsLink = t.descriptor < 0;
      return t;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(t.path.c_str(), buffer, sizeof buffer);
    if (n < 0) cannotWrite(name, errno);
    if (static_cast<std::size_t>(n) >= sizeof buffer) cannotWrite(name, ENAMETOOLONG);
    const std::string next(buffer, static_cast<std::size_t>(n));
    t.path = next[0] == '/' ? next : folder + "/" + next;
  }
  cannotWrite(name, ELOOP);
}

}  // namespace

OutputStream::OutputStream(std::FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

OutputStream::OutputStream(OutputStream&& other) noexcept
    : stream_(other.stream_),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      guard_(std::move(other.guard_)),
      owned_(other.owned_),
      named_(other.named_) {
  other.stream_ = nullptr;
  other.owned_ = false;
  other.target_.clear();
  other.temporary_.clear();
}

OutputStream OutputStream::toFile(const std::string& path) {
  OutputStream out;
  out.name_ = path;
  out.named_ = true;
  const OutputTarget target = followLinks(path);
  int fd = -1;
  if (target.descriptor >= 0) {
    fd = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
  } else if (target.procfsLink) {
    struct stat st {};
    const int truncate = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? O_TRUNC : 0;
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
  } else if (target.exists && S_ISDIR(target.st.st_mode)) {
    cannotWrite(path, EISDIR);
  } else if (target.exists && !S_ISREG(target.st.st_mode)) {
    // A FIFO, a device or a socket is written to as it is; a rename would put a file in its place.
    fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    // Replacing a file the user may not write would drop it as surely as writing it would.
    if (target.exists && ::access(target.path.c_str(), W_OK) != 0) cannotWrite(path, errno);
    out.openReplacement(target.path);
    if (target.exists) {
      const int tfd = ::fileno(out.stream_);
      if (target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid()) {
        // Root may give the file its owner back; anybody else keeps at least the group if allowed.
        if (::fchown(tfd, target.st.st_uid, target.st.st_gid) != 0) (void)::fchown(tfd, -1, target.st.st_gid);
      }
      ::fchmod(tfd, target.st.st_mode & 07777);
    }
    return out;
  }
  if (fd < 0) cannotWrite(path, errno);
  out.stream_ = ::fdopen(fd, "wb");
  if (!out.stream_) {
    const int e = errno;
    ::close(fd);
    cannotWrite(path, e);
  }
  out.owned_ = true;
  return out;
}

void OutputStream::openReplacement(const std::string& target) {
  // The temporary file sits in the target's folder so that the rename stays on one file system;
  // a long name is cut so that the temporary one still fits.
  const std::string base = baseNameOf(target);
  std::string pattern = base.size() <= 200 ? target : folderOf(target) + "/" + base.substr(0, 200);
  pattern += ".tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) cannotWrite(name_, errno);
  guard_ = quorl::TemporaryPathGuard(pattern, quorl::TemporaryPathGuard::Kind::kFile);
  temporary_ = pattern;
  target_ = target;
  // mkstemp makes the file private; give it the mode a newly created file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int e = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    temporary_.clear();
    guard_.release();
    cannotWrite(name_, e);
  }
  owned_ = true;
}

OutputStream::~OutputStream() {
  if (owned_ && stream_) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputStream::fail(int error) const {
  if (error == EPIPE) throw OutputError("the reader of " + name_ + " went away", true);
  throw OutputError("cannot write " + (named_ ? "'" + name_ + "'" : name_) + ": " +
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
  if (!temporary_.empty() && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL) fail(errno);
  std::FILE* s = stream_;
  stream_ = nullptr;
  owned_ = false;
  errno = 0;
  if (std::fclose(s) != 0) fail(errno);
  if (temporary_.empty()) return;
  // What took the target's place while the run went on (a FIFO, a device, a link) is not renamed over.
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw OutputError("cannot write '" + name_ + "': '" + target_ +
                      "' is no longer a regular file; it was left as it is");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  temporary_.clear();
  guard_.release();
}

}  // namespace dravelin
