#pragma once

#include <string>

namespace quorl::sheets {

// Decodes the "_xHHHH_" escapes that .xlsx text uses for characters XML cannot hold (a UTF-16
// code unit in hex; "_x005F_" is a literal underscore, so "_x005F_x0041_" stays "_x0041_").
std::string decodeXlsxEscapes(const std::string& text);

}  // namespace quorl::sheets
