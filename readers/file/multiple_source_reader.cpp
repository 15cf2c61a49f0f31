/*
 * Sends initialise, process and finalize to the inherited file reader handlers from inside a wrap
 * call of this class, so each passes through two wrap layers before reaching the body that does
 * the work.
 */
#include "readers/file/multiple_source_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CMultipleSourceReader)

quorl::ComponentState CMultipleSourceReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] { return CFileReader::onInitialize(ctx); });
}

quorl::ComponentState CMultipleSourceReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] { return CFileReader::onProcess(ctx, record); });
}

void CMultipleSourceReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] { CFileReader::onFinalize(ctx); });
}
