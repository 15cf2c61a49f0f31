#pragma once
// A small element tree for the model section: parsing it from text and writing it back.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::modelxml {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;

  const std::string* attr(const char* key) const;
  std::string attrOr(const char* key, const std::string& fallback) const;
  /// The children of that name, in document order.
  std::vector<const Element*> all(const char* childName) const;
  const Element* first(const char* childName) const;
};

/// Parses one XML document (a single root element); throws a quorl::Exception with the parser's
/// message and line.
std::unique_ptr<Element> parse(std::string_view xml);

/// Text escaped for element content and for a double-quoted attribute value (see
/// quorl/xml_escape.h for what each replaces).
std::string escapedText(std::string_view utf8);
std::string escapedAttribute(std::string_view utf8);

}  // namespace quorl::modelxml
