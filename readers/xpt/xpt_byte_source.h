#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string_view>
#include <vector>

namespace xpt {

/// A buffered byte stream over a read function, with look-ahead. The read function fills up to
/// `count` bytes at `buffer` and answers how many it delivered; 0 means the end of the data.
class XptByteSource {
 public:
  using ReadFunction = std::function<std::size_t(void* buffer, std::size_t count)>;

  explicit XptByteSource(ReadFunction read, std::size_t chunkSize = 1 << 18);
  /// Reads from the stream, which must outlive the source.
  explicit XptByteSource(std::istream& in, std::size_t chunkSize = 1 << 18);

  /// The next `count` bytes without consuming them; fewer only when the data ends first. The view
  /// stays valid until the next call of peek, skip or read.
  std::string_view peek(std::size_t count);
  /// Consumes up to `count` bytes; answers how many were consumed.
  std::size_t skip(std::size_t count);
  /// Copies and consumes up to `count` bytes; answers how many were copied.
  std::size_t read(void* buffer, std::size_t count);
  /// True when no byte is left.
  bool atEnd();
  /// Bytes consumed since the start.
  std::uint64_t offset() const { return consumed_; }
  /// Forgets the bytes buffered and counts on from `offset`: the read function has been moved on
  /// to that place of the data (by someone who read the bytes between elsewhere).
  void restartAt(std::uint64_t offset);

 private:
  void fill(std::size_t count);

  ReadFunction read_;
  std::size_t chunkSize_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unconsumed byte in buffer_
  std::size_t end_ = 0;    // one past the last buffered byte
  bool exhausted_ = false;
  std::uint64_t consumed_ = 0;
};

}  // namespace xpt
