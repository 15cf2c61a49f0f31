/*
 * Turns the text of a delimiter setting into its mode and tests how a line begins.
 */
#include "readers/text/delimit_mode.h"

#include "quorl/exception.h"

namespace kex {

DelimitMode parseDelimitMode(const quorl::WString& text) {
  static constexpr const char* kNames[] = {"EndOfFile", "EndOfParagraph", "EndOfLine", "DelimitText"};
  // The position in kNames is the enum value, so both must keep one order: "EndOfLine" is found at
  // 2, which is kEndOfLine.
  for (int i = 0; i < 4; ++i)
    if (text.equalsAscii(kNames[i], true)) return static_cast<DelimitMode>(i);
  throw quorl::BadParameterException(quorl::W("DelimitUsing"), text);
}

bool lineStartsWith(const quorl::wchar* line, const quorl::WString& text, unsigned n) {
  if (!line || n > text.size()) return false;
  for (unsigned i = 0; i < n; ++i) {
    if (line[i] == 0) return false;
    if (quorl::foldAsciiCase(line[i]) != quorl::foldAsciiCase(text[i])) return false;
  }
  return true;
}

}  // namespace kex
