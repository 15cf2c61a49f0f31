/*
 * Reads zip archives through libzip, opened read-only from a path or a descriptor. ZipArchive
 * finds entries by index or name and hands out ZipMember objects, which own the libzip handle they
 * read from. Failures to open or read throw ZipError, while lookups and seeks report through their
 * return value. Members read through the archive, so it must outlive their use.
 */
#include "quorl/zip_archive.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>

namespace quorl {

namespace {

// A failed open leaves no archive to ask for a message, so one is built from the code and copied
// before zip_error_fini frees it.
std::string openFailure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

}  // namespace

ZipMember& ZipMember::operator=(ZipMember&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

// Returns the bytes actually read, 0 at the end of the entry.
std::size_t ZipMember::read(void* buffer, std::size_t count) {
  const zip_int64_t n = zip_fread(file_, buffer, count);
  if (n < 0) throw ZipError(zip_file_strerror(file_));
  return static_cast<std::size_t>(n);
}

bool ZipMember::seek(long long offset) noexcept { return zip_fseek(file_, offset, SEEK_SET) == 0; }

void ZipMember::close() noexcept {
  if (file_) zip_fclose(file_);
  file_ = nullptr;
}

ZipArchive::ZipArchive(const std::string& path) {
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive_) throw ZipError(openFailure(code));
}

ZipArchive::ZipArchive(int fd) {
  int code = 0;
  archive_ = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  // libzip takes over the descriptor only on success, so closing it here means the constructor
  // consumes fd either way.
  if (!archive_) {
    ::close(fd);
    throw ZipError(openFailure(code));
  }
}

ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::size_t ZipArchive::entryCount() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool ZipArchive::entryAt(std::size_t index, std::string& name, long long& size) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0) return false;
  name = stat.name ? stat.name : "";
  // -1 marks a size the archive does not state.
  size = (stat.valid & ZIP_STAT_SIZE) ? static_cast<long long>(stat.size) : -1;
  return true;
}

std::string ZipArchive::nameAt(std::size_t index) const {
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
  return name ? name : "";
}

std::string ZipArchive::findMember(const std::string& name) const {
  zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_GUESS);
  // The exact spelling wins: with both "A.txt" and "a.txt" present, "a.txt" finds the second. Case
  // is ignored only after that fails, and the result is the name as stored, or empty.
  if (index < 0) index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (index < 0) return {};
  return nameAt(static_cast<std::size_t>(index));
}

ZipMember ZipArchive::open(std::size_t index) const {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) throw ZipError(zip_strerror(archive_));
  return ZipMember(file);
}

// Matches case exactly, so a name of uncertain case should go through findMember first.
ZipMember ZipArchive::open(const std::string& name) const {
  zip_file_t* file = zip_fopen(archive_, name.c_str(), 0);
  if (!file) throw ZipError(zip_strerror(archive_));
  return ZipMember(file);
}

}  // namespace quorl
