#pragma once
// Failures of the runner's own making, told apart from component failures by their exit codes.

#include <stdexcept>

namespace dravelin {

/// A mistake in how the runner was called (an unknown component, a malformed parameter ...);
/// exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dravelin
