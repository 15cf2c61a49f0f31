/*
 * Turns an XML element into a node of the same name, keeping attributes and trimmed text as
 * properties, and recurses for the child elements.
 */
#include "element_node_tree.h"

namespace quorl {

Ptr<CBaseNode> elementNodeTree(const XMLElement& element) {
  auto node = CBaseNode::newInstance(wide(element.name()));
  iPropertyCollection* props = node->getNodeProperties();
  for (auto& [name, value] : element.attributes()) props->setString(wide(name), wide(value));
  const std::string_view text = element.trimmedText();
  // Blank text adds no property, so an element with only whitespace has no "#text".
  if (!text.empty()) props->setString(W("#text"), wide(text));
  for (auto& child : element.children()) node->addChild(elementNodeTree(*child));
  return node;
}

}  // namespace quorl
