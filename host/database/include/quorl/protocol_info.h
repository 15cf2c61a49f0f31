#pragma once
// What the host knows of a protocol (a pipeline) as a whole.

#include "quorl/base_string.h"

namespace quorl {

class CProtocolInfo {
 public:
  /// Parameters the host sets on every component of a running protocol (the job identifier and
  /// the protocol's own identity), not the component's author.
  static bool isInfrastructureParam(const WString& name);
};

}  // namespace quorl
