/*
 * Writes a property collection or a node as a UTF-8 XML document. The text is completed in a
 * string first, so a null or unsupported object throws with the caller's buffer unchanged.
 */
#include "quorl/xml_writer_functions.h"

#include <cstring>

#include "host_form.h"
#include "quorl/exception.h"

namespace quorl {

void CXMLWriterFunctions::WriteXMLToBuffer(Array<unsigned char>& buffer, Object* object, bool) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!object) throw Exception(u"Cannot write a null object as XML");
  // Tested first, so an object that is both is written as a collection.
  if (auto* props = as<iPropertyCollection>(object)) {
    hostform::writeCollection(text, *props);
  } else if (auto* node = as<iNode>(object)) {
    hostform::writeNode(text, *node);
  } else {
    throw Exception(u"Cannot write a %s object as XML", object->getClassTag().text());
  }
  buffer.assign(text.begin(), text.end());
}

}  // namespace quorl
