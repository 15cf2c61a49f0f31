#include "snapshot_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "byte_coding.h"
#include "quorl/exception.h"

namespace quorl::caches {

namespace {

constexpr unsigned char kMagic[8] = {'D', 'R', 'V', 'C', 'A', 'C', 'H', 'E'};
constexpr unsigned char kEndMagic[8] = {'D', 'R', 'V', 'C', 'E', 'N', 'D', '.'};
constexpr std::uint32_t kLayoutVersion = 1;
constexpr char kTempPrefix[] = ".snapshot.tmp.";
constexpr std::size_t kFrameOverhead = 8;  // length and checksum of each record
constexpr std::size_t kTrailerBytes = 16;  // end mark and record count

std::uint32_t checksum(const unsigned char* p, std::size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    c = crc32(c, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(c);
}

void encodeHeader(std::vector<unsigned char>& out, const SnapshotHeader& h) {
  ByteSink s(out);
  s.bytes(kMagic, 8);
  s.u32(kLayoutVersion);
  s.u32(static_cast<std::uint32_t>(h.serializationVersion));
  s.u64(h.recordCount);
  s.u64(h.recordBytes);
  s.f64(h.published);
  s.f64(h.expiration);
  s.wideText(h.owner);
  s.wideText(h.cacheId);
  s.u32(checksum(out.data(), out.size()));
}

// Decodes the header at the start of bytes; answers its length, or 0 when it is not valid.
std::size_t decodeHeader(const unsigned char* p, std::size_t n, SnapshotHeader& h, std::string& why) {
  try {
    ByteSource in(p, n);
    unsigned char magic[8];
    in.bytes(magic, 8);
    if (std::memcmp(magic, kMagic, 8) != 0) {
      why = "it is not a cache snapshot";
      return 0;
    }
    const std::uint32_t layout = in.u32();
    if (layout != kLayoutVersion) {
      why = "its layout version " + std::to_string(layout) + " is not known";
      return 0;
    }
    h.serializationVersion = static_cast<int>(in.u32());
    h.recordCount = in.u64();
    h.recordBytes = in.u64();
    h.published = in.f64();
    h.expiration = in.f64();
    in.wideText(h.owner);
    in.wideText(h.cacheId);
    const std::size_t covered = static_cast<std::size_t>(in.position() - p);
    if (in.u32() != checksum(p, covered)) {
      why = "its header fails its checksum";
      return 0;
    }
    return static_cast<std::size_t>(in.position() - p);
  } catch (const ByteShortage&) {
    why = "its header is cut short";
    return 0;
  }
}

[[noreturn]] void failSystem(const char16_t* what, const std::string& path) {
  const int err = errno;
  throw Exception(u"Cannot %ls the cache file %s: %s", what, path.c_str(), std::strerror(err));
}

void writeAll(int fd, const unsigned char* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      failSystem(u"write", path);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Removes snapshots left aside by writers that no longer run.
void removeAbandonedTemps(const std::string& directory) {
  DIR* d = opendir(directory.c_str());
  if (!d) return;
  const std::string prefix = kTempPrefix;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    ::unlink((directory + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace

void publishSnapshot(const std::string& directory, const SnapshotHeader& header, const unsigned char* bytes,
                     const std::uint64_t* ends, std::size_t recordCount, unsigned fileMode,
                     struct stat* published) {
  static unsigned sequence = 0;
  const std::string finalPath = directory + "/" + kSnapshotFileName;
  const std::string tempPath =
      directory + "/" + kTempPrefix + std::to_string(getpid()) + "." + std::to_string(++sequence);
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
  if (fd < 0) failSystem(u"create", tempPath);
  try {
    std::vector<unsigned char> buffer;
    buffer.reserve(1 << 22);
    encodeHeader(buffer, header);
    ByteSink sink(buffer);
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < recordCount; ++i) {
      const std::size_t n = static_cast<std::size_t>(ends[i] - start);
      sink.u32(static_cast<std::uint32_t>(n));
      sink.u32(checksum(bytes + start, n));
      sink.bytes(bytes + start, n);
      start = ends[i];
      if (buffer.size() >= (1u << 22)) {
        writeAll(fd, buffer.data(), buffer.size(), tempPath);
        buffer.clear();
      }
    }
    sink.bytes(kEndMagic, 8);
    sink.u64(recordCount);
    writeAll(fd, buffer.data(), buffer.size(), tempPath);
    if (::fsync(fd) != 0) failSystem(u"sync", tempPath);
    // The file is complete: its status now is the one the published snapshot keeps.
    if (published && ::fstat(fd, published) != 0) failSystem(u"read", tempPath);
    if (::close(fd) != 0) {
      ::unlink(tempPath.c_str());
      failSystem(u"close", tempPath);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    throw;
  }
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    const int err = errno;
    ::unlink(tempPath.c_str());
    errno = err;
    failSystem(u"publish", finalPath);
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  removeAbandonedTemps(directory);
}

bool readSnapshotHeader(const std::string& path, SnapshotHeader& header, long long& fileBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<unsigned char> head(4096);
  ssize_t got = 0;
  if (::fstat(fd, &st) == 0) {
    while (got < static_cast<ssize_t>(head.size())) {
      const ssize_t r = ::read(fd, head.data() + got, head.size() - static_cast<std::size_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
  }
  ::close(fd);
  std::string why;
  if (decodeHeader(head.data(), static_cast<std::size_t>(got), header, why) == 0) return false;
  fileBytes = static_cast<long long>(st.st_size);
  return true;
}

void loadSnapshot(const std::string& path, const WString& cacheName, SnapshotHeader& header,
                  SnapshotRecords& out, struct stat* loaded) {
  auto damaged = [&](const std::string& why) {
    return Exception(u"Cache \"%ls\" is damaged (%s): %s", cacheName.c_str(), path.c_str(), why.c_str());
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failSystem(u"open", path);
  std::vector<unsigned char> file;
  {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      failSystem(u"read", path);
    }
    if (loaded) *loaded = st;
    file.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < file.size()) {
      const ssize_t r = ::read(fd, file.data() + got, file.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ::close(fd);
        failSystem(u"read", path);
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    file.resize(got);
    ::close(fd);
  }
  std::string why;
  const std::size_t headerBytes = decodeHeader(file.data(), file.size(), header, why);
  if (headerBytes == 0) throw damaged(why);
  const std::size_t body = file.size() - headerBytes;
  if (header.recordCount > body / kFrameOverhead || header.recordBytes > body)
    throw damaged("the file is shorter than its header says (" + std::to_string(header.recordCount) +
                  " records)");
  out.bytes.clear();
  out.bytes.reserve(static_cast<std::size_t>(header.recordBytes));
  out.ends.clear();
  out.ends.reserve(static_cast<std::size_t>(header.recordCount));
  ByteSource in(file.data() + headerBytes, body);
  for (std::uint64_t i = 0; i < header.recordCount; ++i) {
    const std::string which =
        "record " + std::to_string(i) + " (numbered from 0) of " + std::to_string(header.recordCount);
    if (in.remaining() < kFrameOverhead) throw damaged(which + " is cut short");
    const std::uint32_t n = in.u32();
    const std::uint32_t sum = in.u32();
    if (n > in.remaining()) throw damaged(which + " is cut short");
    const unsigned char* p = in.skip(n);
    if (checksum(p, n) != sum) throw damaged(which + " fails its checksum");
    out.bytes.insert(out.bytes.end(), p, p + n);
    out.ends.push_back(out.bytes.size());
  }
  if (out.bytes.size() != header.recordBytes)
    throw damaged("its records do not add up to the size in its header");
  if (in.remaining() != kTrailerBytes) throw damaged("the end of the file is missing or has extra bytes");
  unsigned char mark[8];
  in.bytes(mark, 8);
  if (std::memcmp(mark, kEndMagic, 8) != 0 || in.u64() != header.recordCount)
    throw damaged("the end of the file is damaged");
}

}  // namespace quorl::caches
