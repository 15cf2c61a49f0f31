#include "readers/delimited/dialect_splitter.h"

#include <type_traits>

#include "quorl/exception.h"
#include "quorl/util.h"

namespace delimited {

namespace {

template <class Unit>
inline wchar unitValue(Unit c) noexcept {
  return static_cast<wchar>(static_cast<std::make_unsigned_t<Unit>>(c));
}

// The length of the delimiter starting at text[i], or 0.
template <class Unit>
inline std::size_t delimiterLengthAt(const Unit* text, std::size_t i, std::size_t length,
                                     const SplitRules& rules) noexcept {
  if (unitValue(text[i]) != rules.delimiter) return 0;
  if (!rules.longDelimiter) return 1;
  const WString& d = *rules.longDelimiter;
  if (length - i < d.length()) return 0;
  for (std::size_t k = 1; k < d.length(); ++k)
    if (unitValue(text[i + k]) != d[k]) return 0;
  return d.length();
}

// The scan of the reading of logical lines, from left to right as the splitter cuts values.
template <class Unit>
bool quoteLeftOpenDialect(const Unit* text, std::size_t length, const SplitRules& rules, bool inQuote) {
  const wchar quote = rules.quote;
  const wchar escape = rules.escape;
  bool atFieldStart = true;
  std::size_t i = 0;
  while (i < length) {
    const wchar c = unitValue(text[i]);
    if (inQuote) {
      if (escape && c == escape) {
        i += 2;  // an escape ending the line escapes its line break
        continue;
      }
      if (c == quote) {
        if (i + 1 < length && unitValue(text[i + 1]) == quote) {
          i += 2;
          continue;
        }
        inQuote = false;
        atFieldStart = false;
      }
      ++i;
      continue;
    }
    if (const std::size_t d = delimiterLengthAt(text, i, length, rules)) {
      atFieldStart = true;
      i += d;
      continue;
    }
    if (escape && c == escape) {
      atFieldStart = false;
      i += 2;
      continue;
    }
    if (quote && c == quote && atFieldStart) inQuote = true;
    atFieldStart = false;
    ++i;
  }
  return inQuote;
}

}  // namespace

// Without a quote no line continues; with one delimiter character and no escape the scan jumps
// from quote to quote.
bool quoteLeftOpen(const wchar* text, std::size_t length, const SplitRules& rules, bool inQuote) {
  if (!rules.quote) return false;
  if (!rules.escape && !rules.longDelimiter)
    return quoteLeftOpen(text, length, rules.delimiter, rules.quote, inQuote);
  return quoteLeftOpenDialect(text, length, rules, inQuote);
}

bool quoteLeftOpen(const char* bytes, std::size_t length, const SplitRules& rules, bool inQuote) {
  if (!rules.quote) return false;
  if (!rules.escape && !rules.longDelimiter)
    return quoteLeftOpen(bytes, length, static_cast<char>(rules.delimiter), static_cast<char>(rules.quote),
                         inQuote);
  return quoteLeftOpenDialect(bytes, length, rules, inQuote);
}

void splitDialect(wchar* buffer, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                  const wchar* asRead, quorl::Array<LineValue>& values) {
  values.clear();
  if (!buffer || length == 0) return;
  const wchar quote = rules.quote;
  const wchar escape = rules.escape;
  std::size_t pos = 0;
  bool more = true;
  while (more) {
    if (rules.spaceDelimited)
      while (pos < length && buffer[pos] == ' ') ++pos;
    wchar* const value = buffer + pos;
    wchar* out = value;  // escapes and doubled quotes shrink the value in place
    bool quoted = false;
    if (quote && pos < length && buffer[pos] == quote) {
      quoted = true;
      ++pos;
      for (;;) {
        if (pos >= length)
          throw quorl::Exception(u"Found quoted value with no closing quote in line %u: [%ls]", lineNumber,
                                 WString(asRead, length).c_str());
        const wchar c = buffer[pos];
        if (escape && c == escape && pos + 1 < length) {
          *out++ = buffer[pos + 1];
          pos += 2;
          continue;
        }
        if (c == quote) {
          if (pos + 1 < length && buffer[pos + 1] == quote) {
            *out++ = quote;
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        *out++ = c;
        ++pos;
      }
    }
    // Up to the delimiter (after a closing quote, what stands there belongs to the value).
    more = false;
    while (pos < length) {
      if (const std::size_t d = delimiterLengthAt(buffer, pos, length, rules)) {
        pos += d;
        more = true;
        break;
      }
      const wchar c = buffer[pos];
      if (escape && c == escape && pos + 1 < length) {
        *out++ = buffer[pos + 1];
        pos += 2;
        continue;
      }
      *out++ = c;
      ++pos;
    }
    const wchar* begin = value;
    const wchar* valueEnd = out;
    if (!quoted && rules.trimWhitespace) quorl::util::trimBlanksInPlace(begin, valueEnd);
    // The end of the value's text: at the delimiter, a unit already read, or buffer[length].
    *const_cast<wchar*>(valueEnd) = 0;
    const std::size_t n = static_cast<std::size_t>(valueEnd - begin);
    if (rules.undefinedGiven && rules.undefinedString &&
        WString::view(begin, n) == WString::view(*rules.undefinedString))
      values.push_back(LineValue{nullptr, 0});
    else
      values.push_back(LineValue{begin, n});
  }
}

}  // namespace delimited
