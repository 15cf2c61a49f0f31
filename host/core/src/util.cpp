/*
 * Parses integers, ranges, lists and type names from wide text, and reads and writes named
 * parameters in a property collection. The typed getters share one path: findParameter locates the
 * property, parameterValue takes its value, and parameterBoolean or parameterInteger converts it.
 * A parameter without a value yields the caller's fallback, while a value that does not convert
 * raises BadParameterException with the parameter's name. The setters use the same lookup, so
 * reading and writing agree on which property a name means.
 */
#include "quorl/util.h"

namespace quorl::util {

// Counts the no-break space (0xA0) as blank, but no other space outside ASCII.
bool isBlank(wchar c) noexcept { return c == 9 || c == 10 || c == 13 || c == 32 || c == 0xA0; }

WString trimBlanks(const WString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  // For text of blanks only, b has reached e and the result is empty.
  return s.substr(b, e - b);
}

// Narrows the caller's range without copying; a range of blanks only ends with both pointers
// equal.
void trimBlanksInPlace(const wchar*& begin, const wchar*& end) noexcept {
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
}

// Reads an optional sign and digits after leading spaces and tabs. Without strict, "12ab" gives 12
// and leaves end at "ab"; with strict, only blanks may follow the number.
long long stringToInteger(const wchar* text, const wchar** end, bool strict) {
  const wchar* p = text ? text : reinterpret_cast<const wchar*>(u"");
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  const wchar* digits = p;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  if (p == digits) {
    // Going back to the start of text, before any skipped blanks or sign, is how callers tell "no
    // digits" from a parsed 0.
    if (end) *end = text;
    if (strict)
      throw Exception(u"'%ls' is not an integer", text ? text : reinterpret_cast<const wchar*>(u""));
    return 0;
  }
  if (strict) {
    const wchar* q = p;
    while (isBlank(*q)) ++q;
    if (*q) throw Exception(u"'%ls' is not an integer", text);
  }
  if (end) *end = p;
  return neg ? -static_cast<long long>(v) : static_cast<long long>(v);
}

long long stringToInteger(const WString& text, bool strict) {
  return stringToInteger(text.c_str(), nullptr, strict);
}

// Turns "1-3,7,9-" into starts 1, 7, 9 and ends 3, 7, -1. The arrays stay parallel, and empty
// pieces are skipped. When a piece is invalid, the ranges before it are already in the arrays as
// the exception leaves.
void stringToLongRanges(const WString& text, Array<long long>& starts, Array<long long>& ends) {
  starts.clear();
  ends.clear();
  Array<WString> pieces;
  singleStringToMultipleStrings(text, W(","), pieces, true);
  for (const WString& piece : pieces) {
    if (piece.empty()) continue;
    // The search starts at 1 so that a leading minus is a sign: "-5" is a single value, and "-5-3"
    // splits at index 2 into -5 and 3.
    std::size_t dash = piece.find('-', 1);
    const wchar* end = nullptr;
    if (dash == WString::npos) {
      long long v = stringToInteger(piece.c_str(), &end, false);
      // The first test catches a piece without digits, the second one with something left after
      // the number.
      if (end == piece.c_str() || *end)
        throw Exception(u"Invalid range '%ls' in '%ls'", piece.c_str(), text.c_str());
      starts.add(v);
      ends.add(v);
      continue;
    }
    WString a = trimBlanks(piece.substr(0, dash)), b = trimBlanks(piece.substr(dash + 1));
    long long from = stringToInteger(a.c_str(), &end, false);
    if (end == a.c_str() || *end)
      throw Exception(u"Invalid range '%ls' in '%ls'", piece.c_str(), text.c_str());
    // Stays -1 for a range without an upper end; the order check below applies only to an end that
    // is given.
    long long to = -1;
    if (!b.empty()) {
      to = stringToInteger(b.c_str(), &end, false);
      if (end == b.c_str() || *end || to < from)
        throw Exception(u"Invalid range '%ls' in '%ls'", piece.c_str(), text.c_str());
    }
    starts.add(from);
    ends.add(to);
  }
}

// An unknown or empty type name is no error and counts as a string.
int getVariableType(const WString& typeName) {
  WString t = trimBlanks(typeName);
  struct Entry {
    const char* name;
    int type;
  };
  static const Entry kTypes[] = {
      {"string", kStringType},     {"text", kStringType},     {"integer", kIntegerType},
      {"int", kIntegerType},       {"long", kIntegerType},    {"double", kDoubleType},
      {"real", kDoubleType},       {"float", kDoubleType},    {"number", kDoubleType},
      {"numeric", kDoubleType},    {"boolean", kBooleanType}, {"bool", kBooleanType},
      {"datetime", kDateTimeType}, {"date", kDateTimeType},
  };
  for (const Entry& e : kTypes)
    if (t.equalsAscii(e.name, true)) return e.type;
  return kStringType;
}

// Keeps empty pieces: "a,,b" gives three, and empty text gives one. Since out is cleared first,
// text and separator must not refer to its elements.
void singleStringToMultipleStrings(const WString& text, const WString& separator, Array<WString>& out,
                                   bool trim) {
  out.clear();
  if (separator.empty()) {
    out.add(trim ? trimBlanks(text) : text);
    return;
  }
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(separator, from);
    WString piece = text.substr(from, at == WString::npos ? WString::npos : at - from);
    out.add(trim ? trimBlanks(piece) : std::move(piece));
    if (at == WString::npos) break;
    // After a trailing separator, from equals the text's size, so the next round adds an empty
    // last piece.
    from = at + separator.size();
  }
}

