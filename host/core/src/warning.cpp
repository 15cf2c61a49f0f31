#include "quorl/warning.h"

#include <cstdio>
#include <string>

#include "quorl/exception.h"

namespace quorl {

void warn(const HostSettings& settings, std::string_view message) {
  const std::string text(message);
  if (settings.strict) throw Exception(u"%s", text.c_str());
  // One write, so that lines of several threads or processes do not interleave.
  const std::string line = "warning: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace quorl
