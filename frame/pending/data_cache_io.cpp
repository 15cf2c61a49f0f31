/*
 * The handlers and the keyed lookup calls share one path: wrap runs a body that calls
 * notAvailable(), and whatever it throws leaves as a quorl::Exception labelled with the class and
 * the call. Arguments are ignored and output parameters are left untouched. setCheckpointBehavior
 * is the exception, as it returns normally.
 */
#include "frame/pending/data_cache_io.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CDataCacheIO)

quorl::ComponentState CDataCacheIO::onInitialize(quorl::iContext*) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CDataCacheIO::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CDataCacheIO::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}

void CDataCacheIO::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool,
                               const quorl::ClassTag&, bool, bool) {
  wrap(u"createIndex", []() { notAvailable(); });
}

int CDataCacheIO::getDataByKey(quorl::iPropertyCollection*, quorl::Array<quorl::Ptr<quorl::iDataRecord>>&) {
  // The lambda has no return statement, so its return type must be written out; otherwise wrap
  // would deduce void, which cannot be returned as an int.
  return wrap(u"getDataByKey", []() -> int { notAvailable(); });
}

int CDataCacheIO::resetKey() {
  return wrap(u"resetKey", []() -> int { notAvailable(); });
}

int CDataCacheIO::getNextDataByKey(quorl::iPropertyCollection*, quorl::Ptr<quorl::iDataRecord>&) {
  return wrap(u"getNextDataByKey", []() -> int { notAvailable(); });
}

long long CDataCacheIO::getDataCountByKey(quorl::iPropertyCollection*) {
  return wrap(u"getDataCountByKey", []() -> long long { notAvailable(); });
}

// Accepts any behavior and keeps nothing, so a caller may set it without an error.
void CDataCacheIO::setCheckpointBehavior(quorl::CheckpointBehavior) {}
