// The delimited reader in the dialects beside the default one, over a source whose bytes are the
// input. The first bytes pick the quote, the escape, the delimiter (several characters, Sniff),
// the header lines and whether worker threads read the body in small chunks.

#include <string>
#include <utility>
#include <vector>

#include "component_run.h"
#include "fuzz_support.h"
#include "readers/delimited/body_read_ahead.h"
#include "readers/delimited/delimited_reader.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

const char* const kDelimiters[] = {"Sniff", ",", "tab", ", ", "||", "|", " ", "::;", "Sniff"};
const char* const kQuotes[] = {nullptr, "'", "None", "\"", "|"};
const char* const kEscapes[] = {nullptr, "\\", "None", "'", ","};

// Restores the body tuning when the run ends, however it ends.
struct TuningGuard {
  delimited::BodyTuning tuning;
  ~TuningGuard() { delimited::setBodyTuningForTests(nullptr); }
};

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t choice = in.byte();
  Params params;
  params.emplace_back("Delimiter", kDelimiters[in.pick(std::size(kDelimiters))]);
  if (const char* q = kQuotes[in.pick(std::size(kQuotes))]) params.emplace_back("QuoteCharacter", q);
  if (const char* e = kEscapes[in.pick(std::size(kEscapes))]) params.emplace_back("EscapeCharacter", e);
  if (choice & 3) params.emplace_back("HeaderLines", std::to_string((choice & 3) - 1));
  if (choice & 4) params.emplace_back("TitleLines", "1");
  params.emplace_back("TrimWhitespace", (choice & 8) ? "true" : "false");
  if (choice & 16) params.emplace_back("UndefinedString", "NA");
  params.emplace_back("Source", fuzzing::scratchFile(in.rest(), ".txt"));

  TuningGuard guard;
  auto context = quorl::CContext::newInstance();
  quorl::HostSettings settings;
  settings.threads = (choice & 32) ? 3 : 1;
  context->setHostSettings(settings);
  if (choice & 32) {
    // Chunks of a few bytes, so that records straddle them everywhere.
    guard.tuning.chunkBytes = 7;
    guard.tuning.lookAhead = 64;
    guard.tuning.minBytes = 0;
    delimited::setBodyTuningForTests(&guard.tuning);
  }
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params)
    collection->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  context->setParameters(collection.get());
  fuzzing::runToEnd(*fuzzing::newComponent<CDelimitedReader>(), *context, 100000);
  return 0;
}
