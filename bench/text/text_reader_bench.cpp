// Reads a text file with the text reader through the component API (one record refilled call
// after call, records made but not printed) and prints records, seconds, MB/s and peak RSS.
//
//   text_reader_bench <file> [threads] [DelimitUsing, default EndOfLine]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/file_source.h"
#include "readers/text/text_reader.h"

int main(int argc, char** argv) {
  // A second argument grants that many threads (0: every CPU the process may use; 1: serial); a
  // third names the mode ("EndOfLine", "EndOfParagraph", ...).
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <text file> [threads] [DelimitUsing]\n", argv[0]);
    return 2;
  }
  quorl::WString path = quorl::fromUtf8(argv[1]);
  long long bytes = quorl::vcFile::GetFileSize(path);
  try {
    quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
    auto ctx = quorl::CContext::newInstance();
    auto params = quorl::CPropertyCollection::newInstance();
    params->setString(quorl::W("Source"), path, 0);
    params->setString(quorl::W("DelimitUsing"), argc == 4 ? quorl::fromUtf8(argv[3]) : quorl::W("EndOfLine"),
                      0);
    ctx->setParameters(params.get());
    if (argc >= 3) {
      quorl::HostSettings settings;
      settings.threads = static_cast<unsigned>(std::stoul(argv[2]));
      ctx->setHostSettings(settings);
    }

    auto start = std::chrono::steady_clock::now();
    long long records = 0;
    if (reader->onInitialize(ctx.get()) == quorl::kStateMore) {
      // One record refilled call after call, as the runner and a host do.
      auto record = quorl::CDataRecord::newInstance();
      for (;;) {
        record->reset();
        if (reader->onProcess(ctx.get(), record.get()) != quorl::kStateMore) break;
        if (record->getOutcome() == 1) ++records;
      }
    }
    reader->onFinalize(ctx.get());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("text reader: %lld records, %.3f s, %.1f MB/s, peak RSS %.1f MB\n", records, seconds,
                bytes / 1e6 / seconds, usage.ru_maxrss / 1024.0);
  } catch (const quorl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.utf8().c_str());
    return 1;
  }
  return 0;
}
