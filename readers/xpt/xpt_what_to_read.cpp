/*
 * Maps the parameter's text to the two flags; the throw is reached only when none of the three
 * names matches.
 */
#include "readers/xpt/xpt_what_to_read.h"

#include "quorl/exception.h"
#include "quorl/util.h"

namespace kex {

XptWhatToRead parseWhatToRead(const quorl::WString& text) {
  using quorl::util::strcmpAdv;
  const quorl::WString trimmed = quorl::util::trimBlanks(text);
  const auto is = [&](const char* name) {
    return strcmpAdv(trimmed, quorl::W(name), quorl::util::kStrcmpNoCase) == 0;
  };
  // Values follow the field order: readObservations, then fullInformation.
  if (is("Observations")) return {true, false};
  if (is("Variable Information")) return {false, false};
  if (is("Full Variable Information")) return {false, true};
  throw quorl::BadParameterException(quorl::WString(kWhatToReadParameter), text);
}

}  // namespace kex
