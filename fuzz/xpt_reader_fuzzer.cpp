// The CXPTReader component over a transport file whose bytes are the input; the first byte picks
// what it reads (observations, variable information or full variable information).

#include "component_run.h"
#include "fuzz_support.h"
#include "readers/xpt/xpt_reader.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const char* const modes[] = {nullptr, "Observations", "Variable Information", "Full Variable Information"};
  const char* mode = modes[in.pick(std::size(modes))];
  auto context = quorl::CContext::newInstance();
  auto params = quorl::CPropertyCollection::newInstance();
  params->setString(quorl::W("Source"), quorl::fromUtf8(fuzzing::scratchFile(in.rest(), ".xpt")));
  if (mode) params->setString(quorl::W("What to Read"), quorl::W(mode));
  context->setParameters(params.get());
  fuzzing::runToEnd(*fuzzing::newComponent<CXPTReader>(), *context, 1000000);
  return 0;
}
