/*
 * Compares a parameter name with a fixed list of three by WString equality; any other name answers
 * false.
 */
#include "quorl/protocol_info.h"

#include "quorl/constants.h"

namespace quorl {

bool CProtocolInfo::isInfrastructureParam(const WString& name) {
  static const char16_t* const kNames[] = {KVR_JobId, u"Protocol Path", u"ProtocolGUID"};
  for (const char16_t* n : kNames)
    if (name == WString(n)) return true;
  return false;
}

}  // namespace quorl
