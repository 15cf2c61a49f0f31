// The CXPTReader component over a transport file whose bytes are the input; the first byte picks
// what it reads (observations, variable information or full variable information).

#include "fuzz_support.h"
#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/exception.h"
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
  quorl::Object* made = CXPTReader::statics().classObject.createInstance();
  quorl::Ptr<CXPTReader> reader(quorl::as<CXPTReader>(made));
  try {
    quorl::ComponentState state = reader->onInitialize(context.get());
    for (int calls = 0; state == quorl::kStateMore && calls < 1000000; ++calls) {
      auto record = quorl::CDataRecord::newInstance();
      state = reader->onProcess(context.get(), record.get());
    }
  } catch (const quorl::Exception&) {
    // A file the reader refuses: a clean failure.
  }
  try {
    reader->onFinalize(context.get());
  } catch (const quorl::Exception&) {
  }
  return 0;
}
