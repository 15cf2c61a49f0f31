/*
 * Turns records, nodes, property collections and single values into JSON text appended to a
 * std::string. record writes the properties and adds the node as one more member; appendNode and
 * appendProperties work down to appendValue, which picks the form by the value's type. Texts end
 * in writeString, which escapes into raw memory: the caller sizes it for the worst case with
 * stringRoom and cuts it back to the returned end. Options decide whether a string value that
 * reads as a number or boolean goes out unquoted.
 */
#include "quorl/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorl/unit_scan.h"

namespace quorl::json {

namespace {

void appendDouble(std::string& out, double d) {
  // JSON has no number for NaN or the infinities, so they go out as quoted names.
  if (std::isnan(d)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  char buf[32];
  // to_chars gives the shortest digits that read back as the same double, whatever the locale: 0.1
  // gives 0.1 and 1.0 gives 1. That is at most 24 characters, so the buffer suffices. No
  // terminating null is written, hence the append up to r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void appendBase64(std::string& out, const Array<unsigned char>& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t i = 0;
  // Three bytes make 24 bits, taken out as four groups of six. The test adds to i because
  // subtracting from the size would wrap for an empty array.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i + 1 == bytes.size()) {
    // A single last byte fills two characters: 0x4D becomes 0x4D0000, whose top groups are 19 and
    // 16, giving TQ==.
    unsigned v = bytes[i] << 16;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two last bytes fill three characters: 0x4D 0x61 gives the groups 19, 22 and 4, so TWE=.
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  out += '"';
}

// Writes one level of brackets per dimension, with the last index running fastest. pos is shared
// by the whole recursion and walks the elements in storage order: dimensions 2 and 3 give
// [[e0,e1,e2],[e3,e4,e5]]. At least one dimension is required, which appendValue sees to.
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

// The length of the text as it would be written if it reads as a JSON number or boolean (the
// literal's bytes then in literal, which has room for n); 0 otherwise.
std::size_t inferredLiteral(const wchar* t, std::size_t n, char* literal) noexcept {
  if (n == 4 || n == 5) {
    char lower[5];
    for (std::size_t k = 0; k < n; ++k) {
      const wchar c = t[k];
      // Units beyond ASCII become 0. A plain cast would turn U+0174 into t and let a foreign word
      // pass as true.
      lower[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c < 0x80 ? c : 0);
    }
    if ((n == 4 && std::memcmp(lower, "true", 4) == 0) || (n == 5 && std::memcmp(lower, "false", 5) == 0)) {
      std::memcpy(literal, lower, n);
      return n;
    }
  }
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < n && t[i] == '-') ++i;
  // A leading zero must stand alone in JSON: 007 stops after its first 0, fails the test for the
  // end of the text and stays a string.
  if (i < n && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  if (i != n) return 0;
  // The digits are copied, not converted, so 1.50 keeps its last zero and a long number loses no
  // precision.
  for (std::size_t k = 0; k < n; ++k) literal[k] = static_cast<char>(t[k]);
  return n;
}

// Whether the eight units at p go out as they are: ASCII from the blank on, no quote or backslash.
inline bool plainEight(const wchar* p) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed compares: units from 0x8000 on count as below the blank and so as not plain.
  const __m128i ok =
      _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(v, _mm_set1_epi16(0x80)));
  const __m128i special =
      _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
  // The mask has two bits for each 16-bit unit, so 0xFFFF means that all eight passed.
  return _mm_movemask_epi8(_mm_andnot_si128(special, ok)) == 0xFFFF;
#else
  for (int k = 0; k < 8; ++k)
    if (p[k] < 0x20 || p[k] >= 0x80 || p[k] == '"' || p[k] == '\\') return false;
  return true;
#endif
}

}  // namespace

