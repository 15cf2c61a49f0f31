// Reads a transport file through the decoding layer, touching every decoded value, and prints
// the throughput. usage: xpt_bench FILE [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "xpt_error.h"
#include "xpt_file_reader.h"

namespace {

struct Totals {
  unsigned long long observations = 0;
  unsigned long long missing = 0;
  unsigned long long textBytes = 0;
  double sum = 0;
};

Totals readOnce(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) throw std::runtime_error(std::string("cannot open ") + path);
  Totals totals;
  try {
    xpt::XptFileReader reader(
        [file](void* buffer, std::size_t count) { return std::fread(buffer, 1, count, file); }, path);
    while (reader.nextMember()) {
      while (reader.nextObservation()) {
        ++totals.observations;
        for (const xpt::XptCell& cell : reader.cells()) {
          switch (cell.kind) {
            case xpt::XptCellKind::kNumber:
            case xpt::XptCellKind::kDateTime:
              totals.sum += cell.number;
              break;
            case xpt::XptCellKind::kMissing:
              ++totals.missing;
              break;
            case xpt::XptCellKind::kText:
              totals.textBytes += cell.text.size();
              break;
          }
        }
      }
    }
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  try {
    const double megabytes = static_cast<double>(std::filesystem::file_size(argv[1])) / 1e6;
    double best = 1e300;
    Totals totals;
    for (int i = 0; i < repeats; ++i) {
      const auto start = std::chrono::steady_clock::now();
      totals = readOnce(argv[1]);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      best = std::min(best, elapsed.count());
    }
    std::printf("ours: %.1f MB in %.3f s = %.1f MB/s (%llu observations, %llu missing, checksum %.6g)\n",
                megabytes, best, megabytes / best, totals.observations, totals.missing, totals.sum);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
