#pragma once
// Helpers shared by the fuzz targets: the entry function every target defines, a reader that
// takes parameter choices from the front of the input, and a scratch file for APIs that take a
// path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// One fuzz input through the target; answers 0. Defined once per target (fuzz/<name>_fuzzer.cpp)
/// and called both by the libFuzzer entry point and by the replay test.
int fuzzOne(const std::uint8_t* data, std::size_t size);

namespace fuzzing {

/// Takes choices from the front of the input; the rest is the payload.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  /// The next byte, 0 once the input is used up.
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  bool flag() { return byte() & 1; }
  /// One of count choices.
  std::size_t pick(std::size_t count) { return count ? byte() % count : 0; }
  /// Up to n bytes as text.
  std::string text(std::size_t n) {
    if (n > n_) n = n_;
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    n_ -= n;
    return out;
  }
  const std::uint8_t* data() const { return p_; }
  std::size_t size() const { return n_; }
  std::string_view rest() const { return {reinterpret_cast<const char*>(p_), n_}; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

/// Writes the bytes to this process's scratch file (one per process and suffix, reused by every
/// input and removed at exit) and answers its path.
std::string scratchFile(std::string_view bytes, const std::string& suffix = ".dat");

}  // namespace fuzzing
