// Component definition files and named maps of the host database (DefinitionFileReader): the
// input as the text of a definition file, read from memory or (first byte odd) from a file, and
// whatever definition it holds is then asked for its parameters.

#include "fuzz_support.h"
#include "quorl/definition_file.h"
#include "quorl/exception.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const bool fromFile = in.flag();
  try {
    quorl::DefinitionFile def =
        fromFile ? quorl::DefinitionFileReader::readFile(fuzzing::scratchFile(in.rest(), ".xml"))
                 : quorl::DefinitionFileReader::readText(in.rest(), "fuzz.xml");
    if (def.component) {
      quorl::Array<quorl::WString> names;
      def.component->getParameterNames(names);
      def.component->getDataParameterNames(names);
    }
  } catch (const quorl::Exception&) {
    // A file that does not parse or breaks the form: a clean failure.
  }
  return 0;
}
