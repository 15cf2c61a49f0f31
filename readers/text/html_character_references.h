#pragma once
// Decodes HTML character references in text, as HTML reads them in text between tags:
//   - numeric references "&#" decimal digits or "&#x" / "&#X" hex digits, with or without the
//     closing ';'; zero, surrogates and values beyond U+10FFFF give U+FFFD, and 0x80 to 0x9F
//     give the Windows-1252 character HTML maps them to;
//   - named references from the full HTML table: the longest name that the text after "&"
//     starts with, which for the legacy names (such as "&amp" and "&lt") needs no ';'.
// Anything else ("&#xZZ;", "&unknown;", a lone "&") stays as written.

#include "quorl/base_string.h"

namespace kex {

/// Decodes the character references of text in place; text without "&" is left untouched.
void decodeHtmlCharacterReferences(quorl::WString& text);

}  // namespace kex
