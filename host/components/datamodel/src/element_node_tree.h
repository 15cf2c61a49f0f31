#pragma once
// A node tree with the shape of an element tree.

#include "quorl/node.h"
#include "quorl/xml_element.h"

namespace quorl {

Ptr<CBaseNode> elementNodeTree(const XMLElement& element);

}  // namespace quorl
