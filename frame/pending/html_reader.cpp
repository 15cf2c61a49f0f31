/*
 * Initialize, process and finalize each run notAvailable() under wrap, so the failure carries the
 * class label and the handler's name; context and record are never touched.
 */
#include "frame/pending/html_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CHTMLReader)

quorl::ComponentState CHTMLReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CHTMLReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CHTMLReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