void expandTextValue(const iProperty* property, const WString& separator, Array<WString>& out, bool trim) {
  out.clear();
  if (!property) return;
  Array<WString> pieces;
  for (const auto& v : property->getValues()) {
    if (!v) continue;
    WString text;
    if (!v->findString(text)) continue;
    // An array is split element by element, so its joined text is not used and an element boundary
    // always separates pieces.
    if (auto* arr = dynamic_cast<const ArrayValue*>(v.get())) {
      for (std::size_t i = 0; i < arr->getSize(); ++i) {
        singleStringToMultipleStrings(arr->getIthString(i), separator, pieces, trim);
        out.insert(out.end(), pieces.begin(), pieces.end());
      }
      continue;
    }
    singleStringToMultipleStrings(text, separator, pieces, trim);
    out.insert(out.end(), pieces.begin(), pieces.end());
  }
}

void appendOrDefine(iPropertyCollection* props, const WString& name, const WString& text) {
  if (iProperty* p = props->findProperty(name))
    p->appendString(text);
  else
    props->setString(name, text, 0);
}

// Compares unit by unit, not by locale. When one text is a prefix of the other the shorter comes
// first, so "ab" against "abc" gives -1. Case folding covers ASCII letters only.
int strcmpAdv(const WString& a, const WString& b, int flags) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    wchar x = a[i], y = b[i];
    if (flags & kStrcmpNoCase) {
      x = foldAsciiCase(x);
      y = foldAsciiCase(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An exact match wins over one that differs in case; among several of the latter, the first in
// collection order is taken.
iProperty* findParameter(iPropertyCollection* params, const WString& name) {
  if (!params) return nullptr;
  if (iProperty* exact = params->findProperty(name)) return exact;
  const std::size_t n = params->getCount();
  for (std::size_t i = 0; i < n; ++i) {
    iProperty* p = params->getPropertyAt(i);
    if (p && p->getName().equalsNoCase(name)) return p;
  }
  return nullptr;
}

const Value* parameterValue(iPropertyCollection* params, const WString& name) {
  iProperty* p = findParameter(params, name);
  return p ? p->getValue() : nullptr;
}

// Writes under the spelling already in the collection, so setting "Name" where "name" exists does
// not add a second property.
iProperty* setParameter(iPropertyCollection* params, const WString& name, const Value* value) {
  if (!params) throwNullDereference();
  const iProperty* existing = findParameter(params, name);
  return params->setValue(existing ? WString(existing->getName()) : name, value, 0);
}

iProperty* setParameterText(iPropertyCollection* params, const WString& name, const WString& text) {
  if (!params) throwNullDereference();
  const iProperty* existing = findParameter(params, name);
  return params->setString(existing ? WString(existing->getName()) : name, text, 0);
}

// A property that is present but has no value counts as absent.
bool hasParameter(iPropertyCollection* params, const WString& name) { return parameterValue(params, name); }

bool parameterBoolean(const Value& value, const WString& name) {
  try {
    return value.getBoolean();
  } catch (const Exception&) {
    throw BadParameterException(name, value.getString(), "a boolean");
  }
}

long long parameterInteger(const Value& value, const WString& name) {
  if (value.getType() != kStringType) {
    try {
      return value.getInteger();
    } catch (const Exception&) {
      throw BadParameterException(name, value.getString(), "an integer");
    }
  }
  const WString text = value.getString();
  // Read here rather than by the value, so that too many digits fail instead of wrapping.
  const WString t = trimBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t digits = i;
  unsigned long long v = 0;
  // The negative range reaches one further than the positive, so the limit on the magnitude
  // depends on the sign.
  const unsigned long long bound = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    const unsigned d = static_cast<unsigned>(t[i] - '0');
    // Tested before multiplying, so v never exceeds bound. With v at 922337203685477580 and a
    // positive sign, the digit 7 still fits, while 8 lowers the quotient to 922337203685477579 and
    // throws.
    if (v > (bound - d) / 10) throw BadParameterException(name, text, "an integer within range");
    v = v * 10 + d;
  }
  // Rejects text without digits, such as "" or "-", and text with a remainder: "12a" stops at
  // index 2 of 3.
  if (i == digits || i != t.size()) throw BadParameterException(name, text, "an integer");
  // Negating while unsigned lets the lowest value through, whose magnitude has no positive long
  // long.
  return negative ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
}

bool getBoolParam(iPropertyCollection* params, const WString& name, bool fallback) {
  const Value* v = parameterValue(params, name);
  return v ? parameterBoolean(*v, name) : fallback;
}

long long getIntParam(iPropertyCollection* params, const WString& name, long long fallback) {
  const Value* v = parameterValue(params, name);
  return v ? parameterInteger(*v, name) : fallback;
}

// Both limits are inclusive. The fallback is returned unchecked, so it may lie outside them to
// mark an absent parameter.
long long getIntParam(iPropertyCollection* params, const WString& name, long long fallback, long long minimum,
                      long long maximum) {
  const Value* v = parameterValue(params, name);
  if (!v) return fallback;
  const long long n = parameterInteger(*v, name);
  if (n < minimum || n > maximum) {
    const std::string range = "an integer from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    throw BadParameterException(name, v->getString(), range.c_str());
  }
  return n;
}

WString getStringParam(iPropertyCollection* params, const WString& name, const WString& fallback) {
  const Value* v = parameterValue(params, name);
  return v ? v->getString() : fallback;
}

// When there is no value, out keeps its former content; a true result can still come with empty
// text.
bool findStringParam(iPropertyCollection* params, const WString& name, WString& out) {
  const Value* v = parameterValue(params, name);
  if (!v) return false;
  out.clear();
  v->findString(out);  // a missing value reads as empty text
  return true;
}

}  // namespace quorl::util
