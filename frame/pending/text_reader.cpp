/*
 * Turns each handler call into a failure by running notAvailable() inside wrap(), which is given
 * the handler's name.
 */
#include "frame/pending/text_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CTextReader)

quorl::ComponentState CTextReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CTextReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CTextReader::onFinalize(quorl::iContext*) {
  // This lambda returns void, so it needs no explicit result type, unlike the two above.
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
