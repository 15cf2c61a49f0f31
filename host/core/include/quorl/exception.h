#pragma once
// The host's exception family. A message is a list of lines: the failure itself first, then one
// context line per handler the exception has passed through.

#include <cstdarg>
#include <string>

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace quorl {

/// printf-style formatting into wide text. "%ls" takes a zero-terminated UTF-16 text
/// (const wchar* or const char16_t*), "%s" a UTF-8 text, "%c" a character code; the numeric
/// conversions and their length modifiers are those of printf.
WString formatV(const char16_t* fmt, va_list args);
WString format(const char16_t* fmt, ...);

class Exception {
 public:
  Exception() = default;
  /// Message formatted printf-style (see format()).
  explicit Exception(const char16_t* fmt, ...);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception() = default;

  /// A message taken as it is, with no formatting.
  static Exception fromText(const WString& text);

  /// Adds one line to the message.
  void appendMessage(const char16_t* fmt, ...);
  void appendText(const WString& line) { lines_.add(line); }
  /// Reports the exception to the host's error sink (see setErrorSink); it stays intact.
  virtual void raise();
  /// Forgets the message: the failure has been dealt with.
  void clear() { lines_.clear(); }

  const Array<WString>& lines() const noexcept { return lines_; }
  bool empty() const noexcept { return lines_.empty(); }
  /// All lines joined by line feeds, the failure first.
  WString getMessage() const;
  std::string utf8() const { return toUtf8(getMessage()); }

 protected:
  Array<WString> lines_;
};

/// An illegal parameter value; the message names the parameter and the value.
class BadParameterException : public Exception {
 public:
  /// "Illegal value 'TEXT' for parameter 'NAME'", with "(expected ...)" when expected is given
  /// (UTF-8, such as "a boolean").
  BadParameterException(const WString& parameterName, const WString& text, const char* expected = nullptr);
  const WString& parameterName() const noexcept { return parameter_; }
  const WString& parameterText() const noexcept { return text_; }

 private:
  WString parameter_, text_;
};

class InvalidIndexException : public Exception {
 public:
  InvalidIndexException(long long index, long long count);
};

class MemoryException : public Exception {
 public:
  MemoryException(std::size_t count, std::size_t size);
};

/// Where raised exceptions are reported; the runner installs one that keeps them for its
/// diagnostics. Null (the default) drops them.
using ErrorSink = void (*)(const Exception&);
void setErrorSink(ErrorSink sink);

}  // namespace quorl
