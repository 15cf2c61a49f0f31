// Writes records of ten properties (texts, integers, doubles) into a cache and replays them,
// against writing and re-parsing the same values as tab-separated text with the standard
// streams, and against reading the same values from a CSV file through the delimited reader
// (when it is built). Replay and the CSV read run in interleaved rounds (three, or $ROUNDS), each
// one's fastest kept. Replay and the stream re-parse end in host records holding typed values;
// the delimited reader's records hold the texts.
//
//   datacache_bench [records] [work folder]
//
// With --csv, a CSV file (bench/delimited/make_data.py's) is read through the delimited reader
// with N granted threads and with one, its records are written into a cache by a Writer fed
// record by record from the delimited reader (N threads for both, and one for both), and the
// cache is replayed with N threads and with one; all in interleaved rounds, each one's fastest
// kept. The write is timed from the first record read to the published snapshot; its own part is
// that time less the read alone with the same threads. Each write starts with the cache removed.
// --only replay also times filling one host record with every record's texts, read beforehand
// into memory: the least that handing the host one filled record per call takes.
//
//   datacache_bench --csv FILE [--threads N] [--rounds R] [--work DIR] [--only write|replay]

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "quorl/context.h"
#include "quorl/property_refill.h"
#include "quorl/worker_threads.h"
#include "readers/datacache/data_cache_io.h"
#ifdef DATACACHE_BENCH_DELIMITED
#include "readers/delimited/delimited_reader.h"
#endif

using namespace quorl;
namespace fs = std::filesystem;

