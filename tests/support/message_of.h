#pragma once
// The message of the host exception a call throws, to check with a matcher; "(no exception)"
// when it throws none, so that a missing throw fails the check with a readable text.

#include <functional>
#include <string>

#include "quorl/exception.h"

namespace testsupport {

inline std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return "(no exception)";
}

}  // namespace testsupport
