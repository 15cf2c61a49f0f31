/*
 * Record handlers and index calls alike run notAvailable() through wrap, so none of them reads
 * input, touches its arguments or returns a value. Callers have to expect a quorl::Exception from
 * each call, onFinalize included.
 */
#include "frame/pending/delimited_reader.h"

#include "quorl/constants.h"

// Forces the statics to be built at load time, which is what lets the class be found before its
// first instance exists.
KEX_COMPONENT_STATICS(CDelimitedReader)

quorl::ComponentState CDelimitedReader::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CDelimitedReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CDelimitedReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}

void CDelimitedReader::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool,
                                   const quorl::ClassTag&, bool, bool) {
  // The names of the index calls are written as literals, and they become the second half of the
  // context line, so they should match the method names.
  wrap(u"createIndex", []() { notAvailable(); });
}

int CDelimitedReader::getDataByKey(quorl::iPropertyCollection*,
                                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>&) {
  return wrap(u"getDataByKey", []() -> int { notAvailable(); });
}

int CDelimitedReader::resetKey() {
  return wrap(u"resetKey", []() -> int { notAvailable(); });
}

int CDelimitedReader::getNextDataByKey(quorl::iPropertyCollection*, quorl::Ptr<quorl::iDataRecord>&) {
  return wrap(u"getNextDataByKey", []() -> int { notAvailable(); });
}

long long CDelimitedReader::getDataCountByKey(quorl::iPropertyCollection*) {
  return wrap(u"getDataCountByKey", []() -> long long { notAvailable(); });
}
