#include "readers/delimited/line_splitter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quorl/exception.h"
#include "quorl/unit_scan.h"
#include "quorl/util.h"
#include "readers/delimited/dialect_splitter.h"

namespace delimited {

namespace {

// The first unit equal to c in [p, end), or end; eight units at a time.
inline const wchar* findUnit(const wchar* p, const wchar* end, wchar c) {
  return quorl::scan::findUnit(p, end, c);
}

inline wchar* findUnit(wchar* p, wchar* end, wchar c) {
  return const_cast<wchar*>(findUnit(static_cast<const wchar*>(p), static_cast<const wchar*>(end), c));
}

}  // namespace

namespace {

inline const char* findUnit(const char* p, const char* end, char c) {
  const auto* q = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
  return q ? q : end;
}

// quoteLeftOpen on UTF-16 units or UTF-8 bytes: a quote or an ASCII delimiter is one byte in
// UTF-8 and no byte of another character equals them, so the two scans agree.
template <class Unit>
bool quoteLeftOpenIn(const Unit* text, std::size_t length, Unit delimiter, Unit quote, bool inQuote) {
  if (delimiter == quote) {
    // Every quote is a delimiter then: only an open quote carried in can close.
    bool atFieldStart = true;
    for (std::size_t i = 0; i < length; ++i) {
      Unit c = text[i];
      if (inQuote) {
        if (c == quote) {
          if (i + 1 < length && text[i + 1] == quote)
            ++i;
          else
            inQuote = false;
        }
        atFieldStart = false;
      } else if (c == delimiter) {
        atFieldStart = true;
      } else if (c == quote && atFieldStart) {
        inQuote = true;
      } else {
        atFieldStart = false;
      }
    }
    return inQuote;
  }
  // Only quotes change the state, so the scan jumps from quote to quote. Outside a quote, a
  // quote opens one when it starts a field: at the start of the text or after a delimiter.
  const Unit* const end = text + length;
  const Unit* p = text;
  for (;;) {
    const Unit* q = findUnit(p, end, quote);
    if (q == end) return inQuote;
    if (inQuote) {
      if (q + 1 < end && q[1] == quote) {
        p = q + 2;
        continue;
      }
      inQuote = false;
    } else if (q == text || q[-1] == delimiter) {
      inQuote = true;
    }
    p = q + 1;
  }
}

}  // namespace

bool quoteLeftOpen(const wchar* text, std::size_t length, wchar delimiter, bool inQuote) {
  return quoteLeftOpenIn(text, length, delimiter, wchar('"'), inQuote);
}

bool quoteLeftOpen(const char* bytes, std::size_t length, char delimiter, bool inQuote) {
  return quoteLeftOpenIn(bytes, length, delimiter, '"', inQuote);
}

bool quoteLeftOpen(const wchar* text, std::size_t length, wchar delimiter, wchar quote, bool inQuote) {
  return quoteLeftOpenIn(text, length, delimiter, quote, inQuote);
}

bool quoteLeftOpen(const char* bytes, std::size_t length, char delimiter, char quote, bool inQuote) {
  return quoteLeftOpenIn(bytes, length, delimiter, quote, inQuote);
}

namespace {

std::size_t withoutLineFeed(const wchar* line, unsigned length) {
  return length > 0 && line[length - 1] == '\n' ? length - 1 : length;
}

}  // namespace

template <class OpenTest>
const wchar* LogicalLineReader::readWith(PhysicalLines& lines, unsigned& lineNumber, std::size_t& length,
                                         OpenTest quoteOpen) {
  ++lineNumber;
  if (lines.atMemberEnd()) return nullptr;
  unsigned physical = 0;
  const wchar* line = lines.nextLine(physical);
  if (!line) return nullptr;
  length = withoutLineFeed(line, physical);
  if (!quoteOpen(line, length, false)) return line;

  // A quoted value runs on: join the following lines until it closes or the source ends.
  joined_.clear();
  joined_.append(line, length);
  bool open = true;
  while (open && !lines.atMemberEnd()) {
    const wchar* next = lines.nextLine(physical);
    if (!next) break;
    std::size_t nextLength = withoutLineFeed(next, physical);
    if (joined_.length() + 1 + nextLength > maxLength_)
      throw quorl::Exception(
          u"The quoted value that opens in line %u runs on for more than the maximum value size of %llu "
          u"characters",
          lineNumber, static_cast<unsigned long long>(maxLength_));
    joined_.push_back('\n');
    joined_.append(next, nextLength);
    open = quoteOpen(next, nextLength, true);
  }
  length = joined_.length();
  return joined_.c_str();
}

const wchar* LogicalLineReader::read(PhysicalLines& lines, wchar delimiter, unsigned& lineNumber,
                                     std::size_t& length) {
  return readWith(lines, lineNumber, length, [delimiter](const wchar* text, std::size_t n, bool inQuote) {
    return quoteLeftOpen(text, n, delimiter, inQuote);
  });
}

const wchar* LogicalLineReader::read(PhysicalLines& lines, const SplitRules& rules, unsigned& lineNumber,
                                     std::size_t& length) {
  if (rules.plainDialect()) return read(lines, rules.delimiter, lineNumber, length);
  return readWith(lines, lineNumber, length, [&rules](const wchar* text, std::size_t n, bool inQuote) {
    return quoteLeftOpen(text, n, rules, inQuote);
  });
}

void LogicalLineReader::release() { WString().str().swap(joined_.str()); }

void LineSplitter::split(wchar* buffer, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                         const wchar* asRead, quorl::Array<LineValue>& values) const {
  values.clear();
  if (!buffer || length == 0) return;
  const wchar delimiter = rules.delimiter;
  wchar* const end = buffer + length;
  wchar* start = buffer;
  while (start) {
    if (rules.spaceDelimited)
      while (start < end && *start == ' ') ++start;
    wchar* value;
    wchar* valueEnd;
    wchar* next;
    if (start < end && *start == '"') {
      value = start + 1;
      wchar* q = value;
      bool doubled = false;
      for (;;) {
        q = findUnit(q, end, '"');
        if (q >= end)
          throw quorl::Exception(u"Found quoted value with no closing quote in line %u: [%ls]", lineNumber,
                                 WString(asRead, length).c_str());
        if (*q == '"') {
          if (q + 1 < end && q[1] == '"') {
            doubled = true;
            q += 2;
            continue;
          }
          break;
        }
      }
      valueEnd = q;
      // Text between the closing quote and the delimiter belongs to the value.
      wchar* rest = q + 1;
      wchar* d = findUnit(rest, end, delimiter);
      next = d < end ? d + 1 : nullptr;
      std::size_t extra = static_cast<std::size_t>(d - rest);
      if (extra) {
        std::memmove(valueEnd, rest, extra * sizeof(wchar));
        valueEnd += extra;
      }
      if (doubled) {
        wchar* out = value;
        for (wchar* in = value; in < valueEnd; ++in) {
          *out++ = *in;
          if (*in == '"' && in + 1 < valueEnd && in[1] == '"') ++in;
        }
        valueEnd = out;
      }
    } else {
      value = start;
      wchar* d = findUnit(start, end, delimiter);
      valueEnd = d;
      next = d < end ? d + 1 : nullptr;
      if (rules.trimWhitespace) {
        const wchar* b = value;
        const wchar* e = valueEnd;
        quorl::util::trimBlanksInPlace(b, e);
        value = const_cast<wchar*>(b);
        valueEnd = const_cast<wchar*>(e);
      }
    }
    *valueEnd = 0;
    std::size_t valueLength = static_cast<std::size_t>(valueEnd - value);
    if (rules.undefinedGiven && rules.undefinedString &&
        WString::view(value, valueLength) == WString::view(*rules.undefinedString))
      values.push_back(LineValue{nullptr, 0});
    else
      values.push_back(LineValue{value, valueLength});
    start = next;
  }
}

namespace {

// The number of bits set in each byte value.
constexpr auto kBitsSet = [] {
  std::array<unsigned char, 256> counts{};
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned b = i; b; b &= b - 1) ++counts[i];
  return counts;
}();

// The delimiter positions first made room for; more as a line turns out to hold more.
constexpr std::size_t kFirstCuts = 4096;

// Where the next delimiter position goes, and the last place from which a block's stores fit.
struct CutRoom {
  const wchar** out;
  const wchar** room;
};

// Doubles the room for delimiter positions (up to one per unit and the stores past the last),
// keeping those found.
[[gnu::noinline, gnu::cold]] CutRoom growCuts(quorl::Array<const wchar*>& cuts, const wchar** out,
                                              std::size_t length) {
  const std::size_t used = static_cast<std::size_t>(out - cuts.data());
  cuts.resize(std::min<std::size_t>(cuts.size() * 2, length + 16));
  return CutRoom{cuts.data() + used, cuts.data() + cuts.size() - 16};
}

// Splits a line that holds no quote at all, its values pointing into the line itself; answers
// false, leaving values to the caller, for a line with a quote or rules this does not cover.
// The delimiters are found first, eight units at a time and without a branch per delimiter, so
// that the values can then be made in one even loop.
bool splitWithoutQuotes(const wchar* line, std::size_t length, const SplitRules& rules,
                        quorl::Array<const wchar*>& cuts, quorl::Array<LineValue>& values,
                        wchar quote = '"') {
  // quote 0: nothing quotes, so that no line leaves this path for one.
  if (rules.spaceDelimited || (quote && rules.delimiter == quote)) return false;
  const wchar delimiter = rules.delimiter;
  const wchar seek = quote ? quote : delimiter;
  const wchar* const end = line + length;
  // Room for the delimiters of a few blocks of eight units and unconditional stores past the
  // last one; the room grows with the delimiters found, so that a long line with few of them
  // costs little.
  if (cuts.size() < std::min<std::size_t>(length, kFirstCuts) + 16)
    cuts.resize(std::min<std::size_t>(length, kFirstCuts) + 16);
  const wchar** out = cuts.data();
  const wchar** room = cuts.data() + cuts.size() - 16;
  const wchar* p = line;
  while (end - p >= 8) {
    if (__builtin_expect(out > room, 0)) {
      const CutRoom grown = growCuts(cuts, out, length);
      out = grown.out;
      room = grown.room;
    }
    unsigned mask, quoteMask;
    quorl::scan::matchEightOfTwo(p, delimiter, seek, mask, quoteMask);
    if (quoteMask && quote) return false;
    const int found = kBitsSet[mask];
    // Four positions are written whether or not there are as many; the count moves on by those found.
    for (int k = 0; k < 4; ++k) {
      out[k] = p + __builtin_ctz(mask | 0x100u);
      mask &= mask - 1;
    }
    for (int k = 4; k < found; ++k) {
      out[k] = p + __builtin_ctz(mask);
      mask &= mask - 1;
    }
    out += found;
    p += 8;
  }
  if (p != end && length >= 8) {
    // The last units, by one load that ends at end and overlaps units already looked at.
    const unsigned before = static_cast<unsigned>(8 - (end - p));
    unsigned mask, quoteMask;
    quorl::scan::matchEightOfTwo(end - 8, delimiter, seek, mask, quoteMask);
    if ((quoteMask >> before) && quote) return false;
    mask >>= before;
    const wchar* base = end - 8 + before;
    if (__builtin_expect(out > room, 0)) {
      const CutRoom grown = growCuts(cuts, out, length);
      out = grown.out;
      room = grown.room;
    }
    while (mask) {
      *out++ = base + __builtin_ctz(mask);
      mask &= mask - 1;
    }
    p = end;
  }
  for (; p < end; ++p) {
    if (quote && *p == quote) return false;
    if (*p == delimiter) {
      if (__builtin_expect(out > room, 0)) {
        const CutRoom grown = growCuts(cuts, out, length);
        out = grown.out;
        room = grown.room;
      }
      *out++ = p;
    }
  }
  *out++ = end;
  const std::size_t count = static_cast<std::size_t>(out - cuts.data());
  values.resize(count);
  const wchar* start = line;
  const bool plain = !rules.trimWhitespace && !(rules.undefinedGiven && rules.undefinedString);
  for (std::size_t i = 0; i < count; ++i) {
    const wchar* valueEnd = cuts[i];
    if (plain) {
      values[i] = LineValue{start, static_cast<std::size_t>(valueEnd - start)};
    } else {
      const wchar* value = start;
      if (rules.trimWhitespace) quorl::util::trimBlanksInPlace(value, valueEnd);
      const std::size_t n = static_cast<std::size_t>(valueEnd - value);
      if (rules.undefinedGiven && rules.undefinedString &&
          WString::view(value, n) == WString::view(*rules.undefinedString))
        values[i] = LineValue{nullptr, 0};
      else
        values[i] = LineValue{value, n};
    }
    start = cuts[i] + 1;
  }
  return true;
}

}  // namespace

