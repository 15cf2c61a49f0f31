/*
 * Keeps a single status line on stderr current while the source makes records, and erases it when
 * the source ends. Nothing is drawn unless stderr is a terminal.
 */
#include "progress_reporter.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "quorl/file_data_reader.h"

namespace dravelin {

ProgressReporter::ProgressReporter(bool enabled)
    : active_(enabled && ::isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()), last_(start_) {}

void ProgressReporter::recordMade(quorl::Object* source, long long records) {
  // The low ten bits must be zero, so the clock is read only at records 1024, 2048 and so on; the
  // 250 ms limit then applies on top.
  if (!active_ || (records & 1023) != 0) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  double secs = std::chrono::duration<double>(now - start_).count();
  char where[160] = "";
  // A file reader tells how far into its current source it is (that of the reader it chose).
  if (auto* component = quorl::as<quorl::ComponentObject>(source))
    if (quorl::iComponent* working = component->workingComponent()) source = working;
  if (auto* reader = quorl::as<quorl::CFileDataReader>(source)) {
    quorl::vcFile& file = reader->sourceFile();
    long long at = reader->SourceGetPosition(), size = file.streamSize();
    std::string path = quorl::toUtf8(reader->currentSourcePath());
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Without a positive size only the position is shown: 12345678 bytes read as "12.3 MB".
    if (size > 0)
      std::snprintf(where, sizeof where, "%s %.1f/%.1f MB, ", name.c_str(), at / 1e6, size / 1e6);
    else if (at > 0)
      std::snprintf(where, sizeof where, "%s %.1f MB, ", name.c_str(), at / 1e6);
  }
  // The carriage return redraws over the old line, and the trailing spaces cover what a slightly
  // longer one left behind.
  std::fprintf(stderr, "\r%s%lld records, %.0f records/s   ", where, records,
               secs > 0 ? records / secs : 0.0);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressReporter::finished() {
  if (shown_) std::fprintf(stderr, "\r\033[K");
  shown_ = false;
}

}  // namespace dravelin
