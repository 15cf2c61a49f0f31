/*
 * Makes the plain, gzip and zip files the tests read, and converts between UTF-8 and the library's
 * strings. Each writer answers the path to open; zlib and libzip do the packing, and a file they
 * cannot create raises std::runtime_error.
 */
#include "io_fixtures.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace iotest {

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  return folder_.write(name, bytes);
}

std::string TempDir::writeGzip(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  gzFile gz = gzopen(p.c_str(), "wb");
  if (!gz) throw std::runtime_error("cannot write " + p);
  // With no bytes the write is skipped, and gzclose still leaves a valid gzip file that holds no
  // data.
  if (!bytes.empty()) gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(gz);
  return p;
}

std::string TempDir::writeZip(const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& members,
                              bool store) const {
  std::string p = file(name);
  if (members.empty()) {
    // libzip writes no file for an archive without members: the bare end record is one.
    return write(name, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create " + p);
  for (const auto& [memberName, bytes] : members) {
    // A name ending in a slash becomes a folder entry, and its bytes are ignored.
    if (!memberName.empty() && memberName.back() == '/') {
      zip_dir_add(z, memberName.c_str(), 0);
      continue;
    }
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so members
    // must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t idx = zip_file_add(z, memberName.c_str(), src, ZIP_FL_OVERWRITE);
    if (idx < 0) throw std::runtime_error("cannot add " + memberName);
    if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot close " + p);
  return p;
}

quorl::WString wide(const std::string& utf8) { return quorl::fromUtf8(utf8); }
std::string narrow(const quorl::WString& w) { return quorl::toUtf8(w); }

}  // namespace iotest
