#include "element_properties.h"

namespace quorl::xmlobjects {

namespace {
// path holds the prefix on entry and again on return; names are appended to it in place.
void addInnerElements(iPropertyCollection& props, const XMLElement& element, WString& path) {
  const std::size_t prefixLength = path.size();
  for (auto& child : element.children()) {
    path.resize(prefixLength);
    path.append(wide(child->localName()));
    const std::size_t childLength = path.size();
    for (auto& [name, value] : child->attributes()) {
      path.resize(childLength);
      path.appendAscii("/@");
      path.append(wide(name));
      addTextValue(props, path, value);
    }
    path.resize(childLength);
    const std::string_view text = child->trimmedText();
    if (child->children().empty()) {
      // A leaf's text is its value; a leaf that only carries attributes has none.
      if (!text.empty() || child->attributes().empty()) addTextValue(props, path, text);
      continue;
    }
    if (!text.empty()) addTextValue(props, path, text);
    path.push_back('/');
    addInnerElements(props, *child, path);
  }
  path.resize(prefixLength);
}
}  // namespace

void addTextValue(iPropertyCollection& props, const WString& name, std::string_view utf8) {
  Ptr<Value> v = make<StringValue>(wide(utf8));
  if (iProperty* p = props.findProperty(name))
    p->adoptValue(std::move(v));
  else
    props.adoptValue(name, std::move(v));
}

Ptr<CPropertyCollection> elementProperties(const XMLElement& element) {
  auto props = CPropertyCollection::newInstance();
  for (auto& [name, value] : element.attributes()) addTextValue(*props, wide(name), value);
  WString path;
  addInnerElements(*props, element, path);
  return props;
}

}  // namespace quorl::xmlobjects
