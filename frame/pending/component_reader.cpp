/*
 * Each handler hands wrap a body that only calls notAvailable(), so a failure reaches the caller
 * as a quorl::Exception with a context line naming the class label and the handler.
 */
#include "frame/pending/component_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CComponentReader)

quorl::ComponentState CComponentReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CComponentReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CComponentReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
