#pragma once
// Lines of any dialect: a quote character other than the double quote (or none), an escape
// character, and a delimiter of several characters. The double quote with one delimiter
// character and no escape keeps the faster paths of line_splitter.cpp.

#include <cstddef>

#include "quorl/array.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

/// Cuts buffer (buffer[length] must exist) into values in place by the dialect of rules. A quote
/// opens a quoted value only at the start of a field; inside it a doubled quote is one quote.
/// The escape character makes the next character literal inside and outside quotes (an escape
/// that ends the line escapes nothing and stays). Text after a closing quote up to the delimiter
/// belongs to the value. An unclosed quote fails naming lineNumber and showing asRead.
void splitDialect(wchar* buffer, std::size_t length, const SplitRules& rules, unsigned lineNumber,
                  const wchar* asRead, quorl::Array<LineValue>& values);

}  // namespace delimited