void LineBuffer::split(const wchar* line, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                       quorl::Array<LineValue>& values) {
  if (length == 0) {
    values.clear();
    return;
  }
  if (!rules.plainDialect()) {
    // A line without the quote needs only cutting at one delimiter character.
    if (!rules.escape && !rules.longDelimiter &&
        splitWithoutQuotes(line, length, rules, cuts_, values, rules.quote))
      return;
    if (buffer_.size() < length + 1) buffer_.resize(length + 1);
    std::memcpy(buffer_.data(), line, length * sizeof(wchar));
    buffer_[length] = 0;
    splitDialect(buffer_.data(), length, rules, lineNumber, line, values);
    return;
  }
  if (splitWithoutQuotes(line, length, rules, cuts_, values)) return;
  if (buffer_.size() < length + 1) buffer_.resize(length + 1);
  if (length) std::memcpy(buffer_.data(), line, length * sizeof(wchar));
  buffer_[length] = 0;
  splitter_.split(buffer_.data(), length, rules, lineNumber, line, values);
}

void LineBuffer::splitInPlace(wchar* line, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                              quorl::Array<LineValue>& values) {
  if (length == 0) {
    values.clear();
    return;
  }
  if (!rules.plainDialect()) {
    if (!rules.escape && !rules.longDelimiter &&
        splitWithoutQuotes(line, length, rules, cuts_, values, rules.quote))
      return;
    splitDialect(line, length, rules, lineNumber, line, values);
    return;
  }
  if (splitWithoutQuotes(line, length, rules, cuts_, values)) return;
  splitter_.split(line, length, rules, lineNumber, line, values);
}

void LineBuffer::release() {
  quorl::Array<wchar>().swap(buffer_);
  quorl::Array<const wchar*>().swap(cuts_);
}

}  // namespace delimited
