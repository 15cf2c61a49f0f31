#pragma once
// The text of a component failure as the user sees it.

#include <string>

#include "quorl/exception.h"

namespace dravelin {

/// The failure's lines joined by line feeds. Unless verbose, the context lines each handler adds
/// on the way out ("DelimitedReader::onProcess: Dravelin exception caught") are left out, so
/// the text ends at the words meant for the user.
std::string failureText(const quorl::Exception& e, bool verbose);

}  // namespace dravelin