namespace {

constexpr int kTexts = 4, kIntegers = 3, kDoubles = 3;

struct Row {
  std::string texts[kTexts];
  long long integers[kIntegers];
  double doubles[kDoubles];
};

const WString& nameOf(int column) {
  static const WString names[] = {W("Name"), W("Code"),  W("Label"), W("Group"), W("Count"),
                                  W("Rank"), W("Stamp"), W("Mass"),  W("Score"), W("Ratio")};
  return names[column];
}

// The values of row i, the same on every call.
void makeRow(long long i, Row& row) {
  unsigned long long x = 0x9E3779B97F4A7C15ull * static_cast<unsigned long long>(i + 1);
  auto next = [&x] {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 29;
    return x;
  };
  char text[40];
  std::snprintf(text, sizeof text, "compound-%lld", i);
  row.texts[0] = text;
  std::snprintf(text, sizeof text, "C%llu", next() % 1000000);
  row.texts[1] = text;
  row.texts[2] = (next() & 1) ? "active" : "inactive";
  std::snprintf(text, sizeof text, "group %llu", next() % 50);
  row.texts[3] = text;
  row.integers[0] = static_cast<long long>(next() % 1000);
  row.integers[1] = static_cast<long long>(next() % 100000000);
  row.integers[2] = 1700000000LL + i;
  row.doubles[0] = static_cast<double>(next() % 100000) / 7.0;
  row.doubles[1] = static_cast<double>(next() % 1000) / 1000.0;
  row.doubles[2] = static_cast<double>(next() % 10000) * 1.5e-3;
}

void fillRecord(const Row& row, iPropertyCollection& props) {
  int column = 0;
  for (const auto& t : row.texts) props.adoptValue(nameOf(column++), make<StringValue>(fromUtf8(t)));
  for (long long v : row.integers) props.adoptValue(nameOf(column++), make<IntegerValue>(v));
  for (double v : row.doubles) props.adoptValue(nameOf(column++), make<DoubleValue>(v));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Ptr<CContext> contextWith(const char* mode) {
  auto ctx = CContext::newInstance();
  auto params = CPropertyCollection::newInstance();
  params->setString(W("CacheID"), W("bench"));
  params->setString(W("Mode"), W(mode));
  ctx->setParameters(params.get());
  return ctx;
}

Ptr<CDataCacheIO> newComponent() {
  Object* made = CDataCacheIO::statics().classObject.createInstance();
  return Ptr<CDataCacheIO>(static_cast<CDataCacheIO*>(made->getAs(CDataCacheIO::classTag())));
}

long long folderBytes(const fs::path& p) {
  long long n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) n += static_cast<long long>(e.file_size());
  return n;
}

// Replays the cache with one refilled record, as the runner and a host do; answers the records
// replayed, adds the tenth property's values to checksum and sets loading to the time the first
// record's call took (it loads the snapshot).
long long replayCache(double& checksum, double& loading) {
  const auto start = std::chrono::steady_clock::now();
  long long replayed = 0;
  auto ctx = contextWith("Reader");
  auto reader = newComponent();
  reader->onInitialize(ctx.get());
  auto record = CDataRecord::newInstance(true);
  for (;;) {
    record->reset();
    const ComponentState s = reader->onProcess(ctx.get(), record.get());
    if (replayed == 0) loading = secondsSince(start);
    if (record->getOutcome() == 1) {
      ++replayed;
      checksum += record->getProperties()->getPropertyAt(9)->getValue()->getDouble();
    }
    if (s == kStateDone) break;
  }
  reader->onFinalize(ctx.get());
  return replayed;
}

#ifdef DATACACHE_BENCH_DELIMITED
Ptr<CContext> csvContext(const fs::path& file, unsigned threads) {
  auto params = CPropertyCollection::newInstance();
  params->setString(W("Source"), fromUtf8(file.string()));
  params->setString(W("HasColumnNames"), W("true"));
  params->setString(W("Delimiter"), W(","));
  auto ctx = CContext::newInstance();
  ctx->setParameters(params.get());
  HostSettings settings;
  settings.threads = threads;
  ctx->setHostSettings(settings);
  return ctx;
}

Ptr<CContext> cacheContext(const char* mode, unsigned threads) {
  auto ctx = contextWith(mode);
  HostSettings settings;
  settings.threads = threads;
  ctx->setHostSettings(settings);
  return ctx;
}

// Reads the CSV file through the delimited reader granted threads threads (0: every CPU the
// process may use) with one refilled record, handing each record read to use.
template <class Use>
void eachCsvRecord(const fs::path& file, unsigned threads, Use&& use) {
  auto ctx = csvContext(file, threads);
  Ptr<CDelimitedReader> reader(
      as<CDelimitedReader>(CDelimitedReader::statics().classObject.createInstance()));
  ComponentState state = reader->onInitialize(ctx.get());
  auto record = CDataRecord::newInstance();
  while (state == kStateMore) {
    record->reset();
    state = reader->onProcess(ctx.get(), record.get());
    if (record->getOutcome() == 1) use(static_cast<iDataRecord&>(*record));
  }
  reader->onFinalize(ctx.get());
}

// What a run of records came to: their count, their values and the units of their first
// values' texts, which the read, the write's read and the replay must all give alike. Cheap
// beside the reading: nothing is copied.
struct Tally {
  long long records = 0;
  long long values = 0;
  long long units = 0;
  double finishing = 0;  // a write's last call: the rest of the encoding, and the publishing
  double loading = 0;    // a replay's first call: loading the snapshot
  void add(iDataRecord& record) {
    ++records;
    const iPropertyCollection& props = *record.getProperties();
    values += static_cast<long long>(props.getCount());
    if (props.getCount() == 0) return;
    if (const Value* v = props.getPropertyAt(0)->getValue(); v && v->getType() == kStringType)
      units += static_cast<long long>(static_cast<const StringValue*>(v)->str().size());
  }
  bool operator==(const Tally& other) const {
    return records == other.records && values == other.values && units == other.units;
  }
};

// Reads the CSV file through the delimited reader granted threads threads; when writer is given,
// each record read goes on to it (as a pipeline hands records to the next stage).
Tally readCsv(const fs::path& file, unsigned threads, CDataCacheIO* writer = nullptr,
              CContext* writerCtx = nullptr) {
  auto ctx = csvContext(file, threads);
  Ptr<CDelimitedReader> reader(
      as<CDelimitedReader>(CDelimitedReader::statics().classObject.createInstance()));
  Tally tally;
  ComponentState state = reader->onInitialize(ctx.get());
  if (writer) writer->onInitialize(writerCtx);
  auto record = CDataRecord::newInstance();
  while (state == kStateMore) {
    record->reset();
    record->setNewRecord(true);
    state = reader->onProcess(ctx.get(), record.get());
    if (record->getOutcome() != 1) continue;
    if (writer) {
      tally.records++;
      record->setNewRecord(false);
      record->setOutcome(-1);
      writer->onProcess(writerCtx, record.get());
    } else {
      tally.add(*record);
    }
  }
  reader->onFinalize(ctx.get());
  if (writer) {
    const auto start = std::chrono::steady_clock::now();
    writer->onFinalize(writerCtx);
    tally.finishing = secondsSince(start);
  }
  return tally;
}

// Replays the cache with threads granted, one refilled record, as the runner does.
Tally replayWith(unsigned threads) {
  auto ctx = cacheContext("Reader", threads);
  auto reader = newComponent();
  reader->onInitialize(ctx.get());
  auto record = CDataRecord::newInstance(true);
  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    record->reset();
    const ComponentState s = reader->onProcess(ctx.get(), record.get());
    if (tally.records == 0) tally.loading = secondsSince(start);
    if (record->getOutcome() == 1) tally.add(*record);
    if (s == kStateDone) break;
  }
  reader->onFinalize(ctx.get());
  return tally;
}

