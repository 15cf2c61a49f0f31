/*
 * Fails both the sequential handlers and the two index calls, passing each method's name to wrap()
 * along with a lambda that calls notAvailable().
 */
#include "frame/pending/xls_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CXLSReader)

quorl::ComponentState CXLSReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CXLSReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CXLSReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}

void CXLSReader::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool,
                             const quorl::ClassTag&, bool, bool) {
  // Index calls pass their names as literals, while the handlers use shared constants; a rename
  // must update the literal by hand.
  wrap(u"createIndex", []() { notAvailable(); });
}

int CXLSReader::getDataByKey(quorl::iPropertyCollection*, quorl::Array<quorl::Ptr<quorl::iDataRecord>>&) {
  // The array of matches is not cleared, so earlier contents survive the call.
  return wrap(u"getDataByKey", []() -> int { notAvailable(); });
}
