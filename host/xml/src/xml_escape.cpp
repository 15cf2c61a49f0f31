/*
 * Escapes UTF-8 text for XML content or attribute values and tells whether XML can hold it at all.
 */
#include "quorl/xml_escape.h"

namespace quorl {

void appendXMLEscaped(std::string& out, std::string_view utf8, XMLEscapeContext where) {
  const bool attribute = where == XMLEscapeContext::kAttribute;
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Parsers turn a raw carriage return into a newline, so it is escaped everywhere.
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      // Raw newlines and tabs in attributes would be read back as spaces.
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
}

std::string xmlEscaped(std::string_view utf8, XMLEscapeContext where) {
  std::string out;
  out.reserve(utf8.size());
  appendXMLEscaped(out, utf8, where);
  return out;
}

// Bytes of multibyte characters are 0x80 or above and pass.
bool xmlCanCarry(std::string_view utf8) {
  for (unsigned char c : utf8)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace quorl