// The CSV file's records as their texts, ready to be handed to a host record: what filling
// the records costs with no reading at all, which bounds any replay that hands the host one
// filled record per call.
struct ReadyTexts {
  std::vector<WString> names;
  std::vector<wchar> units;
  std::vector<TextSpan> spans;  // names.size() per record
  std::size_t records = 0;
};

// Reads the CSV file once and keeps its records' texts; empty when a record differs from the
// first in its names or holds anything but one text per property.
ReadyTexts readyTextsOf(const fs::path& file, unsigned threads) {
  ReadyTexts ready;
  std::vector<std::size_t> starts;
  bool uniform = true;
  eachCsvRecord(file, threads, [&](iDataRecord& record) {
    const iPropertyCollection& props = *record.getProperties();
    if (ready.records == 0)
      for (std::size_t i = 0; i < props.getCount(); ++i)
        ready.names.push_back(props.getPropertyAt(i)->getName());
    uniform = uniform && props.getCount() == ready.names.size();
    for (std::size_t i = 0; uniform && i < props.getCount(); ++i) {
      const iProperty* p = props.getPropertyAt(i);
      const Value* v = p->getValues().single();
      uniform = p->getName() == ready.names[i] && v && &typeid(*v) == &typeid(StringValue);
      if (!uniform) break;
      const WString& text = static_cast<const StringValue*>(v)->str();
      starts.push_back(ready.units.size());
      ready.units.insert(ready.units.end(), text.data(), text.data() + text.size());
      ready.spans.push_back({nullptr, text.size()});
    }
    ++ready.records;
  });
  if (!uniform) return {};
  for (std::size_t i = 0; i < ready.spans.size(); ++i) ready.spans[i].text = ready.units.data() + starts[i];
  return ready;
}

// Fills one host record with each record's ready texts in turn, as a replay that had nothing
// left to read would.
Tally fillReady(const ReadyTexts& ready) {
  const std::uint64_t stamp = iPropertyRefill::newNamesStamp();
  const std::size_t n = ready.names.size();
  auto record = CDataRecord::newInstance(true);
  Tally tally;
  for (std::size_t r = 0; r < ready.records; ++r) {
    record->reset();
    record->setOutcome(1);
    appendNewTexts(*record->getProperties(), ready.names.data(), ready.spans.data() + n * r, n, stamp);
    tally.add(*record);
  }
  return tally;
}

