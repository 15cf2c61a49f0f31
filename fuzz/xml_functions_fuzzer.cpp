// The host XML library (CXMLReaderFunctions): the input document fed in chunks whose size the
// first byte picks, collecting the objects of a repeat tag the second byte picks; also as one
// whole buffer and as an element tree.

#include <algorithm>

#include "fuzz_support.h"
#include "quorl/exception.h"
#include "quorl/xml_element.h"
#include "quorl/xml_reader_functions.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::size_t chunks[] = {1, 2, 3, 7, 64, 1 << 20};
  const std::size_t chunk = chunks[in.pick(std::size(chunks))];
  const char* const tags[] = {"",     "rec", "molecule",    "reaction", "PropertyCollection",
                              "Node", "a",   "cml:molecule"};
  const quorl::WString tag = quorl::W(tags[in.pick(std::size(tags))]);
  const std::uint8_t mode = in.byte();
  const std::uint8_t* bytes = in.data();
  const std::size_t length = in.size();
  try {
    if (mode & 1) {
      const quorl::Array<unsigned char> whole(bytes, bytes + length);
      if (mode & 2) {
        quorl::CXMLReaderFunctions::ReadElementTreeFromBuffer(whole);
      } else {
        quorl::CXMLReaderFunctions reader;
        quorl::Ptr<quorl::CountedObject> object;
        reader.ReadXMLFromBuffer(whole, object, false, true);
      }
      return 0;
    }
    quorl::CXMLReaderFunctions reader;
    quorl::Array<quorl::Ptr<quorl::CountedObject>> objects;
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(chunk, length - at);
      const quorl::Array<unsigned char> piece(bytes + at, bytes + at + n);
      at += n;
      reader.ReadXMLFromBufferWithRepeatTag(piece, tag, objects, false, at == length);
    } while (at < length);
  } catch (const quorl::Exception&) {
    // Malformed XML: a clean failure.
  }
  return 0;
}
