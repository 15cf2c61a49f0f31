// The XML reader component over a document whose bytes are the input: file mode with a repeat
// tag, hierarchy mode, or calculate mode on a byte-array property of an incoming record. The
// first bytes pick the mode, the repeat tag and the record limit.

#include "component_run.h"
#include "fuzz_support.h"
#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/exception.h"
#include "quorl/value.h"
#include "readers/xml/xml_reader.h"

namespace {

// One onProcess call as the host makes it: a failure goes to onProcessCatch.
quorl::ComponentState process(CXMLReader& reader, quorl::CContext& context, quorl::CDataRecord& record) {
  try {
    return reader.onProcess(&context, &record);
  } catch (quorl::Exception& e) {
    return reader.onProcessCatch(&context, e, &record, false);
  }
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const char* const tags[] = {nullptr, "", "rec", "molecule", "a", "PropertyCollection"};
  const char* tag = tags[in.pick(std::size(tags))];
  auto context = quorl::CContext::newInstance();
  quorl::iPropertyCollection* params = context->getParameters();
  const bool calculate = (mode & 3) == 1;
  if (tag) params->setString(quorl::W("XML Repeat Tag"), quorl::W(tag));
  if ((mode & 3) == 2)
    params->adoptValue(quorl::W("Preserve Hierarchy"), quorl::make<quorl::BooleanValue>(true));
  if (mode & 4) params->setString(quorl::W("Maximum"), quorl::W("3"));
  if (calculate) {
    params->adoptValue(quorl::W("CalculateMode"), quorl::make<quorl::BooleanValue>(true));
    params->setString(quorl::W("FromProperty"), quorl::W("xml"));
  } else {
    params->setString(quorl::W("Source"), quorl::fromUtf8(fuzzing::scratchFile(in.rest(), ".xml")));
  }
  quorl::Ptr<CXMLReader> reader = fuzzing::newComponent<CXMLReader>();
  try {
    quorl::ComponentState state = reader->onInitialize(context.get());
    if (calculate) {
      for (int i = 0; i < 2 && state == quorl::kStateMore; ++i) {
        auto record = quorl::CDataRecord::newInstance(false);
        quorl::Ptr<quorl::Value> value;
        if (i == 0)
          value = quorl::make<quorl::ByteArrayValue>(
              quorl::Array<unsigned char>(in.data(), in.data() + in.size()));
        else
          value = quorl::make<quorl::StringValue>(quorl::fromUtf8(std::string(in.rest())));
        record->getProperties()->adoptValue(quorl::W("xml"), std::move(value));
        state = process(*reader, *context, *record);
      }
    } else {
      for (int calls = 0; state == quorl::kStateMore && calls < 100000; ++calls) {
        auto record = quorl::CDataRecord::newInstance(true);
        state = process(*reader, *context, *record);
      }
    }
  } catch (const quorl::Exception&) {
    // A document the reader refuses: a clean failure.
  }
  fuzzing::finalizeQuietly(*reader, *context);
  return 0;
}
