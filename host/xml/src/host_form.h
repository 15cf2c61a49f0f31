#pragma once
// The host's own XML form of property collections and nodes, written by WriteXMLToBuffer and
// read back into equal objects:
//
//   <PropertyCollection>
//   <Property name="n"><Value type="Integer">5</Value><Value type="String">five</Value></Property>
//   </PropertyCollection>
//   <Node type="..."><PropertyCollection>...</PropertyCollection><Node>...</Node></Node>

#include <string>
#include <string_view>

#include "quorl/node.h"
#include "quorl/xml_element.h"

namespace quorl::hostform {

inline constexpr std::string_view kCollectionElement = "PropertyCollection";
inline constexpr std::string_view kNodeElement = "Node";

Ptr<CPropertyCollection> readCollection(const XMLElement& element);
Ptr<CBaseNode> readNode(const XMLElement& element);

void writeCollection(std::string& out, const iPropertyCollection& props);
void writeNode(std::string& out, const iNode& node);

}  // namespace quorl::hostform
