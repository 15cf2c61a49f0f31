#pragma once
// Writing host objects as XML in the host's own form, which CXMLReaderFunctions reads back into
// equal objects: property collections (every value typed, several values per property kept)
// and nodes (type, properties and child nodes).

#include "quorl/array.h"
#include "quorl/object.h"

namespace quorl {

class CXMLWriterFunctions {
 public:
  CXMLWriterFunctions() = default;
  CXMLWriterFunctions(const CXMLWriterFunctions&) = delete;
  CXMLWriterFunctions& operator=(const CXMLWriterFunctions&) = delete;
  virtual ~CXMLWriterFunctions() = default;

  /// Replaces the buffer's content by the object's XML text (UTF-8, with a declaration). An
  /// object that is neither a property collection nor a node throws a quorl::Exception.
  void WriteXMLToBuffer(Array<unsigned char>& buffer, Object* object, bool flag);
};

}  // namespace quorl
