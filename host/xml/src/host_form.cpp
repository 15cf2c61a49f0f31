/*
 * Turns property collections, nodes and their values into XML text and builds them again from
 * parsed elements. The two directions mirror each other: writeNode goes through writeCollection to
 * writeValue, and readNode through readCollection to readValue, with nodes and nested arrays
 * handled by recursion. What ties them together is the type attribute, so a name given by typeName
 * has to match a comparison in readValue. Writers append to the caller's string, while readers
 * throw an Exception on a value they cannot parse. No state is kept between calls.
 */
#include "host_form.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "quorl/xml_escape.h"

namespace quorl::hostform {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Writes two digits per byte, high half first, so byte 0x1f gives "1f". The readers depend on this
// fixed width to split the text into pairs.
void hexInto(std::string& out, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 15];
  }
}

std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// An element holding text, switching to hex when XML cannot carry the text.
void textElement(std::string& out, std::string_view tagAndAttributes, std::string_view tag,
                 const WString& text) {
  // The opening tag takes tagAndAttributes and the closing tag takes tag alone. Hex covers the
  // UTF-8 bytes, not the wide characters: an "a" followed by the control character 1 becomes 6101,
  // which decodedText turns back.
  const std::string utf8 = toUtf8(text);
  out += '<';
  out += tagAndAttributes;
  if (!xmlCanCarry(utf8)) {
    out += " encoding=\"hex\">";
    hexInto(out, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
  } else {
    out += '>';
    appendXMLEscaped(out, utf8, XMLEscapeContext::kText);
  }
  out += "</";
  out += tag;
  out += '>';
}

// An unlisted type is named "String", in line with the default branch of writeValue, which writes
// such a value by its string form.
const char* typeName(int type) {
  switch (type) {
    case kMissingType:
      return "Missing";
    case kNullType:
      return "Null";
    case kBooleanType:
      return "Boolean";
    case kIntegerType:
      return "Integer";
    case kDoubleType:
      return "Double";
    case kDateTimeType:
      return "DateTime";
    case kStringType:
      return "String";
    case kStringArrayType:
      return "StringArray";
    case kIntegerArrayType:
      return "IntegerArray";
    case kDoubleArrayType:
      return "DoubleArray";
    case kByteArrayType:
      return "ByteArray";
    case kFlexArrayType:
      return "FlexArray";
    case kNDimensionalArrayType:
      return "NDimensionalArray";
    default:
      return "String";
  }
}

// Appends "<Value type=\"T\"" (left open for further attributes).
void openValue(std::string& out, const char* type) {
  out += "<Value type=\"";
  out += type;
  out += '"';
}

// The content goes in without escaping, so it must hold no markup characters; the text of a double
// meets that.
void closedValue(std::string& out, const char* type, std::string_view content) {
  openValue(out, type);
  out += '>';
  out += content;
  out += "</Value>";
}

// A null pointer is written like a NullValue and therefore comes back as a NullValue object. The
// casts below rely on getType naming the concrete class of the value.
void writeValue(std::string& out, const Value* v) {
  if (!v) {
    out += "<Value type=\"Null\"/>";
    return;
  }
  const char* type = typeName(v->getType());
  // There is no leading '<' here because textElement puts it in front.
  const std::string open = std::string("Value type=\"") + type + '"';
  switch (v->getType()) {
    case kNullType:
      openValue(out, type);
      out += "/>";
      return;
    case kStringType:
    case kMissingType:
    case kBooleanType:
    case kIntegerType:
      textElement(out, open, "Value", v->getString());
      return;
    case kDoubleType:
      closedValue(out, type, doubleText(v->getDouble()));
      return;
    case kDateTimeType: {
      auto& dt = static_cast<const DateTimeValue&>(*v);
      openValue(out, type);
      // The format attribute is left out when empty, and readValue then leaves the format of the
      // new value unset.
      if (!dt.getDateTimeFormat().empty()) {
        out += " format=\"";
        appendXMLEscaped(out, toUtf8(dt.getDateTimeFormat()), XMLEscapeContext::kAttribute);
        out += '"';
      }
      out += '>';
      out += doubleText(dt.seconds());
      out += "</Value>";
      return;
    }
    case kByteArrayType: {
      auto& a = static_cast<const ByteArrayValue&>(*v).getArray();
      openValue(out, type);
      out += '>';
      hexInto(out, a.data(), a.size());
      out += "</Value>";
      return;
    }
    case kStringArrayType:
      openValue(out, type);
      out += '>';
      // Each item picks its own encoding, so one string with a control character does not force
      // its neighbours into hex.
      for (auto& s : static_cast<const StringArrayValue&>(*v).getArray()) textElement(out, "Item", "Item", s);
      out += "</Value>";
      return;
    case kIntegerArrayType:
      openValue(out, type);
      out += '>';
      for (long long i : static_cast<const IntegerArrayValue&>(*v).getArray()) {
        out += "<Item>";
        out += std::to_string(i);
        out += "</Item>";
      }
      out += "</Value>";
      return;
    case kDoubleArrayType:
      openValue(out, type);
      out += '>';
      for (double d : static_cast<const DoubleArrayValue&>(*v).getArray()) {
        out += "<Item>";
        out += doubleText(d);
        out += "</Item>";
      }
      out += "</Value>";
      return;
    case kFlexArrayType:
      openValue(out, type);
      out += '>';
      // A null entry still produces a Null element, which keeps the entries after it at their
      // positions.
      for (auto& e : static_cast<const FlexArrayValue&>(*v).getArray()) writeValue(out, e.get());
      out += "</Value>";
      return;
    case kNDimensionalArrayType: {
      auto& nd = static_cast<const NDimensionalValueArrayValue&>(*v);
      openValue(out, type);
      out += " dimensions=\"";
      // The sizes are separated by single spaces, such as "2 3", which the strtoul loop in
      // readValue takes apart.
      for (std::size_t k = 0; k < nd.getDimensions().size(); ++k) {
        if (k) out += ' ';
        out += std::to_string(nd.getDimensions()[k]);
      }
      out += "\">";
      // An empty slot becomes Unset rather than a Null value, so it stays distinct from a stored
      // NullValue. It must still be written, because the reader compares the number of child
      // elements with the size of the array.
      for (auto& e : nd.elements()) {
        if (e)
          writeValue(out, e.get());
        else
          out += "<Unset/>";
      }
      out += "</Value>";
      return;
    }
    default:
      // Reading this back gives a StringValue with the same text, not a value of the original
      // type.
      textElement(out, "Value type=\"String\"", "Value", v->getString());
  }
}

// Quotes at most 60 bytes of the element's text, so that a huge value does not swell the message.
// As it never returns, callers need no fallback result after it.
[[noreturn]] void badValue(const XMLElement& e, std::string_view what) {
  throw Exception(u"Cannot read %s from the <%s> element holding '%s'", std::string(what).c_str(),
                  e.name().c_str(), std::string(e.trimmedText().substr(0, 60)).c_str());
}

// Plain text is returned with its surrounding blanks, since they may belong to the string. Hex
// text is trimmed first, so line breaks around the digits do no harm, but an odd digit count is
// refused.
std::string decodedText(const XMLElement& e) {
  const std::string* encoding = e.attribute("encoding");
  if (!encoding || *encoding != "hex") return e.text();
  std::string_view hex = e.trimmedText();
  if (hex.size() % 2) badValue(e, "hex text");
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte = 0;
    auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
    // from_chars stops at the first character that is no hex digit, so a pair like "4g" ends one
    // character early and is caught by this comparison.
    if (r.ptr != hex.data() + i + 2) badValue(e, "hex text");
    out += static_cast<char>(byte);
  }
  return out;
}

