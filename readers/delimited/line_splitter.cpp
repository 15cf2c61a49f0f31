#include "readers/delimited/line_splitter.h"

#include <cstring>

#include "quorl/exception.h"
#include "quorl/util.h"

namespace delimited {

bool quoteLeftOpen(const wchar* text, std::size_t length, wchar delimiter, bool inQuote) {
  bool atFieldStart = true;
  for (std::size_t i = 0; i < length; ++i) {
    wchar c = text[i];
    if (inQuote) {
      if (c == '"') {
        if (i + 1 < length && text[i + 1] == '"')
          ++i;
        else
          inQuote = false;
      }
      atFieldStart = false;
    } else if (c == delimiter) {
      atFieldStart = true;
    } else if (c == '"' && atFieldStart) {
      inQuote = true;
    } else {
      atFieldStart = false;
    }
  }
  return inQuote;
}

namespace {

std::size_t withoutLineFeed(const wchar* line, unsigned length) {
  return length > 0 && line[length - 1] == '\n' ? length - 1 : length;
}

}  // namespace

const wchar* LogicalLineReader::read(PhysicalLines& lines, wchar delimiter, unsigned& lineNumber,
                                     std::size_t& length) {
  ++lineNumber;
  if (lines.atMemberEnd()) return nullptr;
  unsigned physical = 0;
  const wchar* line = lines.nextLine(physical);
  if (!line) return nullptr;
  length = withoutLineFeed(line, physical);
  if (!quoteLeftOpen(line, length, delimiter, false)) return line;

  // A quoted value runs on: join the following lines until it closes or the source ends.
  joined_.clear();
  joined_.append(line, length);
  bool open = true;
  while (open && !lines.atMemberEnd()) {
    const wchar* next = lines.nextLine(physical);
    if (!next) break;
    std::size_t nextLength = withoutLineFeed(next, physical);
    joined_.push_back('\n');
    joined_.append(next, nextLength);
    open = quoteLeftOpen(next, nextLength, delimiter, true);
  }
  length = joined_.length();
  return joined_.c_str();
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
        ++q;
      }
      valueEnd = q;
      // Text between the closing quote and the delimiter belongs to the value.
      wchar* rest = q + 1;
      wchar* d = rest;
      while (d < end && *d != delimiter) ++d;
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
      wchar* d = start;
      while (d < end && *d != delimiter) ++d;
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

void LineBuffer::split(const wchar* line, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                       quorl::Array<LineValue>& values) {
  if (buffer_.size() < length + 1) buffer_.resize(length + 1);
  if (length) std::memcpy(buffer_.data(), line, length * sizeof(wchar));
  buffer_[length] = 0;
  splitter_.split(buffer_.data(), length, rules, lineNumber, line, values);
}

void LineBuffer::release() { quorl::Array<wchar>().swap(buffer_); }

}  // namespace delimited
