#include "model_xml.h"

#include <expat.h>

#include "quorl/exception.h"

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

struct State {
  std::unique_ptr<Element> root;
  std::vector<Element*> open;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<State*>(data);
  auto el = std::make_unique<Element>();
  el->name = name;
  for (int i = 0; attrs[i]; i += 2) el->attrs[attrs[i]] = attrs[i + 1];
  Element* raw = el.get();
  if (st->open.empty())
    st->root = std::move(el);
  else
    st->open.back()->children.push_back(std::move(el));
  st->open.push_back(raw);
}

void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); }

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* st = static_cast<State*>(data);
  if (!st->open.empty()) st->open.back()->text.append(s, static_cast<std::size_t>(len));
}

}  // namespace

std::unique_ptr<Element> parse(std::string_view xml) {
  State st;
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) throw std::bad_alloc();
  XML_SetUserData(p, &st);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    std::string what = XML_ErrorString(XML_GetErrorCode(p));
    unsigned long line = XML_GetCurrentLineNumber(p);
    XML_ParserFree(p);
    throw Exception(u"Model section, line %lu: %s", line, what.c_str());
  }
  XML_ParserFree(p);
  return std::move(st.root);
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
