/*
 * Looks up names, attributes, text and children of an element in an XML tree, and takes the tree
 * down without recursion. Results are views and pointers into the element, so they last only while
 * it lives unchanged.
 */
#include "quorl/xml_element.h"

namespace quorl {

namespace {
bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

std::string_view XMLElement::localName() const noexcept {
  std::string_view n(name_);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Compares the full name including any prefix, whereas child() compares local names.
const std::string* XMLElement::attribute(std::string_view name) const noexcept {
  for (auto& [n, v] : attributes_)
    if (n == name) return &v;
  return nullptr;
}

std::string_view XMLElement::trimmedText() const noexcept {
  std::string_view t(text_);
  while (!t.empty() && isXmlBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isXmlBlank(t.back())) t.remove_suffix(1);
  return t;
}

const XMLElement* XMLElement::child(std::string_view localName) const noexcept {
  for (auto& c : children_)
    if (c->localName() == localName) return c.get();
  return nullptr;
}

// Descendants move to a work list, so a deeply nested tree cannot exhaust the stack.
XMLElement::~XMLElement() {
  std::vector<std::unique_ptr<XMLElement>> work = std::move(children_);
  while (!work.empty()) {
    std::unique_ptr<XMLElement> e = std::move(work.back());
    work.pop_back();
    for (auto& c : e->children_) work.push_back(std::move(c));
    // Moved-from null pointers must go, or the destructor of e would queue and dereference them.
    e->children_.clear();
  }
}

XMLElement& XMLElement::addChild(std::unique_ptr<XMLElement> child) {
  children_.push_back(std::move(child));
  return *children_.back();
}

void XMLElement::clear() {
  name_.clear();
  attributes_.clear();
  text_.clear();
  children_.clear();
}

}  // namespace quorl
