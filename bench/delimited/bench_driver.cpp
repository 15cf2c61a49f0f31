// Reads one file through the delimited reader (records filled, not printed) and prints
// "records values seconds MB/s peak-RSS-MB". A third argument grants that many threads (0: every
// CPU the process may use; 1: the serial path).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quorl/context.h"
#include "readers/delimited/delimited_reader.h"

// Puts the command line's settings into a context, then drives one reader through initialize,
// process and finalize, with a single record passed to every process call. Results go to standard
// output only after a full run; a missing file argument exits with 2 and a reader's exception with
// 1, both reported on standard error.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [Delimiter [THREADS]]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  auto params = quorl::CPropertyCollection::newInstance();
  params->setString(quorl::W("Source"), quorl::fromUtf8(path));
  params->setString(quorl::W("HasColumnNames"), quorl::W("true"));
  if (argc > 2) params->setString(quorl::W("Delimiter"), quorl::fromUtf8(argv[2]));
  auto context = quorl::CContext::newInstance();
  context->setParameters(params.get());
  // Arguments are positional, so granting threads requires giving a delimiter first.
  if (argc > 3) {
    quorl::HostSettings settings;
    settings.threads = static_cast<unsigned>(std::stoul(argv[3]));
    context->setHostSettings(settings);
  }

  quorl::Object* made = CDelimitedReader::statics().classObject.createInstance();
  quorl::Ptr<CDelimitedReader> reader(quorl::as<CDelimitedReader>(made));
  // The clock starts before onInitialize and stops after onFinalize, so work done in either counts
  // towards the throughput, while creating the reader does not.
  auto start = std::chrono::steady_clock::now();
  long long records = 0, values = 0;
  try {
    quorl::ComponentState state = reader->onInitialize(context.get());
    auto record = quorl::CDataRecord::newInstance();
    while (state == quorl::kStateMore) {
      state = reader->onProcess(context.get(), record.get());
      if (state != quorl::kStateMore) break;
      if (record->getOutcome() == 1) {
        ++records;
        values += static_cast<long long>(record->getProperties()->getCount());
      }
    }
    reader->onFinalize(context.get());
  } catch (const quorl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.utf8().c_str());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Megabytes here are millions of bytes: 250,000,000 bytes in 0.5 s prints 500.0 MB/s.
  double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  rusage usage{};
  // The peak covers the whole process, and Linux gives it in kilobytes: 204800 prints as 200.0.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld %lld %.3f %.1f %.1f\n", records, values, seconds, mb / seconds,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
