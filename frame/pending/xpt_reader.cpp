/*
 * Implements the three handlers as named failures, each a notAvailable() call run by wrap().
 */
#include "frame/pending/xpt_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CXPTReader)

quorl::ComponentState CXPTReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CXPTReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CXPTReader::onFinalize(quorl::iContext*) {
  // Finalising fails as well, so a caller cleaning up after a failed onInitialize must expect a
  // second failure.
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
