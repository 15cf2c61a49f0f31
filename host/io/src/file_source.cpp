#include "quorl/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "quorl/exception.h"

namespace quorl {

namespace {

enum class Kind { kNone, kPlain, kGzip, kZip };

WString errnoText(int err) { return fromUtf8(std::strerror(err)); }

}  // namespace

struct vcFile::Impl {
  WString path;
  std::string narrowPath;
  Kind kind = Kind::kNone;
  int encoding = vcFileInterface::kDetect;

  // Plain files and gzip streams.
  int fd = -1;
  gzFile gz = nullptr;
  long long plainSize = -1;   // -1 when the file is not a regular file (pipe, device)
  long long plainOffset = 0;  // file offset of the next read of a regular file (read with pread)

  // Zip archives: the members that hold data (directory entries are left out).
  zip_t* archive = nullptr;
  std::vector<zip_uint64_t> members;
  std::vector<long long> memberSizes;
  long long member = -1;
  zip_file_t* memberFile = nullptr;
  std::string memberName;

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
        for (;;) {
          ssize_t n = plainSize >= 0 ? ::pread(fd, buffer, count, static_cast<off_t>(plainOffset))
                                     : ::read(fd, buffer, count);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0)
            throw Exception(u"Cannot read source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());
          if (n == 0) endSeen = true;
          plainOffset += n;
          return static_cast<std::size_t>(n);
        }
      }
      case Kind::kGzip: {
        std::size_t total = 0;
        while (total < count) {
          unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(count - total, 1u << 30));
          int n = gzread(gz, static_cast<char*>(buffer) + total, chunk);
          if (n < 0) {
            int err = 0;
            const char* msg = gzerror(gz, &err);
            throw Exception(u"Cannot decompress gzip source '%ls': %s", path.c_str(), msg ? msg : "error");
          }
          if (n == 0) {
            endSeen = true;
            break;
          }
          total += static_cast<std::size_t>(n);
          if (static_cast<unsigned>(n) < chunk) break;
        }
        return total;
      }
      case Kind::kZip: {
        if (!memberFile) return 0;
        zip_int64_t n = zip_fread(memberFile, buffer, count);
        if (n < 0) {
          throw Exception(u"Cannot read member '%s' of zip archive '%ls': %s", memberName.c_str(),
                          path.c_str(), zip_file_strerror(memberFile));
        }
        if (n == 0) endSeen = true;
        return static_cast<std::size_t>(n);
      }
      default:
        return 0;
    }
  }

  void closeMember() {
    if (memberFile) zip_fclose(memberFile);
    memberFile = nullptr;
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
    const char* name = zip_get_name(archive, members[index], ZIP_FL_ENC_GUESS);
    memberName = name ? name : "";
    memberFile = zip_fopen_index(archive, members[index], 0);
    if (!memberFile) {
      throw Exception(u"Cannot open member '%s' of zip archive '%ls': %s", memberName.c_str(), path.c_str(),
                      zip_strerror(archive));
    }
    return true;
  }

  void close() {
    closeMember();
    if (archive) zip_discard(archive);
    archive = nullptr;
    if (gz) gzclose(gz);
    gz = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
    members.clear();
    memberSizes.clear();
    member = -1;
    memberName.clear();
    kind = Kind::kNone;
    position = 0;
    endSeen = false;
    hasPeek = false;
    plainSize = -1;
    plainOffset = 0;
  }
};

vcFile::vcFile() : impl_(std::make_unique<Impl>()) {}
vcFile::~vcFile() { impl_->close(); }

bool vcFile::Open(const WString& path, int /*mode*/, int encoding, bool /*flag*/) {
  Impl& d = *impl_;
  d.close();
  d.path = path;
  d.narrowPath = toUtf8(path);
  d.encoding = encoding;

  struct stat st {};
  if (::stat(d.narrowPath.c_str(), &st) != 0) {
    throw Exception(u"Cannot open source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());
  }
  if (S_ISDIR(st.st_mode)) throw Exception(u"Cannot open source file '%ls': it is a directory", path.c_str());

  int fd = ::open(d.narrowPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(u"Cannot open source file '%ls': %ls", path.c_str(), errnoText(errno).c_str());

  // The format is told by the first bytes: "PK\3\4" or "PK\5\6" (empty archive) for zip, 1F 8B for gzip.
  unsigned char magic[4] = {0, 0, 0, 0};
  ssize_t got = S_ISREG(st.st_mode) ? ::pread(fd, magic, sizeof magic, 0) : 0;
  bool isZip = got == 4 && magic[0] == 'P' && magic[1] == 'K' &&
               ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
  bool isGzip = got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b;

  if (isZip) {
    ::close(fd);
    int err = 0;
    d.archive = zip_open(d.narrowPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!d.archive) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, err);
      std::string msg = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      throw Exception(u"Cannot read zip archive '%ls': %s", path.c_str(), msg.c_str());
    }
    d.kind = Kind::kZip;
    zip_int64_t n = zip_get_num_entries(d.archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t zs;
      zip_stat_init(&zs);
      if (zip_stat_index(d.archive, static_cast<zip_uint64_t>(i), 0, &zs) != 0) continue;
      std::size_t len = zs.name ? std::strlen(zs.name) : 0;
      if (len > 0 && zs.name[len - 1] == '/') continue;  // a directory entry holds no data
      d.members.push_back(static_cast<zip_uint64_t>(i));
      d.memberSizes.push_back((zs.valid & ZIP_STAT_SIZE) ? static_cast<long long>(zs.size) : -1);
    }
    d.openMember(0);
    return true;
  }
  if (isGzip) {
    d.gz = gzdopen(fd, "rb");
    if (!d.gz) {
      ::close(fd);
      throw Exception(u"Cannot open gzip source '%ls'", path.c_str());
    }
    gzbuffer(d.gz, 1 << 18);
    d.kind = Kind::kGzip;
    return true;
  }
  d.fd = fd;
  d.kind = Kind::kPlain;
  if (S_ISREG(st.st_mode)) {
    d.plainSize = static_cast<long long>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return true;
}

void vcFile::Close() { impl_->close(); }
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
long long vcFile::streamPosition() const { return impl_->position; }
long long vcFile::streamSize() const { return impl_->size(); }

bool vcFile::seekStream(long long offset) {
  Impl& d = *impl_;
  if (offset < 0) return false;
  switch (d.kind) {
    case Kind::kPlain:
      if (d.plainSize >= 0)
        d.plainOffset = offset;
      else if (::lseek(d.fd, offset, SEEK_SET) < 0)
        return false;
      break;
    case Kind::kGzip:
      if (gzseek(d.gz, offset, SEEK_SET) < 0) return false;
      break;
    case Kind::kZip: {
      if (d.member < 0 || d.member >= static_cast<long long>(d.members.size())) return offset == 0;
      if (d.memberSizes[d.member] >= 0 && offset > d.memberSizes[d.member]) return false;
      // Compressed members cannot seek: reopen and skip forward.
      if (!d.memberFile || zip_fseek(d.memberFile, offset, SEEK_SET) != 0) {
        d.openMember(d.member);
        std::vector<unsigned char> skip(1 << 16);
        long long left = offset;
        while (left > 0) {
          std::size_t n =
              d.rawRead(skip.data(), static_cast<std::size_t>(std::min<long long>(left, skip.size())));
          if (n == 0) return false;
          left -= static_cast<long long>(n);
        }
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
