/*
 * Makes the three handlers fail under their own names, overriding those inherited from the file
 * reader, so none of them falls back to reading a single file.
 */
#include "frame/pending/multiple_source_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CMultipleSourceReader)

quorl::ComponentState CMultipleSourceReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

// The record is neither read nor filled.
quorl::ComponentState CMultipleSourceReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CMultipleSourceReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}
