// Reads a transport file through the decoding layer, touching every decoded value, and prints
// the throughput; when built with the component, also through CXPTReader record by record.
// usage: xpt_bench FILE [REPEATS]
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

#ifdef XPT_BENCH_COMPONENT
#include "quorl/constants.h"
#include "quorl/context.h"
#include "readers/xpt/xpt_reader.h"
#endif

namespace {

// What one pass over the file adds up. Consuming each decoded value here keeps the decoding work
// observable, and equal counts from two passes show that they read the same data.
struct Totals {
  unsigned long long observations = 0;
  unsigned long long missing = 0;
  unsigned long long textBytes = 0;
  double sum = 0;
};

// One full pass with a freshly opened file. The reader pulls its bytes through the callback, so
// fread's short count, 0 at end of file, is how it learns that the input has ended.
Totals readOnce(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) throw std::runtime_error(std::string("cannot open ") + path);
  Totals totals;
  try {
    xpt::XptFileReader reader(
        [file](void* buffer, std::size_t count) { return std::fread(buffer, 1, count, file); }, path);
    // Observations belong to a member, so the inner loop must run dry before the next member is
    // asked for; the totals run on across members.
    while (reader.nextMember()) {
      while (reader.nextObservation()) {
        ++totals.observations;
        for (const xpt::XptCell& cell : reader.cells()) {
          switch (cell.kind) {
            case xpt::XptCellKind::kNumber:
            // Date-times are added as plain numbers here, which the component pass leaves out, so
            // the two checksums can differ for a file that has them.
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
    // The FILE has no owning object, so it is closed by hand on this path as well as on the normal
    // one before the error goes on to main.
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return totals;
}

#ifdef XPT_BENCH_COMPONENT
// The same file through the component, as the host runs it: one record refilled per call. The
// checksum sums the integer and double values (date-times are not comparable with the layer's).
Totals readThroughComponent(const char* path) {
  quorl::Ptr<CXPTReader> reader(quorl::as<CXPTReader>(CXPTReader::statics().classObject.createInstance()));
  auto context = quorl::CContext::newInstance();
  auto params = quorl::CPropertyCollection::newInstance();
  params->setString(quorl::KVR_Source, quorl::fromUtf8(path));
  context->setParameters(params.get());
  Totals totals;
  quorl::ComponentState state = reader->onInitialize(context.get());
  // One record refilled call after call, as the runner does.
  auto record = quorl::CDataRecord::newInstance();
  // If onInitialize answers anything but kStateMore, no record is asked for and the totals stay
  // zero, yet onFinalize still runs.
  while (state == quorl::kStateMore) {
    // The same record serves each call, so it is emptied first; otherwise values of the previous
    // observation could be counted again.
    record->reset();
    state = reader->onProcess(context.get(), record.get());
    // The outcome is tested apart from the state: a record handed over together with a final state
    // is still counted, and the loop condition ends the run afterwards. A call that yields no
    // record just goes round again.
    if (record->getOutcome() != 1) continue;
    ++totals.observations;
    quorl::iPropertyCollection* props = record->getProperties();
    for (std::size_t i = 0; i < props->getCount(); ++i) {
      const quorl::Value* value = props->getPropertyAt(i)->getValue();
      switch (value->getType()) {
        case quorl::kIntegerType:
        case quorl::kDoubleType:
          // getDouble serves both types, so integers and doubles land in one checksum.
          totals.sum += value->getDouble();
          break;
        case quorl::kMissingType:
          ++totals.missing;
          break;
        case quorl::kStringType:
          totals.textBytes += value->getString().size();
          break;
        default:
          break;
      }
    }
  }
  reader->onFinalize(context.get());
  return totals;
}
#endif

// Times the whole of read, opening and set-up included, and reports the fastest pass, the one
// least disturbed by other work on the machine. With 50 MB and passes of 0.5, 0.4 and 0.45 s it
// prints 0.400 s and 125.0 MB/s. The counts shown are those of the last pass.
template <class Read>
void measure(const char* label, const char* path, int repeats, Read read) {
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Larger than any real time, so the first pass always replaces it; this needs repeats to be at
  // least 1, which main ensures.
  double best = 1e300;
  Totals totals;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    totals = read(path);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  std::printf("%s: %.1f MB in %.3f s = %.1f MB/s (%llu observations, %llu missing, checksum %.6g)\n", label,
              megabytes, best, megabytes / best, totals.observations, totals.missing, totals.sum);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is not a number, and max lifts 0 and negative counts to 1, so "abc"
  // means one pass; without the argument there are three.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  try {
    measure("ours", argv[1], repeats, readOnce);
#ifdef XPT_BENCH_COMPONENT
    measure("ours (component)", argv[1], repeats, readThroughComponent);
#endif
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
#ifdef XPT_BENCH_COMPONENT
  } catch (const quorl::Exception& error) {
    std::fprintf(stderr, "%s\n", error.utf8().c_str());
    return 1;
#endif
  }
  return 0;
}
