/*
 * The handlers and the two index calls do no reading: each one runs notAvailable() inside wrap,
 * which adds the class label and call name to the failure.
 */
#include "frame/pending/file_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CFileReader)

quorl::ComponentState CFileReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CFileReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CFileReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}

void CFileReader::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool,
                              const quorl::ClassTag&, bool, bool) {
  wrap(u"createIndex", []() { notAvailable(); });
}

int CFileReader::getDataByKey(quorl::iPropertyCollection*, quorl::Array<quorl::Ptr<quorl::iDataRecord>>&) {
  // A failure leaves before anything is added to the output array, so the caller's array stays as
  // it was.
  return wrap(u"getDataByKey", []() -> int { notAvailable(); });
}