int csvMain(const fs::path& csv, unsigned threads, int rounds, const fs::path& work,
            const std::string& only) {
  fs::create_directories(work);
  vcPersistentCache::SetCacheRoot((work / "caches").string());
  struct Timing {
    explicit Timing(const char* what) : name(what) {}
    const char* name;
    double best = 1e300;
    Tally tally;
  };
  Timing fill("fill"), readN("read"), read1("read"), writeN("write"), write1("write"), replayN("replay"),
      replay1("replay");
  const auto timed = [](Timing& t, auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    Tally tally = run();
    const double took = secondsSince(start);
    if (took < t.best) t.best = took, t.tally = tally;
  };
  const auto write = [&](unsigned n) {
    fs::remove_all(work / "caches");
    return [&csv, n] {
      auto ctx = cacheContext("Writer", n);
      auto writer = newComponent();
      return readCsv(csv, n, writer.get(), ctx.get());
    };
  };
  if (only == "replay") {
    // The cache written once, then the read and the replay with threads threads in rounds.
    timed(writeN, write(threads));
    const ReadyTexts ready = readyTextsOf(csv, threads);
    for (int round = 0; round < rounds; ++round) {
      timed(readN, [&] { return readCsv(csv, threads); });
      timed(replayN, [&] { return replayWith(threads); });
      if (ready.records) timed(fill, [&] { return fillReady(ready); });
    }
    const long long records = readN.tally.records;
    std::printf("csv %s: %lld records; %u threads granted (%u CPUs usable); fastest of %d rounds\n",
                csv.filename().string().c_str(), records, threads, parallel::processorsOfThisProcess(),
                rounds);
    std::printf("read    %2u thread(s) %7.3f s  delimited reader\n", threads, readN.best);
    std::printf("replay  %2u thread(s) %7.3f s  Reader mode\n", threads, replayN.best);
    if (ready.records)
      std::printf("fill            %7.3f s  the records' texts put into a host record, nothing read\n",
                  fill.best);
    std::printf("replay vs read at %u threads: %.2fx faster (target 2x): %s\n", threads,
                readN.best / replayN.best, readN.best >= 2 * replayN.best ? "met" : "NOT met");
    if (ready.records)
      std::printf("read / fill alone: %.2f; replay / fill alone: %.2f\n", readN.best / fill.best,
                  replayN.best / fill.best);
    const bool same = replayN.tally == readN.tally && writeN.tally.records == records &&
                      (!ready.records || fill.tally == readN.tally);
    if (!same) std::printf("MISMATCH: the read and the replay gave different records\n");
    fs::remove_all(work);
    return same ? 0 : 1;
  }
  for (int round = 0; round < rounds; ++round) {
    if (only == "write") {
      // The read and the write with threads alone (for profiling the write).
      timed(readN, [&] { return readCsv(csv, threads); });
      timed(writeN, write(threads));
      continue;
    }
    timed(readN, [&] { return readCsv(csv, threads); });
    timed(read1, [&] { return readCsv(csv, 1); });
    timed(write1, write(1));
    timed(replay1, [] { return replayWith(1); });
    timed(writeN, write(threads));
    timed(replayN, [&] { return replayWith(threads); });
  }
  const double mb = static_cast<double>(fs::file_size(csv)) / 1e6;
  const long long records = readN.tally.records;
  std::printf("csv %s: %.1f MB, %lld records; %u threads granted (%u CPUs usable); fastest of %d rounds\n",
              csv.filename().string().c_str(), mb, records, threads, parallel::processorsOfThisProcess(),
              rounds);
  const auto line = [&](const Timing& t, unsigned n, const char* what) {
    std::printf("%-7s %2u thread(s) %7.3f s %10.0f records/s  %s\n", t.name, n, t.best, records / t.best,
                what);
  };
  line(readN, threads, "delimited reader");
  if (only == "write") {
    line(writeN, threads, "delimited reader -> Writer (read + write + publish)");
    const double part = writeN.best - readN.best;
    std::printf(
        "  of which the Writer's finishing call: %.3f s\nwrite part / read at %u threads: %.3f s / %.3f s = "
        "%.2f\n",
        writeN.tally.finishing, threads, part, readN.best, part / readN.best);
    fs::remove_all(work);
    return writeN.tally.records == records ? 0 : 1;
  }
  line(read1, 1, "delimited reader");
  line(writeN, threads, "delimited reader -> Writer (read + write + publish)");
  line(write1, 1, "delimited reader -> Writer (read + write + publish)");
  line(replayN, threads, "Reader mode");
  line(replay1, 1, "Reader mode");
  const double partN = writeN.best - readN.best, part1 = write1.best - read1.best;
  std::printf(
      "  of which the Writer's finishing call (encoding left, publishing): %u threads %.3f s, 1 thread %.3f "
      "s\n",
      threads, writeN.tally.finishing, write1.tally.finishing);
  std::printf(
      "  of which the replay's first call (loading the snapshot): %u threads %.3f s, 1 thread %.3f s\n",
      threads, replayN.tally.loading, replay1.tally.loading);
  std::printf("write part (write less read): %u threads %.3f s, 1 thread %.3f s\n", threads, partN, part1);
  std::printf("write part / read at %u threads: %.2f (target <= 1): %s\n", threads, partN / readN.best,
              partN <= readN.best ? "met" : "NOT met");
  std::printf("replay vs read at %u threads: %.2fx faster (target 2x): %s\n", threads,
              readN.best / replayN.best, readN.best >= 2 * replayN.best ? "met" : "NOT met");
  std::printf("replay vs read at 1 thread:  %.2fx faster\n", read1.best / replay1.best);
  const bool same = read1.tally == readN.tally && replayN.tally == readN.tally &&
                    replay1.tally == readN.tally && writeN.tally.records == records &&
                    write1.tally.records == records;
  if (!same) std::printf("MISMATCH: the reads and replays gave different records\n");
  fs::remove_all(work);
  return same ? 0 : 1;
}

