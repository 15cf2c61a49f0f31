#include "quorl/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "quorl/exception.h"
#include "quorl/zip_archive.h"

namespace quorl {

namespace {

enum class Kind { kNone, kPlain, kGzip, kZip };

constexpr std::size_t kGzipInput = 1 << 18;

// The name that stands for standard input.
bool isStandardInput(const WString& path) { return path.size() == 1 && path[0] == '-'; }

WString errnoText(int err) { return fromUtf8(std::strerror(err)); }

}  // namespace

struct vcFile::Impl {
  WString path;
  std::string narrowPath;
  Kind kind = Kind::kNone;
  int encoding = vcFileInterface::kDetect;

  // Plain files and gzip streams.
  int fd = -1;
  long long plainSize = -1;   // -1 when the file is not a regular file (pipe, device)
  long long plainOffset = 0;  // file offset of the next read of a regular file (read with pread)
  // Bytes taken from a stream (a pipe, standard input) to tell its format, read again first.
  std::vector<unsigned char> prefix;
  std::size_t prefixPos = 0;
  bool inputSeekable = false;  // the file descriptor can go back to the start (regular files)

  // Gzip streams, decompressed member after member; every member's trailer (CRC and length)
  // is checked by inflate, and a stream that ends inside a member is an error.
  z_stream zs{};
  bool zsInit = false;
  bool memberEnded = false;  // inflate finished a member; the next one may follow
  bool inputEnded = false;   // the compressed input is used up
  std::vector<unsigned char> zin;
  long long gzOffset = 0;    // decompressed bytes produced so far
  bool garbageTold = false;  // bytes after the last member were warned of (once per source)

  // Zip archives: the members that hold data (directory entries are left out).
  std::unique_ptr<ZipArchive> archive;
  std::vector<std::size_t> members;  // their entries in the archive
  std::vector<long long> memberSizes;
  long long member = -1;
  ZipMember memberFile;
  std::string memberName;
  // The member was read from its start without a seek up to the end, so libzip has checked
  // its CRC; otherwise it is read through once more when it is let go.
  bool memberSequential = true;
  bool memberVerified = false;
  std::vector<char> verified;  // per member: checked to its end once, so not again

  long long position = 0;  // bytes delivered from the current stream
  bool endSeen = false;    // a read of the current stream answered nothing
  // One byte read ahead to answer endOfData on streams of unknown size.
  bool hasPeek = false;
  unsigned char peek = 0;

  long long size() const {
    switch (kind) {
      case Kind::kPlain:
        return plainSize;
      case Kind::kZip:
        return member >= 0 && member < static_cast<long long>(memberSizes.size()) ? memberSizes[member] : 0;
      default:
        return -1;
    }
  }

  std::size_t rawRead(void* buffer, std::size_t count) {
    if (count == 0 || endSeen) return 0;
    switch (kind) {
      case Kind::kPlain: {
        // A regular file is read at an offset, so a seek costs no system call of its own.
        std::size_t n = inputRead(static_cast<unsigned char*>(buffer), count);
        if (n == 0) endSeen = true;
        return n;
      }
      case Kind::kGzip: {
        std::size_t n = gzRead(static_cast<unsigned char*>(buffer), count);
        if (n == 0) endSeen = true;
        return n;
      }
      case Kind::kZip: {
        if (!memberFile.isOpen()) return 0;
        const std::size_t n = readMember(buffer, count);
        if (n == 0) {
          endSeen = true;
          if (memberSequential) memberVerified = true;
        }
        return n;
      }
      default:
        return 0;
    }
  }

  std::size_t readMember(void* buffer, std::size_t count) {
    try {
      return memberFile.read(buffer, count);
    } catch (const ZipError& e) {
      throw Exception(u"Cannot read member '%s' of zip archive '%ls': %s", memberName.c_str(), path.c_str(),
                      e.what());
    }
  }