long long integerOf(const XMLElement& e) {
  std::string_view t = e.trimmedText();
  long long v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // All three tests count: empty text, a number outside the range of long long, and leftover
  // characters as in "12a" or "1.5".
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) badValue(e, "an integer");
  return v;
}

double doubleOf(const XMLElement& e) {
  // strtod needs a terminating zero, which the view from trimmedText does not provide, hence the
  // copy.
  const std::string t(e.trimmedText());
  if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (t == "Infinity") return std::numeric_limits<double>::infinity();
  if (t == "-Infinity") return -std::numeric_limits<double>::infinity();
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size()) badValue(e, "a number");
  return v;
}

// Dispatches on the type attribute, and an element without one is read as a String. Names are
// compared exactly, and an unknown one ends in the exception at the bottom.
Ptr<Value> readValue(const XMLElement& e) {
  const std::string* typeAttribute = e.attribute("type");
  const std::string_view type = typeAttribute ? std::string_view(*typeAttribute) : std::string_view("String");
  if (type == "String") return make<StringValue>(wide(decodedText(e)));
  if (type == "Integer") return make<IntegerValue>(integerOf(e));
  if (type == "Double") return make<DoubleValue>(doubleOf(e));
  if (type == "Boolean") {
    const std::string_view t = e.trimmedText();
    if (t == "true" || t == "1") return make<BooleanValue>(true);
    if (t == "false" || t == "0") return make<BooleanValue>(false);
    badValue(e, "a boolean");
  }
  if (type == "DateTime") {
    auto dt = make<DateTimeValue>();
    dt->setSeconds(doubleOf(e));
    if (const std::string* f = e.attribute("format")) dt->setDateTimeFormat(wide(*f));
    return dt;
  }
  if (type == "Missing") return make<MissingValue>(wide(decodedText(e)));
  if (type == "Null") return make<NullValue>();
  if (type == "ByteArray") {
    auto a = make<ByteArrayValue>();
    std::string_view hex = e.trimmedText();
    if (hex.size() % 2) badValue(e, "hex bytes");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      unsigned byte = 0;
      auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
      if (r.ptr != hex.data() + i + 2) badValue(e, "hex bytes");
      a->getArray().add(static_cast<unsigned char>(byte));
    }
    return a;
  }
  if (type == "StringArray") {
    auto a = make<StringArrayValue>();
    // Children are taken in document order, and each one counts as an item whatever its name.
    for (auto& item : e.children()) a->getArray().add(wide(decodedText(*item)));
    return a;
  }
  if (type == "IntegerArray") {
    auto a = make<IntegerArrayValue>();
    for (auto& item : e.children()) a->getArray().add(integerOf(*item));
    return a;
  }
  if (type == "DoubleArray") {
    auto a = make<DoubleArrayValue>();
    for (auto& item : e.children()) a->getArray().add(doubleOf(*item));
    return a;
  }
  if (type == "FlexArray") {
    auto a = make<FlexArrayValue>();
    for (auto& item : e.children()) a->getArray().add(readValue(*item));
    return a;
  }
  if (type == "NDimensionalArray") {
    auto a = make<NDimensionalValueArrayValue>();
    Array<unsigned> dims;
    if (const std::string* d = e.attribute("dimensions")) {
      const char* p = d->c_str();
      while (*p) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 10);
        // No digits were found, as with trailing blanks, so the loop must stop here or it would
        // never advance. For "2 3" the first pass yields 2 and leaves p at the blank, which
        // strtoul skips on the second pass.
        if (end == p) break;
        dims.add(static_cast<unsigned>(n));
        p = end;
      }
    }
    a->setDimensions(dims);
    // Has to come before the loop, which assumes one child per slot: dimensions "2 3" call for six
    // children, Unset ones included.
    if (e.children().size() != a->getSize()) badValue(e, "an array of the stated dimensions");
    Array<int> index(dims.size(), 0);
    for (auto& item : e.children()) {
      // An Unset child stores nothing, but the index below still moves on, so later elements land
      // in their own slots.
      if (item->localName() != "Unset") a->setElement(index, readValue(*item).get());
      // Works like an odometer. With dimensions 2 and 3 the index runs 0,0 then 0,1 then 0,2; the
      // next step brings the last place to 3, resets it to 0 and carries into the first, giving
      // 1,0. After the final element it wraps to all zeros, which is no longer used.
      for (std::size_t k = dims.size(); k-- > 0;) {  // row-major: the last index runs fastest
        if (static_cast<unsigned>(++index[k]) < dims[k]) break;
        index[k] = 0;
      }
    }
    return a;
  }
  throw Exception(u"Unknown value type '%s' in the host XML form", std::string(type).c_str());
}

}  // namespace

