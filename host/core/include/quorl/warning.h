#pragma once
// The one way a component tells of input it reads right but finds untidy: a line on stderr, or
// a failure when the host asked for strictness (HostSettings::strict).

#include <string_view>

#include "quorl/host_settings.h"

namespace quorl {

/// Writes "warning: <message>" as one line on stderr; throws quorl::Exception with the message
/// instead when `settings.strict` is set.
void warn(const HostSettings& settings, std::string_view message);

}  // namespace quorl