  void openMemberFile() {
    try {
      memberFile = archive->open(members[static_cast<std::size_t>(member)]);
    } catch (const ZipError& e) {
      throw Exception(u"Cannot open member '%s' of zip archive '%ls': %s", memberName.c_str(), path.c_str(),
                      e.what());
    }
  }

  // Reads what is left of the current member (all of it again after a seek), so that a damaged
  // member fails by its CRC however little of it the reader wanted.
  void verifyMember() {
    if (!memberFile.isOpen() || memberVerified) return;
    if (!memberSequential) {
      memberFile.close();
      openMemberFile();
      memberSequential = true;
    }
    std::vector<unsigned char> rest(1 << 16);
    while (readMember(rest.data(), rest.size()) != 0) {
    }
    memberVerified = true;
  }

  void noteVerified() {
    if (memberVerified && member >= 0 && member < static_cast<long long>(verified.size()))
      verified[static_cast<std::size_t>(member)] = 1;
  }

  void closeMember(bool verify = true) {
    if (verify) verifyMember();
    noteVerified();
    memberFile.close();
  }

  // ---- Input bytes of plain and gzip sources: the format prefix first, then the file.

  std::size_t inputRead(unsigned char* buffer, std::size_t count) {
    std::size_t done = 0;
    if (prefixPos < prefix.size()) {
      done = std::min(count, prefix.size() - prefixPos);
      std::memcpy(buffer, prefix.data() + prefixPos, done);
      prefixPos += done;
      if (done == count) return done;
    }
    for (;;) {
      ssize_t n = plainSize >= 0 ? ::pread(fd, buffer + done, count - done, static_cast<off_t>(plainOffset))
                                 : ::read(fd, buffer + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw Exception(u"Cannot read source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());
      plainOffset += n;
      return done + static_cast<std::size_t>(n);
    }
  }

  // ---- Gzip

  void gzStart() {
    zs = z_stream{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
      throw Exception(u"Cannot decompress gzip source '%ls'", path.c_str());
    zsInit = true;
    if (zin.size() != kGzipInput) zin.resize(kGzipInput);
    memberEnded = false;
    inputEnded = false;
    gzOffset = 0;
  }

  void gzEnd() {
    if (zsInit) inflateEnd(&zs);
    zsInit = false;
    zs = z_stream{};
  }

  // Refills the compressed input, keeping the bytes not used yet.
  void gzFill() {
    std::size_t keep = zs.avail_in;
    if (keep && zs.next_in != zin.data()) std::memmove(zin.data(), zs.next_in, keep);
    std::size_t n = inputEnded ? 0 : inputRead(zin.data() + keep, zin.size() - keep);
    if (n == 0) inputEnded = true;
    zs.next_in = zin.data();
    zs.avail_in = static_cast<uInt>(keep + n);
  }

  [[noreturn]] void gzTruncated() {
    throw Exception(
        u"Gzip source '%ls' is truncated: it ends inside a compressed stream after %lld bytes of data",
        path.c_str(), gzOffset);
  }

  void tellTrailingGarbage() {
    if (std::exchange(garbageTold, true)) return;
    std::fprintf(stderr, "warning: gzip source '%s': decompression OK, trailing garbage ignored\n",
                 narrowPath.c_str());
  }

  std::size_t gzRead(unsigned char* out, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
      if (memberEnded) {
        // Another member may follow; anything else after a member is left unread, as gzip does,
        // with a warning.
        while (zs.avail_in < 2 && !inputEnded) gzFill();
        if (zs.avail_in < 2 || zs.next_in[0] != 0x1f || zs.next_in[1] != 0x8b) {
          if (zs.avail_in > 0) tellTrailingGarbage();
          break;
        }
        if (inflateReset(&zs) != Z_OK) throw Exception(u"Cannot decompress gzip source '%ls'", path.c_str());
        memberEnded = false;
      }
      if (zs.avail_in == 0 && !inputEnded) gzFill();
      std::size_t room = std::min<std::size_t>(count - total, 1u << 30);
      zs.next_out = out + total;
      zs.avail_out = static_cast<uInt>(room);
      int rc = inflate(&zs, Z_NO_FLUSH);
      std::size_t produced = room - zs.avail_out;
      total += produced;
      gzOffset += static_cast<long long>(produced);
      if (rc == Z_STREAM_END) {
        memberEnded = true;
        continue;
      }
      if (rc == Z_OK) continue;
      // A failure comes after the bytes decompressed before it: the next call meets it again.
      if (rc == Z_BUF_ERROR) {
        if (zs.avail_in == 0 && inputEnded) {
          if (total > 0) break;
          gzTruncated();
        }
        continue;
      }
      if (total > 0) break;
      throw Exception(u"Cannot decompress gzip source '%ls': %s", path.c_str(),
                      zs.msg ? zs.msg : (rc == Z_MEM_ERROR ? "out of memory" : "damaged data"));
    }
    return total;
  }

  // Goes to a decompressed offset: forward by decompressing, backward from the start of the file.
  bool gzSeek(long long offset) {
    if (offset < gzOffset) {
      if (!inputSeekable || ::lseek(fd, 0, SEEK_SET) != 0) return false;
      gzEnd();
      plainOffset = 0;
      prefixPos = 0;
      gzStart();
    }
    std::vector<unsigned char> skip(1 << 16);
    while (gzOffset < offset) {
      std::size_t n =
          gzRead(skip.data(), static_cast<std::size_t>(std::min<long long>(offset - gzOffset, skip.size())));
      if (n == 0) return false;
    }
    return true;
  }

  bool openMember(long long index) {
    closeMember();
    hasPeek = false;
    endSeen = false;
    position = 0;
    if (index < 0 || index >= static_cast<long long>(members.size())) {
      member = static_cast<long long>(members.size());
      memberName.clear();
      endSeen = true;
      return false;
    }
    member = index;
    memberSequential = true;
    // A member checked once stays checked when it is opened again to seek in it.
    memberVerified = verified[static_cast<std::size_t>(index)] != 0;
    memberName = archive->nameAt(members[static_cast<std::size_t>(index)]);
    openMemberFile();
    return true;
  }

  // Lets the source go; with verify, the zip member being read is checked to its end first.
  void close(bool verify) {
    try {
      closeMember(verify);
    } catch (...) {
      close(false);
      throw;
    }
    archive.reset();
    gzEnd();
    prefix.clear();
    prefixPos = 0;
    inputSeekable = false;
    if (fd >= 0) ::close(fd);
    fd = -1;
    members.clear();
    memberSizes.clear();
    verified.clear();
    member = -1;
    memberName.clear();
    kind = Kind::kNone;
    position = 0;
    endSeen = false;
    hasPeek = false;
    plainSize = -1;
    plainOffset = 0;
    garbageTold = false;
  }
};

vcFile::vcFile() : impl_(std::make_unique<Impl>()) {}
vcFile::~vcFile() { impl_->close(false); }

namespace {

// Copies a stream into an unnamed temporary file, for formats that need to seek (zip).
int spoolToTemporaryFile(const WString& path, const std::vector<unsigned char>& head, int from) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  int out = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (out < 0) {
    std::string name = folder + "/dravelin-input-XXXXXX";
    out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out >= 0) ::unlink(name.c_str());
  }
  if (out < 0)
    throw Exception(u"Cannot hold the zip archive of '%ls' in a temporary file: %ls", path.c_str(),
                    errnoText(errno).c_str());
  auto put = [&](const unsigned char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(out, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int err = errno;
        ::close(out);
        throw Exception(u"Cannot hold the zip archive of '%ls' in a temporary file: %ls", path.c_str(),
                        errnoText(err).c_str());
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  };
  put(head.data(), head.size());
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(out);
      throw Exception(u"Cannot read source file '%ls': %ls", path.c_str(), errnoText(err).c_str());
    }
    if (n == 0) break;
    put(block.data(), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

bool vcFile::Open(const WString& path, int /*mode*/, int encoding, bool /*flag*/) {
  Impl& d = *impl_;
  d.close(true);
  d.path = path;
  d.narrowPath = toUtf8(path);
  d.encoding = encoding;

  int fd = -1;
  struct stat st {};
  if (isStandardInput(path)) {
    // Standard input is read through a descriptor of its own, so that closing leaves it open.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      throw Exception(u"Cannot read standard input: %ls", errnoText(err).c_str());
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw Exception(u"Cannot read standard input: it is a directory");
    }
  } else {
    if (::stat(d.narrowPath.c_str(), &st) != 0) {
      throw Exception(u"Cannot open source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());
    }
    if (S_ISDIR(st.st_mode))
      throw Exception(u"Cannot open source file '%ls': it is a directory", path.c_str());
    fd = ::open(d.narrowPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw Exception(u"Cannot open source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      throw Exception(u"Cannot open source file '%ls': %ls", path.c_str(), errnoText(err).c_str());
    }
  }
  // A regular file is read by offset from its start; standard input redirected from a file only
  // when it stands at its start. Anything else is a stream, read once.
  const bool regular = S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0;
  d.fd = fd;
  d.inputSeekable = regular;
  if (regular) d.plainSize = static_cast<long long>(st.st_size);

  // The format is told by the first bytes: "PK\3\4" or "PK\5\6" (empty archive) for zip, 1F 8B
  // for gzip. A stream's first bytes are kept to be read again.
  unsigned char magic[4] = {0, 0, 0, 0};
  std::size_t got = 0;
  if (regular) {
    ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
  } else {
    while (got < sizeof magic) {
      ssize_t n = ::read(fd, magic + got, sizeof magic - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        d.close(false);
        throw Exception(u"Cannot read source file '%ls': %ls", path.c_str(), errnoText(err).c_str());
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    d.prefix.assign(magic, magic + got);
  }
  bool isZip = got == 4 && magic[0] == 'P' && magic[1] == 'K' &&
               ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
  bool isGzip = got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b;

  if (isZip) {
    int zipFd = regular ? fd : spoolToTemporaryFile(path, d.prefix, fd);
    if (!regular) ::close(fd);
    d.fd = -1;
    d.prefix.clear();
    d.plainSize = -1;
    try {
      d.archive = std::make_unique<ZipArchive>(zipFd);
    } catch (const ZipError& e) {
      throw Exception(u"Cannot read zip archive '%ls': %s", path.c_str(), e.what());
    }
    d.kind = Kind::kZip;
    const std::size_t n = d.archive->entryCount();
    std::string name;
    long long size;
    for (std::size_t i = 0; i < n; ++i) {
      if (!d.archive->entryAt(i, name, size)) continue;
      if (!name.empty() && name.back() == '/') continue;  // a directory entry holds no data
      d.members.push_back(i);
      d.memberSizes.push_back(size);
    }
    d.verified.assign(d.members.size(), 0);
    d.openMember(0);
    return true;
  }
  if (isGzip) {
    // The compressed bytes are read sequentially: the decompressed size is not known.
    d.plainSize = -1;
    if (regular) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    d.gzStart();
    d.kind = Kind::kGzip;
    return true;
  }
  d.kind = Kind::kPlain;
  if (regular) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void vcFile::Close() { impl_->close(true); }
void vcFile::Abandon() { impl_->close(false); }
bool vcFile::isOpen() const { return impl_->kind != Kind::kNone; }
const WString& vcFile::path() const { return impl_->path; }
int vcFile::encoding() const { return impl_->encoding; }

std::size_t vcFile::read(void* buffer, std::size_t count) {
  Impl& d = *impl_;
  if (d.kind == Kind::kNone || count == 0) return 0;
  std::size_t done = 0;
  if (d.hasPeek) {
    static_cast<unsigned char*>(buffer)[0] = d.peek;
    d.hasPeek = false;
    done = 1;
  }
  // A short read is answered as it is; callers loop until 0.
  if (done < count) done += d.rawRead(static_cast<unsigned char*>(buffer) + done, count - done);
  d.position += static_cast<long long>(done);
  return done;
}

bool vcFile::endOfData() {
  Impl& d = *impl_;
  if (d.kind == Kind::kNone) return true;
  if (d.hasPeek) return false;
  long long size = d.size();
  if (size >= 0 && d.kind != Kind::kGzip) return d.position >= size;
  if (d.endSeen) return true;
  unsigned char b;
  if (d.rawRead(&b, 1) == 1) {
    d.peek = b;
    d.hasPeek = true;
    return false;
  }
  return true;
}

bool vcFile::atEnd() {
  Impl& d = *impl_;
  if (!endOfData()) return false;
  if (d.kind != Kind::kZip) return true;
  for (std::size_t i = static_cast<std::size_t>(d.member + 1); i < d.members.size(); ++i)
    if (d.memberSizes[i] != 0) return false;
  return true;
}

bool vcFile::isZipArchive() const { return impl_->kind == Kind::kZip; }
bool vcFile::isPlainRegularFile() const { return impl_->kind == Kind::kPlain && impl_->plainSize >= 0; }
int vcFile::plainFileDescriptor() const { return isPlainRegularFile() ? impl_->fd : -1; }

bool vcFile::nextZipMember() {
  Impl& d = *impl_;
  if (d.kind != Kind::kZip) return false;
  return d.openMember(d.member + 1);
}

long long vcFile::zipMemberIndex() const { return impl_->kind == Kind::kZip ? impl_->member : -1; }
long long vcFile::zipMemberCount() const {
  return impl_->kind == Kind::kZip ? static_cast<long long>(impl_->members.size()) : 0;
}
const std::string& vcFile::zipMemberName() const { return impl_->memberName; }
std::string vcFile::zipMemberNameAt(long long index) const {
  const Impl& d = *impl_;
  if (d.kind != Kind::kZip || index < 0 || index >= static_cast<long long>(d.members.size())) return {};
  return d.archive->nameAt(d.members[static_cast<std::size_t>(index)]);
}
long long vcFile::streamPosition() const { return impl_->position; }
long long vcFile::streamSize() const { return impl_->size(); }

bool vcFile::seekStream(long long offset) {
  Impl& d = *impl_;
  if (offset < 0) return false;
  // A gzip stream at that place already (its byte read ahead included) needs no decompressing.
  if (d.kind == Kind::kGzip && offset == d.position) return true;
  switch (d.kind) {
    case Kind::kPlain:
      if (d.plainSize < 0) return false;  // a stream is read once
      d.plainOffset = offset;
      break;
    case Kind::kGzip: {
      // The byte read ahead is part of what was decompressed.
      if (!d.gzSeek(offset)) return false;
      break;
    }
    case Kind::kZip: {
      if (d.member < 0 || d.member >= static_cast<long long>(d.members.size())) return offset == 0;
      if (d.memberSizes[d.member] >= 0 && offset > d.memberSizes[d.member]) return false;
      // Compressed members cannot seek: reopen and skip forward.
      if (!d.memberFile.isOpen() || !d.memberFile.seek(offset)) {
        // A failed seek leaves the member's handle failed: the check reads it afresh.
        d.memberSequential = false;
        d.openMember(d.member);
        std::vector<unsigned char> skip(1 << 16);
        long long left = offset;
        while (left > 0) {
          std::size_t n =
              d.rawRead(skip.data(), static_cast<std::size_t>(std::min<long long>(left, skip.size())));
          if (n == 0) return false;
          left -= static_cast<long long>(n);
        }
      } else {
        d.memberSequential = false;
      }
      break;
    }
    default:
      return false;
  }
  d.position = offset;
  d.hasPeek = false;
  d.endSeen = false;
  return true;
}

bool vcFile::seekZipMember(long long index) {
  Impl& d = *impl_;
  if (d.kind != Kind::kZip || index < 0 || index >= static_cast<long long>(d.members.size())) return false;
  return d.openMember(index);
}

long long vcFile::GetFileSize(const WString& path) {
  struct stat st {};
  if (::stat(toUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace quorl