// Writes the quoted and escaped text at out and returns its end, without a terminating null. The
// room must cover the two quotes and six bytes per unit, the length of a control character's
// escape.
char* writeString(char* out, const wchar* s, std::size_t n) noexcept {
  static const char kHex[] = "0123456789abcdef";
  *out++ = '"';
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && plainEight(s + i)) {
      scan::narrowEight(out, s + i);
      out += 8;
      i += 8;
    }
    // The loop above may stop exactly at the end of the text, where s[i] must not be read.
    if (i == n) break;
    const wchar c = s[i];
    if (c >= 0x80) {
      // The characters beyond ASCII up to the next ASCII unit, as UTF-8.
      std::size_t j = i + 1;
      while (j < n && s[j] >= 0x80) ++j;
      // Both halves of a surrogate pair are above 0x80, so they reach writeUtf8 in the same run.
      out = writeUtf8(out, s + i, j - i);
      i = j;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        *out++ = '\\';
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        *out++ = '\\';
        break;
      case '\n':
        *out++ = '\\';
        *out++ = 'n';
        break;
      case '\r':
        *out++ = '\\';
        *out++ = 'r';
        break;
      case '\t':
        *out++ = '\\';
        *out++ = 't';
        break;
      case '\b':
        *out++ = '\\';
        *out++ = 'b';
        break;
      case '\f':
        *out++ = '\\';
        *out++ = 'f';
        break;
      default:
        if (c < 0x20) {
          std::memcpy(out, "\\u00", 4);
          // For 0x1F the high digit is 1 and the low one f, which completes the escape as 001f.
          out[4] = kHex[c >> 4];
          out[5] = kHex[c & 15];
          out += 6;
        } else {
          *out++ = static_cast<char>(c);
        }
    }
  }
  *out++ = '"';
  return out;
}

char* writeText(char* out, const wchar* s, std::size_t n, const Options& options) noexcept {
  if (options.inferTypes) {
    // inferredLiteral writes to out only when it succeeds, so after a miss the string starts at
    // the same place.
    if (const std::size_t literal = inferredLiteral(s, n, out)) return out + literal;
  }
  return writeString(out, s, n);
}

// Blanks and tabs at the ends do not count: an empty text and a lone period are plain, while a
// question mark is not. appendValue writes plain ones as null and keeps the text of the others.
bool isPlainMissingText(const WString& text) {
  std::size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return from == to || (to - from == 1 && text[from] == '.');
}

void appendString(std::string& out, const WString& s) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const std::size_t n = s.size();
  if (n <= kPiece) {
    const std::size_t at = out.size();
    // writeString cannot grow the string, so it is resized to the worst case first and cut to the
    // written length afterwards.
    out.resize(at + stringRoom(n));
    char* end = writeString(out.data() + at, s.data(), n);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return;
  }
  // A long text goes in pieces through a buffer of its own: room for the worst case of the whole
  // text at once would be six times its length, zero-filled by resize.
  std::unique_ptr<char[]> buffer(new char[stringRoom(kPiece + 1)]);
  // Enough for plain ASCII and the quotes; escapes and multibyte characters let append grow it
  // further.
  out.reserve(out.size() + n + 2);
  out += '"';
  for (std::size_t i = 0; i < n;) {
    // A piece has at most 65536 units, or 65537 when the surrogate test lengthens it, hence the
    // buffer's room for kPiece + 1.
    std::size_t end = std::min(n, i + kPiece);
    // A surrogate pair stays in one piece.
    if (end < n && s[end - 1] >= 0xD800 && s[end - 1] <= 0xDBFF) ++end;
    const char* written = writeString(buffer.get(), s.data() + i, end - i);
    out.append(buffer.get() + 1, static_cast<std::size_t>(written - buffer.get()) - 2);  // no quotes
    i = end;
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
        // A missing value with a reason keeps it: the text ? gives {"missing":"?"}.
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
    case kStringType: {
      const WString& text = static_cast<const StringValue*>(v)->str();
      // A text too long to be a number or a literal is written as a string, in pieces.
      if (text.size() > 4096) {
        appendString(out, text);
        return;
      }
      const std::size_t at = out.size();
      out.resize(at + stringRoom(text.size()));
      char* end = writeText(out.data() + at, text.data(), text.size(), options);
      out.resize(static_cast<std::size_t>(end - out.data()));
      return;
    }
    case kByteArrayType:
      appendBase64(out, static_cast<const ByteArrayValue*>(v)->getArray());
      return;
    case kNDimensionalArrayType: {
      auto* nd = static_cast<const NDimensionalValueArrayValue*>(v);
      // appendNd reads dims[0] at once, so an array without dimensions is settled here.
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
        // Elements of a string array stay quoted under inferTypes too, whereas a flex array hands
        // the options on to its elements.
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

// The shape follows the number of values: none gives null, one the bare value, several an array in
// their order.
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
  // A leaf gets no children member. A null child is written as null, so that the others keep their
  // positions.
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
    // The closing brace is taken off to make room for one more member. A length of 1 then means
    // that only the opening brace is left and no comma is due: {} becomes {"_node":...}, while
    // {"A":1} becomes {"A":1,"_node":...}.
    out.pop_back();
    if (out.size() > 1) out += ',';
    out += "\"_node\":";
    appendNode(out, *n, options);
    out += '}';
  }
  return out;
}

}  // namespace quorl::json
