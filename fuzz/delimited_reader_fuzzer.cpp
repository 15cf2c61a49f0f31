// The delimited reader component over a source whose bytes are the input. The first bytes pick
// the parameters: delimiter, column names and types, trimming, multiple values, array strings,
// AllLines, title lines, an undefined string and the line reader's block size.

#include <string>
#include <utility>
#include <vector>

#include "component_run.h"
#include "fuzz_support.h"
#include "quorl/string_reader.h"
#include "readers/delimited/delimited_reader.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

const char* const kDelimiters[] = {nullptr, ",", "tab", "space", "comma", ";", "|", "\t", " ", "xy"};
const char* const kItemDelimiters[] = {nullptr, ";", "|", "None", "space", ","};
const std::size_t kBlockSizes[] = {0, 1, 2, 3, 5, 16};

const char* boolText(bool b) { return b ? "true" : "false"; }

// Restores the line reader's default block size when the run ends, however it ends.
struct BlockSizeGuard {
  std::size_t saved = quorl::vcStringReader::defaultBlockSize();
  ~BlockSizeGuard() { quorl::vcStringReader::setDefaultBlockSize(saved); }
};

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t choice = in.byte();
  const std::uint8_t more = in.byte();
  Params params;
  if (const char* d = kDelimiters[in.pick(std::size(kDelimiters))]) params.emplace_back("Delimiter", d);
  params.emplace_back("HasColumnNames", boolText(choice & 1));
  params.emplace_back("TrimWhitespace", boolText(choice & 2));
  params.emplace_back("ParseNDimensionalArrayStrings", boolText(choice & 4));
  params.emplace_back("AllLines", boolText(choice & 8));
  params.emplace_back("HasColumnTypes", boolText(choice & 16));
  params.emplace_back("AddEmptyProperties", boolText(choice & 32));
  params.emplace_back("CheckSyntax", boolText(!(choice & 64)));
  if (const char* d = kItemDelimiters[in.pick(std::size(kItemDelimiters))])
    params.emplace_back("MultipleValueDelimiter", d);
  if (more & 1) params.emplace_back("TitleLines", std::to_string((more >> 1) & 3));
  if (more & 8) params.emplace_back("UndefinedString", (more & 16) ? "EmptyString" : "NA");
  if (more & 32) params.emplace_back("CommentLines", "2-3");
  if (more & 64) params.emplace_back("DecodeSheetEscapes", "true");
  const std::size_t blockSize = kBlockSizes[in.pick(std::size(kBlockSizes))];

  BlockSizeGuard guard;
  if (blockSize) quorl::vcStringReader::setDefaultBlockSize(blockSize);
  params.emplace_back("Source", fuzzing::scratchFile(in.rest(), ".txt"));

  auto context = quorl::CContext::newInstance();
  if (more & 64) {
    // A small maximum value size, so that lines and joined quoted values meet it.
    quorl::HostSettings settings;
    settings.maxValueBytes = 24;
    context->setHostSettings(settings);
  }
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params)
    collection->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  context->setParameters(collection.get());
  fuzzing::runToEnd(*fuzzing::newComponent<CDelimitedReader>(), *context, 100000);
  return 0;
}
