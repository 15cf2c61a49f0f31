#include "model_xml.h"

#include "quorl/exception.h"
#include "quorl/xml_event_parser.h"

namespace quorl::modelxml {

const std::string* Element::attr(const char* key) const {
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : &it->second;
}

std::string Element::attrOr(const char* key, const std::string& fallback) const {
  const std::string* a = attr(key);
  return a ? *a : fallback;
}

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

namespace {

class TreeParser : public XMLEventParser {
 public:
  std::unique_ptr<Element> root;

 private:
  void onStart(const char* name, const char** attrs) override {
    auto el = std::make_unique<Element>();
    el->name = name;
    for (int i = 0; attrs[i]; i += 2) el->attrs[attrs[i]] = attrs[i + 1];
    Element* raw = el.get();
    if (open_.empty())
      root = std::move(el);
    else
      open_.back()->children.push_back(std::move(el));
    open_.push_back(raw);
  }
  void onEnd(const char*) override { open_.pop_back(); }
  void onText(std::string_view text) override {
    if (!open_.empty()) open_.back()->text.append(text);
  }

  std::vector<Element*> open_;
};

}  // namespace

std::unique_ptr<Element> parse(std::string_view xml) {
  TreeParser parser;
  parser.setDocumentName("the model section");
  try {
    parser.feed(xml.data(), xml.size(), true);
  } catch (const XMLSyntaxError& e) {
    throw Exception(u"Model section, line %lu: %s", e.line(), e.reason().c_str());
  }
  return std::move(parser.root);
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quorl::modelxml
