#pragma once
// The property collection of an ordinary element: its attributes under their names, and the
// texts and attributes of the elements inside it under path names ("address/city",
// "address/@kind"). A name that occurs again gives the property a further value.

#include "quorl/property.h"
#include "quorl/xml_element.h"

namespace quorl::xmlobjects {

Ptr<CPropertyCollection> elementProperties(const XMLElement& element);

/// Adds text as a value of the property, defining the property when absent.
void addTextValue(iPropertyCollection& props, const WString& name, std::string_view utf8);

}  // namespace quorl::xmlobjects