// Elements other than Property, and children of a Property other than Value, are skipped without
// an error; a Property without a name is an error.
Ptr<CPropertyCollection> readCollection(const XMLElement& element) {
  auto props = CPropertyCollection::newInstance();
  for (auto& child : element.children()) {
    if (child->localName() != "Property") continue;
    const std::string* name = child->attribute("name");
    if (!name) throw Exception(u"A <Property> element of the host XML form has no name");
    // Defined before any value is read, so a property without values still exists in the result.
    iProperty* p = props->defineEmpty(wide(*name));
    for (auto& v : child->children())
      if (v->localName() == "Value") p->adoptValue(readValue(*v));
  }
  return props;
}

// A missing type attribute gives the node an empty type. Child nodes are added in document order,
// and elements of other names are ignored.
Ptr<CBaseNode> readNode(const XMLElement& element) {
  const std::string* type = element.attribute("type");
  auto node = CBaseNode::newInstance(type ? wide(*type) : WString());
  for (auto& child : element.children()) {
    if (child->localName() == kCollectionElement)
      node->getNodeProperties()->merge(*readCollection(*child), true);
    else if (child->localName() == kNodeElement)
      node->addChild(readNode(*child));
  }
  return node;
}

void writeCollection(std::string& out, const iPropertyCollection& props) {
  out += "<PropertyCollection>\n";
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    const iProperty* p = props.getPropertyAt(i);
    out += "<Property name=\"";
    appendXMLEscaped(out, toUtf8(p->getName()), XMLEscapeContext::kAttribute);
    // A property without values is written as an empty element instead of being dropped, which
    // readCollection restores through defineEmpty.
    if (p->getValueCount() == 0) {
      out += "\"/>\n";
      continue;
    }
    out += "\">";
    for (auto& v : p->getValues()) writeValue(out, v.get());
    out += "</Property>\n";
  }
  out += "</PropertyCollection>\n";
}

void writeNode(std::string& out, const iNode& node) {
  out += "<Node type=\"";
  appendXMLEscaped(out, toUtf8(node.getNodeType()), XMLEscapeContext::kAttribute);
  out += "\">\n";
  // The cast is there only to call getNodeProperties through a const node; writeCollection takes
  // the collection as const.
  writeCollection(out, *const_cast<iNode&>(node).getNodeProperties());
  for (std::size_t i = 0; i < node.getChildCount(); ++i) writeNode(out, *node.getChild(i));
  out += "</Node>\n";
}

}  // namespace quorl::hostform
