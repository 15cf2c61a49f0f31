#pragma once
// Which builder makes the object for an element: a registered builder for its name first, then
// the host's own XML forms, then chemistry elements, and otherwise a property collection.

#include <string>

#include "quorl/xml_object_builder.h"

namespace quorl::xmlobjects {

void registerBuilder(const std::string& elementName, XMLObjectBuilder builder);
void unregisterBuilder(const std::string& elementName);
Ptr<CountedObject> buildObject(const XMLElement& element);

}  // namespace quorl::xmlobjects
