/*
 * Keeps rows as one run of bytes, in buffer_ until it reaches limit_ and from then on in a
 * temporary file that takes the buffer each time it fills. A row is its cell count, then column
 * number, text length and text for each cell. startReplay settles whether the bytes come from
 * buffer_ or the file, and next decodes them through readNumber and readBytes, which hide the
 * difference. Adding must be over before the replay starts.
 */
#include "row_spill.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace dravelin {

namespace {

// Seven bits a byte, lowest first, the high bit set on all but the last: 300 becomes AC 02 (hex),
// and numbers below 128 take one byte.
void putNumber(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

// An unnamed file in $TMPDIR (else /tmp): removed from its folder at once, gone with the process.
std::FILE* anonymousFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/dravelin-rows-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  ::unlink(pattern.c_str());
  std::FILE* f = ::fdopen(fd, "w+b");
  // Once fdopen succeeds the stream owns the descriptor; only on failure is it still ours to
  // close.
  if (!f) ::close(fd);
  return f;
}

[[noreturn]] void failTemporary() {
  throw std::runtime_error(std::string("cannot hold rows in a temporary file: ") + std::strerror(errno));
}

}  // namespace

RowSpill::RowSpill(std::size_t memoryBytes) : limit_(memoryBytes) {}

RowSpill::~RowSpill() {
  if (file_) std::fclose(file_);
}

void RowSpill::add(const SpilledRow& row) {
  putNumber(buffer_, row.size());
  for (const auto& [column, text] : row) {
    putNumber(buffer_, column);
    putNumber(buffer_, text.size());
    buffer_ += text;
  }
  // Checked after a whole row, so the buffer can pass the limit by up to one row.
  if (buffer_.size() >= limit_) spill();
}

void RowSpill::spill() {
  if (!file_ && !(file_ = anonymousFile())) failTemporary();
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failTemporary();
  buffer_.clear();
}

void RowSpill::startReplay() {
  at_ = 0;
  if (!file_) return;
  // With a file in use, the rows still in the buffer must follow the others there, since readBytes
  // then reads the file alone.
  spill();
  // rewind reports no error, so a failed write has to be caught here.
  if (std::fflush(file_) != 0) failTemporary();
  std::rewind(file_);
}

bool RowSpill::readBytes(char* to, std::size_t n) {
  if (file_) {
    if (n == 0) return true;
    std::size_t got = std::fread(to, 1, n, file_);
    if (got != n && std::ferror(file_)) failTemporary();
    return got == n;
  }
  if (buffer_.size() - at_ < n) return false;
  std::memcpy(to, buffer_.data() + at_, n);
  at_ += n;
  return true;
}

bool RowSpill::readNumber(std::size_t& n) {
  n = 0;
  for (int shift = 0;; shift += 7) {
    char c;
    if (!readBytes(&c, 1)) return false;
    n |= static_cast<std::size_t>(static_cast<unsigned char>(c) & 0x7F) << shift;
    if (!(static_cast<unsigned char>(c) & 0x80)) return true;
  }
}

bool RowSpill::next(SpilledRow& row) {
  std::size_t count;
  // No total is stored: running out of bytes at a row's count ends the replay, while running out
  // inside a row is an error.
  if (!readNumber(count)) return false;
  row.resize(count);
  for (auto& [column, text] : row) {
    std::size_t length;
    if (!readNumber(column) || !readNumber(length)) throw std::runtime_error("temporary row file is damaged");
    text.resize(length);
    if (!readBytes(text.data(), length)) throw std::runtime_error("temporary row file is damaged");
  }
  return true;
}

}  // namespace dravelin
