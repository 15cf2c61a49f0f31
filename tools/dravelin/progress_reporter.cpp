#include "progress_reporter.h"

#include <unistd.h>

#include <cstdio>

namespace dravelin {

ProgressReporter::ProgressReporter(bool enabled)
    : active_(enabled && ::isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()), last_(start_) {}

void ProgressReporter::tick(quorl::Object*, long long records) {
  if (!active_ || (records & 1023) != 0) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  double secs = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%lld records, %.0f records/s   ", records, secs > 0 ? records / secs : 0.0);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressReporter::finish() {
  if (shown_) std::fprintf(stderr, "\r\033[K");
  shown_ = false;
}

}  // namespace dravelin
