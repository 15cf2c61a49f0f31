// The XML reader through the component API, as the host drives it: a fresh record per
// onProcess call, one record per repeated element.

#include <cstdlib>
#include <string>

#include "bench_report.h"
#include "quorl/context.h"
#include "readers/xml/xml_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [TAG [THREADS]]\n", argv[0]);
    return 2;
  }
  const char* tag = argc > 2 ? argv[2] : "record";
  auto ctx = quorl::CContext::newInstance();
  // The threads the reader may use, as the runner's --threads grants them (0: every processor).
  quorl::HostSettings settings;
  settings.threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
  ctx->setHostSettings(settings);
  ctx->getParameters()->setString(quorl::W("Source"), quorl::fromUtf8(argv[1]));
  ctx->getParameters()->setString(quorl::W("XML Repeat Tag"), quorl::fromUtf8(tag));
  quorl::Ptr<CXMLReader> reader = quorl::as<CXMLReader>(CXMLReader::statics().classObject.createInstance());

  const auto start = std::chrono::steady_clock::now();
  long long records = 0, properties = 0;
  try {
    int state = reader->onInitialize(ctx.get());
    while (state == quorl::kStateMore) {
      auto record = quorl::CDataRecord::newInstance();
      state = reader->onProcess(ctx.get(), record.get());
      if (record->getOutcome() == 1) {
        ++records;
        properties += static_cast<long long>(record->getNode()->getNodeProperties()->getCount());
      }
    }
    reader->onFinalize(ctx.get());
  } catch (const quorl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.utf8().c_str());
    return 1;
  }
  const std::string name = "XMLReader, " + std::to_string(settings.threads) + " threads";
  report(name.c_str(), argv[1], records,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::printf("%-28s %lld properties in all\n", "", properties);
  return 0;
}
