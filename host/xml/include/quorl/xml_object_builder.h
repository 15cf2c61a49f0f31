#pragma once
// What turns one parsed element into a host object. The XML library has builders for property
// collections, nodes and chemistry elements; other layers register builders for their own
// element names (see CXMLReaderFunctions::RegisterObjectBuilder).

#include <functional>

#include "quorl/object.h"
#include "quorl/ptr.h"
#include "quorl/xml_element.h"

namespace quorl {

/// Makes the object for an element and everything inside it; null means the element yields no
/// object. A builder may throw a quorl::Exception for an element it cannot use.
using XMLObjectBuilder = std::function<Ptr<CountedObject>(const XMLElement&)>;

}  // namespace quorl
