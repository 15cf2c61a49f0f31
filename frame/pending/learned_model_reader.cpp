/*
 * Answers the component calls and the index calls alike with a failure: each method hands wrap()
 * its own name and a lambda whose sole act is to call notAvailable(). No argument is read, so a
 * null context, record or key changes nothing, and output parameters stay as the caller passed
 * them.
 */
#include "frame/pending/learned_model_reader.h"

#include "quorl/constants.h"

KEX_COMPONENT_STATICS(CLearnedModelReader)

quorl::ComponentState CLearnedModelReader::onInitialize(quorl::iContext*) {
  // The lambda has no return statement, so its result type must be spelled out, and the code
  // relies on notAvailable() never returning.
  return wrap(quorl::KVR_FunctionNameOnInitialize, []() -> quorl::ComponentState { notAvailable(); });
}

quorl::ComponentState CLearnedModelReader::onProcess(quorl::iContext*, quorl::iDataRecord*) {
  return wrap(quorl::KVR_FunctionNameOnProcess, []() -> quorl::ComponentState { notAvailable(); });
}

void CLearnedModelReader::onFinalize(quorl::iContext*) {
  wrap(quorl::KVR_FunctionNameOnFinalize, []() { notAvailable(); });
}

void CLearnedModelReader::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool,
                                      const quorl::ClassTag&, bool, bool) {
  wrap(u"createIndex", []() { notAvailable(); });
}

int CLearnedModelReader::getDataByKey(quorl::iPropertyCollection*,
                                      quorl::Array<quorl::Ptr<quorl::iDataRecord>>&) {
  // No count is produced here, not even 0, so the failure can't be taken for a key without
  // matches.
  return wrap(u"getDataByKey", []() -> int { notAvailable(); });
}

int CLearnedModelReader::resetKey() {
  return wrap(u"resetKey", []() -> int { notAvailable(); });
}

int CLearnedModelReader::getNextDataByKey(quorl::iPropertyCollection*, quorl::Ptr<quorl::iDataRecord>&) {
  return wrap(u"getNextDataByKey", []() -> int { notAvailable(); });
}

long long CLearnedModelReader::getDataCountByKey(quorl::iPropertyCollection*) {
  return wrap(u"getDataCountByKey", []() -> long long { notAvailable(); });
}
