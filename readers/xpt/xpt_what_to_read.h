#pragma once
// The "What to Read" parameter of the transport reader: observations, or one record per variable
// with or without the format details.

#include "quorl/base_string.h"

namespace kex {

struct XptWhatToRead {
  bool readObservations = true;  ///< one record per observation; false: one per variable
  bool fullInformation = false;  ///< per variable, also the format, informat and date-time details
};

/// The parameter's name.
inline constexpr char16_t kWhatToReadParameter[] = u"What to Read";

/// "Observations", "Variable Information" or "Full Variable Information", letters compared without
/// regard to case and surrounding blanks ignored. Any other text throws
/// quorl::BadParameterException naming the parameter and the text.
XptWhatToRead parseWhatToRead(const quorl::WString& text);

}  // namespace kex
