/*
 * Gives lookups over a parsed element tree, and the parsing and escaping that reading and writing
 * a model section need.
 */
#include "model_xml.h"

#include "quorl/exception.h"
#include "quorl/xml_escape.h"
#include "quorl/xml_tree_parser.h"

namespace quorl::modelxml {

// The pointer refers into the element's own map and is valid as long as the element lives; null
// tells an absent attribute from an empty one.
const std::string* Element::attr(const char* key) const {
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : &it->second;
}

std::string Element::attrOr(const char* key, const std::string& fallback) const {
  const std::string* a = attr(key);
  return a ? *a : fallback;
}

// Looks at direct children only, and the tree keeps ownership of the elements returned.
std::vector<const Element*> Element::all(const char* childName) const {
  std::vector<const Element*> out;
  for (const auto& c : children)
    if (c->name == childName) out.push_back(c.get());
  return out;
}

const Element* Element::first(const char* childName) const {
  for (const auto& c : children)
    if (c->name == childName) return c.get();
  return nullptr;
}

std::unique_ptr<Element> parse(std::string_view xml) {
  XMLTreeParser<Element> parser;
  parser.setDocumentName("the model section");
  try {
    // The whole text goes in as one final chunk, so an unfinished document is reported here as a
    // syntax error.
    parser.feed(xml.data(), xml.size(), true);
  } catch (const XMLSyntaxError& e) {
    throw Exception(u"Model section, line %lu: %s", e.line(), e.reason().c_str());
  }
  return std::move(parser.root);
}

std::string escapedText(std::string_view utf8) { return xmlEscaped(utf8, XMLEscapeContext::kText); }

std::string escapedAttribute(std::string_view utf8) { return xmlEscaped(utf8, XMLEscapeContext::kAttribute); }

}  // namespace quorl::modelxml
