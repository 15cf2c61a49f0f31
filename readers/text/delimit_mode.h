#pragma once
// How the text and HTML readers group lines into records, and the test for the lines that
// begin and end a block.

#include "quorl/base_string.h"

namespace kex {

enum DelimitMode : int { kEndOfFile = 0, kEndOfParagraph = 1, kEndOfLine = 2, kDelimitText = 3 };

/// The mode a "DelimitUsing" text names ("EndOfFile", "EndOfParagraph", "EndOfLine" or
/// "DelimitText", A to Z compared without regard to case); any other text throws
/// quorl::BadParameterException naming "DelimitUsing".
DelimitMode parseDelimitMode(const quorl::WString& text);

/// True when the first n characters of the zero-terminated line equal the first n of text, the
/// letters A to Z compared without regard to case; a line shorter than n never matches.
bool lineStartsWith(const quorl::wchar* line, const quorl::WString& text, unsigned n);

}  // namespace kex
