/*
 * Turns seven-unit escapes back into the UTF-16 units they stand for, in one string or across the
 * values of a line. Both forms look for the first escape before they write anything, so text
 * without one is neither copied nor changed.
 */
#include "readers/delimited/sheet_escapes.h"

namespace delimited {

namespace {

int hexDigit(wchar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit of an escape at text[at], or -1.
int escapeAt(const wchar* text, std::size_t length, std::size_t at) {
  // The length is tested first, so that the reads up to text[at + 6] stay inside the text.
  // "_x000D_" passes and gives the digits 0, 0, 0 and 13, hence unit 13.
  if (at + 7 > length || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The position of the first escape, or length.
std::size_t firstEscape(const wchar* text, std::size_t length) {
  for (std::size_t i = 0; i + 7 <= length; ++i)
    if (text[i] == '_' && escapeAt(text, length, i) >= 0) return i;
  return length;
}

// Decoded units are not scanned again: "_x005F_x000D_" becomes the literal text "_x000D_", because
// the scan goes on after the first seven units, at the 'x'.
void decodeFrom(const wchar* text, std::size_t length, std::size_t first, WString& out) {
  out.clear();
  out.append(text, first);
  for (std::size_t i = first; i < length;) {
    const int unit = text[i] == '_' ? escapeAt(text, length, i) : -1;
    if (unit >= 0) {
      out.push_back(static_cast<wchar>(unit));
      i += 7;
    } else {
      out.push_back(text[i++]);
    }
  }
}

}  // namespace

bool decodeSheetEscapes(WString& text) {
  const std::size_t first = firstEscape(text.c_str(), text.size());
  if (first == text.size()) return false;
  WString decoded;
  decodeFrom(text.c_str(), text.size(), first, decoded);
  text = std::move(decoded);
  return true;
}

void decodeSheetEscapes(quorl::Array<LineValue>& values, quorl::Array<WString>& store) {
  std::size_t used = 0;
  for (LineValue& value : values) {
    if (value.undefined()) continue;
    const std::size_t first = firstEscape(value.text, value.length);
    if (first == value.length) continue;
    // Sized before the first text is pointed at, so that no later growth moves the texts.
    if (used == 0 && store.size() < values.size()) store.resize(values.size());
    // Slots go to escaped values in turn, not by column: if the third value alone holds an escape,
    // it takes store[0].
    WString& decoded = store[used++];
    decodeFrom(value.text, value.length, first, decoded);
    value.text = decoded.c_str();
    value.length = decoded.size();
  }
}

}  // namespace delimited
