#pragma once
// One line per measurement: name, megabytes per second, records, peak resident memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

inline long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

inline void report(const char* name, const std::filesystem::path& file, long long records, double seconds) {
  const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  std::printf("%-28s %8.1f MB/s  %10lld records  %8.2f s  peak RSS %7.1f MiB\n", name, mb / seconds, records,
              seconds, static_cast<double>(peakResidentKiB()) / 1024.0);
}
