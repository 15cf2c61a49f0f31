/*
 * Serves look-ahead, skipping and copying from one buffer that is refilled through the read
 * function. The unconsumed bytes are those from begin_ up to end_; fill adds to them, while skip
 * and read move begin_ forward and add to consumed_. A peek leaves both begin_'s byte and the
 * count unconsumed.
 */
#include "xpt_byte_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace xpt {

XptByteSource::XptByteSource(ReadFunction read, std::size_t chunkSize)
    : read_(std::move(read)), chunkSize_(std::max<std::size_t>(chunkSize, 1024)) {}

XptByteSource::XptByteSource(std::istream& in, std::size_t chunkSize)
    : XptByteSource(
          [&in](void* buffer, std::size_t count) -> std::size_t {
            if (!in) return 0;
            in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
            return static_cast<std::size_t>(in.gcount());
          },
          chunkSize) {}

// Once the read function has answered 0 it is not called again until restartAt clears exhausted_.
void XptByteSource::fill(std::size_t count) {
  if (end_ - begin_ >= count || exhausted_) return;
  // Keep the unconsumed bytes at the front, and room for the request plus a chunk.
  if (begin_ > 0) {
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t wanted = std::max(count, chunkSize_);
  if (buffer_.size() < wanted) buffer_.resize(wanted);
  // A short read is not the end, so reading goes on until the request is met.
  while (end_ < count && !exhausted_) {
    const std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
      exhausted_ = true;
    } else {
      end_ += std::min(got, buffer_.size() - end_);
    }
  }
}

std::string_view XptByteSource::peek(std::size_t count) {
  fill(count);
  return {buffer_.data() + begin_, std::min(count, end_ - begin_)};
}

std::size_t XptByteSource::skip(std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // Asking for at most a chunk at a time keeps a long skip from growing the buffer to its full
    // length.
    fill(std::min(count - done, chunkSize_));
    const std::size_t step = std::min(count - done, end_ - begin_);
    if (step == 0) break;
    begin_ += step;
    done += step;
  }
  consumed_ += done;
  return done;
}

std::size_t XptByteSource::read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    fill(std::min(count - done, chunkSize_));
    const std::size_t step = std::min(count - done, end_ - begin_);
    if (step == 0) break;
    std::memcpy(static_cast<char*>(buffer) + done, buffer_.data() + begin_, step);
    begin_ += step;
    done += step;
  }
  consumed_ += done;
  return done;
}

void XptByteSource::restartAt(std::uint64_t offset) {
  // Only the buffer and the count change here; the caller must already have moved the underlying
  // data.
  begin_ = end_ = 0;
  exhausted_ = false;
  consumed_ = offset;
}

bool XptByteSource::atEnd() {
  fill(1);
  return begin_ == end_;
}

}  // namespace xpt
