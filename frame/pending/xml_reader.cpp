/*
 * Routes each of the three handlers through wrap() to notAvailable(), without touching the context
 * or record.
 */
#include "frame/pending/xml_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CXMLReader)

quorl::ComponentState CXMLReader::onInitialize(quorl::iContext*) {
  // The stated result type lets wrap() yield a ComponentState although the lambda has no return
  // statement.
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CXMLReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CXMLReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
