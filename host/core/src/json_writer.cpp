#include "quorl/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::json {

namespace {

void appendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void appendBase64(std::string& out, const Array<unsigned char>& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = bytes[i] << 16;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  out += '"';
}

void appendNd(std::string& out, const NDimensionalValueArrayValue& a, std::size_t depth, std::size_t& pos) {
  const auto& dims = a.getDimensions();
  out += '[';
  for (unsigned k = 0; k < dims[depth]; ++k) {
    if (k) out += ',';
    if (depth + 1 == dims.size())
      appendValue(out, a.elements()[pos++].get());
    else
      appendNd(out, a, depth + 1, pos);
  }
  out += ']';
}

// The text as it would be written if it reads as a JSON number or boolean; empty otherwise.
std::string inferredLiteral(const WString& w) {
  std::string t = toUtf8(w);
  std::size_t i = 0, n = t.size();
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (n == 4 || n == 5) {
    std::string lower;
    for (char c : t) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "true" || lower == "false") return lower;
  }
  if (i < n && t[i] == '-') ++i;
  if (i < n && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return {};
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return {};
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return {};
  }
  return i == n ? t : std::string();
}

// Appends UTF-8 text escaped for a JSON string.
void appendEscaped(std::string& out, std::string_view u) {
  for (unsigned char c : u) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

bool isPlainMissingText(const WString& text) {
  std::size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return from == to || (to - from == 1 && text[from] == '.');
}

void appendString(std::string& out, const WString& s) {
  // Room for a long text unescaped at once (a character takes a byte at least) and for what
  // closes its record and line: grown by doubling, the output would be copied, and held twice.
  if (s.size() > 4096) out.reserve(out.size() + s.size() + 64);
  out += '"';
  // In slices, so that a long text's UTF-8 form is not held whole beside the output; a slice
  // never ends between the two units of a surrogate pair.
  constexpr std::size_t kSliceUnits = std::size_t{1} << 16;
  for (std::size_t from = 0; from < s.size();) {
    std::size_t n = std::min(kSliceUnits, s.size() - from);
    if (from + n < s.size() && s[from + n - 1] >= 0xD800 && s[from + n - 1] <= 0xDBFF) ++n;
    appendEscaped(out, toUtf8(WString::view(s.data() + from, n)));
    from += n;
  }
  out += '"';
}

void appendValue(std::string& out, const Value* v, const Options& options) {
  if (!v) {
    out += "null";
    return;
  }
  switch (v->getType()) {
    case kMissingType: {
      const WString& text = static_cast<const MissingValue*>(v)->getMissingString();
      if (isPlainMissingText(text)) {
        out += "null";
      } else {
        out += "{\"missing\":";
        appendString(out, text);
        out += '}';
      }
      return;
    }
    case kNullType:
      out += "null";
      return;
    case kBooleanType:
      out += v->getBoolean() ? "true" : "false";
      return;
    case kIntegerType:
      out += std::to_string(v->getInteger());
      return;
    case kDoubleType:
      appendDouble(out, v->getDouble());
      return;
    case kDateTimeType:
      appendString(out, static_cast<const DateTimeValue*>(v)->toIso());
      return;
    case kStringType:
      if (options.inferTypes) {
        std::string literal = inferredLiteral(static_cast<const StringValue*>(v)->str());
        if (!literal.empty()) {
          out += literal;
          return;
        }
      }
      appendString(out, static_cast<const StringValue*>(v)->str());
      return;
    case kByteArrayType:
      appendBase64(out, static_cast<const ByteArrayValue*>(v)->getArray());
      return;
    case kNDimensionalArrayType: {
      auto* nd = static_cast<const NDimensionalValueArrayValue*>(v);
      if (nd->getDimensions().empty()) {
        out += "[]";
        return;
      }
      std::size_t pos = 0;
      appendNd(out, *nd, 0, pos);
      return;
    }
    case kStringArrayType: {
      out += '[';
      const auto& a = static_cast<const StringArrayValue*>(v)->getArray();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        appendString(out, a[i]);
      }
      out += ']';
      return;
    }
    case kIntegerArrayType: {
      out += '[';
      const auto& a = static_cast<const IntegerArrayValue*>(v)->getArray();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(a[i]);
      }
      out += ']';
      return;
    }
    case kDoubleArrayType: {
      out += '[';
      const auto& a = static_cast<const DoubleArrayValue*>(v)->getArray();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        appendDouble(out, a[i]);
      }
      out += ']';
      return;
    }
    case kFlexArrayType: {
      out += '[';
      const auto& a = static_cast<const FlexArrayValue*>(v)->getArray();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        appendValue(out, a[i].get(), options);
      }
      out += ']';
      return;
    }
    default:
      appendString(out, v->getString());
  }
}

void appendProperties(std::string& out, const iPropertyCollection& props, const Options& options) {
  out += '{';
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    iProperty* p = props.getPropertyAt(i);
    if (i) out += ',';
    appendString(out, p->getName());
    out += ':';
    if (p->getValueCount() == 1) {
      appendValue(out, p->getValue(), options);
    } else if (p->getValueCount() == 0) {
      out += "null";
    } else {
      out += '[';
      for (std::size_t k = 0; k < p->getValueCount(); ++k) {
        if (k) out += ',';
        appendValue(out, p->getValueAt(k), options);
      }
      out += ']';
    }
  }
  out += '}';
}

void appendNode(std::string& out, iNode& node, const Options& options) {
  out += "{\"type\":";
  appendString(out, node.getNodeType());
  out += ",\"properties\":";
  appendProperties(out, *node.getNodeProperties(), options);
  if (node.getChildCount()) {
    out += ",\"children\":[";
    for (std::size_t i = 0; i < node.getChildCount(); ++i) {
      if (i) out += ',';
      if (iNode* c = node.getChild(i))
        appendNode(out, *c, options);
      else
        out += "null";
    }
    out += ']';
  }
  out += '}';
}

std::string record(iDataRecord& rec, const Options& options) {
  std::string out;
  appendProperties(out, *rec.getProperties(), options);
  if (iNode* n = rec.getNode()) {
    out.pop_back();
    if (out.size() > 1) out += ',';
    out += "\"_node\":";
    appendNode(out, *n, options);
    out += '}';
  }
  return out;
}

}  // namespace quorl::json
