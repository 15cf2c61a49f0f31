#pragma once
// The escapes of the spreadsheet component's sheet text files: "_x" four hex digits "_" stands
// for that UTF-16 unit, so that cell texts holding control characters, carriage returns or a
// leading byte-order mark pass the line reader unchanged. The reader decodes them in every value
// when its "DecodeSheetEscapes" parameter is true (the XLS reader sets it).

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

/// Decodes the escapes of text in place; answers whether there was any.
bool decodeSheetEscapes(WString& text);

/// Points each value that holds escapes at its decoded text, kept in store until the next call.
void decodeSheetEscapes(quorl::Array<LineValue>& values, quorl::Array<WString>& store);

}  // namespace delimited
