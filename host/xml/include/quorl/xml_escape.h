#pragma once
// Escaping text for XML 1.0 output, as element content or as a double-quoted attribute value, so
// that a parser reads back exactly the text written.

#include <string>
#include <string_view>

namespace quorl {

/// Where escaped text goes: between tags, or inside an attribute value in double quotes.
enum class XMLEscapeContext { kText, kAttribute };

/// Appends utf8 to out with the characters that would not read back as themselves replaced:
/// & < > always, and a carriage return as &#13; (a parser turns a raw one into a line feed).
/// In an attribute also " as &quot; and the line feed and the tab as &#10; and &#9; (a parser
/// turns raw ones into spaces); in text they stay as they are. Other control characters are
/// copied unchanged: XML 1.0 cannot carry them at all, so a caller that may meet them asks
/// xmlCanCarry first.
void appendXMLEscaped(std::string& out, std::string_view utf8, XMLEscapeContext where);

/// The text escaped as appendXMLEscaped does it.
std::string xmlEscaped(std::string_view utf8, XMLEscapeContext where);

/// Whether XML 1.0 can carry the text: it holds no control character other than the tab, the
/// line feed and the carriage return.
bool xmlCanCarry(std::string_view utf8);

}  // namespace quorl