// Reads a CSV file through the delimited reader with one refilled record; answers the records
// read and adds the tenth column's values (as numbers) to checksum.
long long readCsvThroughReader(const fs::path& file, double& checksum) {
  long long records = 0;
  eachCsvRecord(file, 0, [&](iDataRecord& record) {
    ++records;
    checksum += record.getProperties()->getPropertyAt(9)->getValue()->getDouble();
  });
  return records;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef DATACACHE_BENCH_DELIMITED
  if (argc > 2 && std::string(argv[1]) == "--csv") {
    unsigned threads = 0;
    int rounds = 3;
    std::string only;  // "write" or "replay": those timings alone
    fs::path work = fs::temp_directory_path() / ("datacache-bench-" + std::to_string(getpid()));
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--threads")
        threads = static_cast<unsigned>(std::stoul(argv[i + 1]));
      else if (option == "--rounds")
        rounds = std::max(1, std::atoi(argv[i + 1]));
      else if (option == "--work")
        work = argv[i + 1];
      else if (option == "--only")
        only = argv[i + 1];
    }
    return csvMain(argv[2], parallel::threadsFor(threads), rounds, work, only);
  }
#endif
  const long long count = argc > 1 ? std::stoll(argv[1]) : 1000000;
  const fs::path work = argc > 2
                            ? fs::path(argv[2])
                            : fs::temp_directory_path() / ("datacache-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  vcPersistentCache::SetCacheRoot((work / "caches").string());
  const fs::path textFile = work / "records.txt";
  Row row;

  // Cache: write through the component as a pipeline's Writer does.
  auto start = std::chrono::steady_clock::now();
  {
    auto ctx = contextWith("Writer");
    auto writer = newComponent();
    writer->onInitialize(ctx.get());
    for (long long i = 0; i < count; ++i) {
      makeRow(i, row);
      auto record = CDataRecord::newInstance(false);
      fillRecord(row, *record->getProperties());
      writer->onProcess(ctx.get(), record.get());
    }
    writer->onFinalize(ctx.get());
  }
  const double cacheWrite = secondsSince(start);

  // Text: the same values written with std::ofstream and parsed back with std::ifstream.
  start = std::chrono::steady_clock::now();
  {
    std::ofstream out(textFile);
    char buf[64];
    for (long long i = 0; i < count; ++i) {
      makeRow(i, row);
      for (const auto& t : row.texts) out << t << '\t';
      for (long long v : row.integers) out << v << '\t';
      for (int k = 0; k < kDoubles; ++k) {
        auto r = std::to_chars(buf, buf + sizeof buf, row.doubles[k]);
        out.write(buf, r.ptr - buf);
        out << (k + 1 < kDoubles ? '\t' : '\n');
      }
    }
  }
  const double textWrite = secondsSince(start);

  start = std::chrono::steady_clock::now();
  long long parsed = 0;
  double textChecksum = 0;
  {
    std::ifstream in(textFile);
    std::string line;
    auto record = CDataRecord::newInstance(true);
    while (std::getline(in, line)) {
      record->reset();
      iPropertyCollection& props = *record->getProperties();
      std::size_t from = 0;
      for (int column = 0; column < kTexts + kIntegers + kDoubles; ++column) {
        std::size_t to = line.find('\t', from);
        if (to == std::string::npos) to = line.size();
        const char* b = line.data() + from;
        const char* e = line.data() + to;
        if (column < kTexts) {
          props.adoptValue(nameOf(column), make<StringValue>(fromUtf8(std::string_view(b, e - b))));
        } else if (column < kTexts + kIntegers) {
          long long v = 0;
          std::from_chars(b, e, v);
          props.adoptValue(nameOf(column), make<IntegerValue>(v));
        } else {
          double v = 0;
          std::from_chars(b, e, v);
          props.adoptValue(nameOf(column), make<DoubleValue>(v));
        }
        from = to + 1;
      }
      record->setOutcome(1);
      ++parsed;
      textChecksum += props.getPropertyAt(9)->getValue()->getDouble();
    }
  }
  const double textRead = secondsSince(start);

#ifdef DATACACHE_BENCH_DELIMITED
  // CSV: the same values with a header line, read back through the delimited reader.
  const fs::path csvFile = work / "records.csv";
  {
    std::ofstream out(csvFile);
    for (int column = 0; column < kTexts + kIntegers + kDoubles; ++column)
      out << toUtf8(nameOf(column)) << (column + 1 < kTexts + kIntegers + kDoubles ? ',' : '\n');
    char buf[64];
    for (long long i = 0; i < count; ++i) {
      makeRow(i, row);
      for (const auto& t : row.texts) out << t << ',';
      for (long long v : row.integers) out << v << ',';
      for (int k = 0; k < kDoubles; ++k) {
        auto r = std::to_chars(buf, buf + sizeof buf, row.doubles[k]);
        out.write(buf, r.ptr - buf);
        out << (k + 1 < kDoubles ? ',' : '\n');
      }
    }
  }
#endif

  // Replay (and the CSV read) in interleaved rounds, each one's fastest kept: this machine's speed
  // drifts from minute to minute, and interleaving exposes both to the same drift.
  const char* roundsSetting = std::getenv("ROUNDS");
  const int kRounds = roundsSetting && std::atoi(roundsSetting) > 0 ? std::atoi(roundsSetting) : 3;
  long long replayed = 0;
  double checksum = 0, cacheReplay = 1e300, firstRecord = 0;
#ifdef DATACACHE_BENCH_DELIMITED
  long long csvRecords = 0;
  double csvChecksum = 0, csvRead = 1e300;
#endif
  for (int round = 0; round < kRounds; ++round) {
    double sum = 0, loading = 0;
    start = std::chrono::steady_clock::now();
    replayed = replayCache(sum, loading);
    const double took = secondsSince(start);
    if (took < cacheReplay) cacheReplay = took, firstRecord = loading;
    checksum = sum;
#ifdef DATACACHE_BENCH_DELIMITED
    double csvSum = 0;
    start = std::chrono::steady_clock::now();
    csvRecords = readCsvThroughReader(csvFile, csvSum);
    csvRead = std::min(csvRead, secondsSince(start));
    csvChecksum = csvSum;
#endif
  }

  const long long cacheBytes = folderBytes(work / "caches");
  const long long textBytes = static_cast<long long>(fs::file_size(textFile));
  const double ratio = textRead / cacheReplay;
  std::printf("records                 %lld (replayed %lld, parsed %lld)\n", count, replayed, parsed);
  std::printf("cache write             %10.0f records/s  (%.2f s)\n", count / cacheWrite, cacheWrite);
  std::printf("cache replay            %10.0f records/s  (%.2f s, fastest of %d rounds)\n",
              replayed / cacheReplay, cacheReplay, kRounds);
  std::printf("  of which loading      %.3f s (up to the first record)\n", firstRecord);
  std::printf("text write (ofstream)   %10.0f records/s  (%.2f s)\n", count / textWrite, textWrite);
  std::printf("text re-parse (ifstream)%10.0f records/s  (%.2f s)\n", parsed / textRead, textRead);
  std::printf("cache on disk           %lld bytes (%.2f bytes/record)\n", cacheBytes,
              double(cacheBytes) / count);
  std::printf("text file               %lld bytes (%.2f bytes/record), cache/text %.2f\n", textBytes,
              double(textBytes) / count, double(cacheBytes) / textBytes);
  bool same = replayed == count && parsed == count && checksum == textChecksum;
#ifdef DATACACHE_BENCH_DELIMITED
  const double csvRatio = csvRead / cacheReplay;
  std::printf("csv (delimited reader)  %10.0f records/s  (%.2f s, fastest of %d rounds)\n",
              csvRecords / csvRead, csvRead, kRounds);
  std::printf("replay vs ifstream      %.2fx faster\n", ratio);
  std::printf("replay vs csv reader    %.2fx faster (target 3x): %s\n", csvRatio,
              csvRatio >= 3 ? "met" : "NOT met");
  same = same && csvRecords == count && std::fabs(csvChecksum - checksum) <= 1e-9 * std::fabs(checksum);
#else
  std::printf("replay vs re-parse      %.2fx faster (target 3x): %s\n", ratio,
              ratio >= 3 ? "met" : "NOT met");
#endif
  if (!same) std::printf("MISMATCH: the cache and the text gave different values\n");
  fs::remove_all(work);
  return same ? 0 : 1;
}
