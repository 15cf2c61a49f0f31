/*
 * Formats printf-like patterns into host text and builds the message lines of the exceptions from
 * them. The formatting constructor and appendMessage add one line each, the derived classes
 * compose theirs with format, and getMessage joins the lines. raise hands the exception to the
 * sink that setErrorSink installed, one for the whole process.
 */
#include "quorl/exception.h"

#include <cstdio>
#include <string>

namespace quorl {

namespace {
ErrorSink g_sink = nullptr;

void appendNarrow(WString& out, const char* s) { out.append(fromUtf8(s ? s : "(null)")); }
}  // namespace

// Walks the pattern, copying plain characters and rebuilding each numeric conversion as a narrow
// string for snprintf, while text is appended directly as host characters. Arguments are taken
// from args in pattern order, so each conversion must match the type the caller passed. A null
// pattern gives empty text.
WString formatV(const char16_t* fmt, va_list args) {
  WString out;
  if (!fmt) return out;
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') {
      out.push_back(static_cast<wchar>(*p));
      continue;
    }
    // Collect one conversion: flags, width, precision, length, type.
    std::string conversion = "%";
    const char16_t* q = p + 1;
    // Only a percent sign directly after the first is an escape; it takes no argument.
    if (*q == u'%') {
      out.push_back('%');
      p = q;
      continue;
    }
    while (*q && std::u16string_view(u"-+ #0").find(*q) != std::u16string_view::npos)
      conversion += static_cast<char>(*q++);
    // The width argument comes before the value and is written into the conversion as digits:
    // "%-*d" with 6 becomes "%-6d".
    if (*q == u'*') {
      conversion += std::to_string(va_arg(args, int));
      ++q;
    }
    while (*q >= u'0' && *q <= u'9') conversion += static_cast<char>(*q++);
    if (*q == u'.') {
      conversion += *q++;
      if (*q == u'*') {
        conversion += std::to_string(va_arg(args, int));
        ++q;
      }
      while (*q >= u'0' && *q <= u'9') conversion += static_cast<char>(*q++);
    }
    std::string len;
    while (*q && std::u16string_view(u"hlLqjzt").find(*q) != std::u16string_view::npos)
      len += static_cast<char>(*q++);
    const char16_t conv = *q;
    // The pattern ended inside a conversion, so "50%" gives "50". Leaving before p moves matters:
    // from the terminator, the loop's ++p would step past the end.
    if (!conv) break;
    p = q;
    char buf[128];
    switch (conv) {
      case u's':
        // %ls takes host characters up to the zero, plain %s takes UTF-8 bytes; a null pointer of
        // either kind prints as (null).
        if (len == "l") {
          const wchar* w = va_arg(args, const wchar*);
          if (w)
            out.append(w, wlen(w));
          else
            out.appendAscii("(null)");
        } else {
          appendNarrow(out, va_arg(args, const char*));
        }
        break;
      case u'c':
        out.push_back(static_cast<wchar>(va_arg(args, int)));
        break;
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        // The length goes into the conversion and also picks the type read below, and the two must
        // agree: "%5lld" reads a long long. With h or hh an int is read, because smaller integers
        // are promoted when passed as variable arguments.
        conversion += len;
        conversion += static_cast<char>(conv);
        if (len == "ll" || len == "q" || len == "j")
          std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(args, long long));
        else if (len == "l" || len == "z" || len == "t")
          std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(args, long));
        else
          std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(args, int));
        out.appendAscii(buf);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        conversion += static_cast<char>(conv);
        if (len == "L")
          std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(args, long double));
        else
          std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(args, double));
        out.appendAscii(buf);
        break;
      case u'p':
        std::snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        out.appendAscii(buf);
        break;
      default:
        // An unknown letter is shown with its percent sign and takes no value argument.
        out.push_back('%');
        out.push_back(static_cast<wchar>(conv));
    }
  }
  return out;
}

WString format(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  WString s = formatV(fmt, ap);
  va_end(ap);
  return s;
}

Exception::Exception(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  lines_.add(formatV(fmt, ap));
  va_end(ap);
}

// The text is stored as it is, so a percent sign in it is not taken for a conversion. Use this for
// text that comes from outside the program.
Exception Exception::fromText(const WString& text) {
  Exception e;
  e.lines_.add(text);
  return e;
}

void Exception::appendMessage(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  lines_.add(formatV(fmt, ap));
  va_end(ap);
}

// Does not throw; it only reports to the sink, and does nothing when none is set.
void Exception::raise() {
  if (g_sink) g_sink(*this);
}

// Line feeds stand between the lines, with none at the end; without lines the text is empty.
WString Exception::getMessage() const {
  WString out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(lines_[i]);
  }
  return out;
}

// Keeps the name and the text apart from the message, so that a handler need not parse them out. A
// null expected leaves out the part in parentheses.
BadParameterException::BadParameterException(const WString& parameterName, const WString& text,
                                             const char* expected)
    : parameter_(parameterName), text_(text) {
  if (expected)
    lines_.add(format(u"Illegal value '%ls' for parameter '%ls' (expected %s)", text.c_str(),
                      parameterName.c_str(), expected));
  else
    lines_.add(format(u"Illegal value '%ls' for parameter '%ls'", text.c_str(), parameterName.c_str()));
}

InvalidIndexException::InvalidIndexException(long long index, long long count) {
  lines_.add(format(u"Index %lld is out of range (%lld elements)", index, count));
}

MemoryException::MemoryException(std::size_t count, std::size_t size) {
  lines_.add(format(u"Out of memory allocating %zu object(s) of %zu bytes", count, size));
}

// Replaces the previous sink; null turns reporting off.
void setErrorSink(ErrorSink sink) { g_sink = sink; }

}  // namespace quorl
