/*
 * Gives read access to a zip file through libzip, turning its error codes into exceptions whose
 * text names the file. The constructor opens the archive and the destructor closes it; in between,
 * findMember supplies the stored name by which readMember opens a member.
 */
#include "zip_archive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quorl::sheets {

ZipArchive::ZipArchive(const std::string& path) : path_(path) {
  int errorCode = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &errorCode);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, errorCode);
    // Copied into a string because zip_error_fini frees what the error holds, which can include
    // this text.
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error(
        "'" + path + "' is not a valid .xlsx workbook: cannot open it as a zip archive (" + reason + ")");
  }
}

// zip_discard closes the archive without writing anything back.
ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::string ZipArchive::findMember(const std::string& name) const {
  zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (index < 0) return {};
  const char* stored = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
  return stored != nullptr ? stored : std::string{};
}

void ZipArchive::readMember(const std::string& name,
                            const std::function<void(const char*, std::size_t)>& sink) const {
  auto fail = [&](const std::string& reason) {
    throw std::runtime_error("'" + path_ + "' is a corrupt .xlsx workbook: cannot read part '" + name +
                             "' (" + reason + ")");
  };
  // Flags of 0 ask for an exact name match, so a name in another case must go through findMember
  // first.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive_, name.c_str(), 0), &zip_fclose);
  if (!file) fail(zip_strerror(archive_));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    // libzip reports a checksum mismatch as a read error once the data has run out, which is why
    // verifyMember reads to the end.
    if (count < 0) fail(zip_file_strerror(file.get()));
    if (count == 0) break;
    sink(buffer.data(), static_cast<std::size_t>(count));
  }
}

void ZipArchive::verifyMember(const std::string& name) const {
  readMember(name, [](const char*, std::size_t) {});
}

}  // namespace quorl::sheets
