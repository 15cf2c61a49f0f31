#pragma once
// A zip archive read through libzip: its entries, and their bytes member by member. A failure
// throws ZipError with libzip's reason; callers add the file and member they were reading.

#include <cstddef>
#include <stdexcept>
#include <string>

struct zip;
struct zip_file;

namespace quorl {

/// What libzip said went wrong.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One member open for reading; movable, closed when destroyed.
class ZipMember {
 public:
  ZipMember() = default;
  ZipMember(ZipMember&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  ZipMember& operator=(ZipMember&& other) noexcept;
  ZipMember(const ZipMember&) = delete;
  ZipMember& operator=(const ZipMember&) = delete;
  ~ZipMember() { close(); }

  bool isOpen() const noexcept { return file_ != nullptr; }
  /// Up to count bytes into buffer; 0 at the end, where libzip has checked the member's CRC if
  /// it was read from its start without a seek.
  std::size_t read(void* buffer, std::size_t count);
  /// Moves to offset; false when the member cannot seek (compressed), which leaves it failed.
  bool seek(long long offset) noexcept;
  void close() noexcept;

 private:
  friend class ZipArchive;
  explicit ZipMember(zip_file* file) : file_(file) {}
  zip_file* file_ = nullptr;
};

class ZipArchive {
 public:
  /// Opens the archive at path.
  explicit ZipArchive(const std::string& path);
  /// Opens the archive of the descriptor fd, which it then owns (closed on failure too), checking
  /// the consistency of its directory.
  explicit ZipArchive(int fd);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  /// Entries, directories included.
  std::size_t entryCount() const;
  /// Entry index's stored name (encoding guessed) and its size (-1 when not known); false when
  /// the entry cannot be looked at.
  bool entryAt(std::size_t index, std::string& name, long long& size) const;
  /// Entry index's stored name; empty when it has none.
  std::string nameAt(std::size_t index) const;
  /// The stored name of the member of this name, matched exactly or else ignoring case; empty
  /// when absent.
  std::string findMember(const std::string& name) const;
  /// Opens entry index, or the member of exactly this name.
  ZipMember open(std::size_t index) const;
  ZipMember open(const std::string& name) const;

 private:
  zip* archive_ = nullptr;
};

}  // namespace quorl
