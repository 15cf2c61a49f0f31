#pragma once
// A small element tree: what an object builder sees of one element and everything inside it.
// Texts are UTF-8 as the parser delivers them; wide() converts for the host's strings.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl/base_string.h"

namespace quorl {

class XMLElement {
 public:
  explicit XMLElement(std::string qualifiedName = {}) : name_(std::move(qualifiedName)) {}
  XMLElement(const XMLElement&) = delete;
  XMLElement& operator=(const XMLElement&) = delete;
  /// Frees the tree below level by level, so that a deep tree needs no deep recursion.
  ~XMLElement();

  /// The name as written, prefix included ("cmlx:foo").
  const std::string& name() const noexcept { return name_; }
  /// The name without its namespace prefix.
  std::string_view localName() const noexcept;
  /// The attributes in document order, names as written; namespace declarations are left out.
  const std::vector<std::pair<std::string, std::string>>& attributes() const noexcept { return attributes_; }
  /// The attribute's value, or null when the element has none of that name.
  const std::string* attribute(std::string_view name) const noexcept;
  /// The element's own character data, every piece joined, blanks kept.
  const std::string& text() const noexcept { return text_; }
  /// The text without leading and trailing blanks.
  std::string_view trimmedText() const noexcept;
  const std::vector<std::unique_ptr<XMLElement>>& children() const noexcept { return children_; }
  /// The first child with this local name, or null.
  const XMLElement* child(std::string_view localName) const noexcept;

  void setName(std::string qualifiedName) { name_ = std::move(qualifiedName); }
  void addAttribute(std::string name, std::string value) {
    attributes_.emplace_back(std::move(name), std::move(value));
  }
  void appendText(std::string_view piece) { text_.append(piece); }
  XMLElement& addChild(std::unique_ptr<XMLElement> child);
  /// Hands over the children, leaving the element without any.
  std::vector<std::unique_ptr<XMLElement>> releaseChildren() noexcept { return std::exchange(children_, {}); }
  /// Empties the element for reuse, keeping the storage it has.
  void clear();

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
  std::vector<std::unique_ptr<XMLElement>> children_;
};

/// UTF-8 text as a host string.
inline WString wide(std::string_view utf8) { return fromUtf8(utf8); }

}  // namespace quorl
