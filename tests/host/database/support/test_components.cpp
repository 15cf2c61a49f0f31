/*
 * Two test readers write what they receive into one shared log, which the tests read afterwards.
 * registerTestComponents has to run before a component is created from either ProgID. onInitialize
 * then sets up a reader's state, onProcess delivers records or reports the end, and onFinalize is
 * counted.
 */
#include "support/test_components.h"

#include "quorl/registered_class.h"
#include "quorl/util.h"

namespace dbtest {

ReaderLog& readerLog() {
  static ReaderLog log;
  return log;
}

namespace {

// The log needs its own collection, since the current parameters may change or be started over
// after the call. A null argument gives an empty collection.
quorl::Ptr<quorl::CPropertyCollection> snapshot(quorl::iPropertyCollection* params) {
  auto copy = quorl::make<quorl::CPropertyCollection>();
  if (params) copy->merge(*params, true);
  return copy;
}

// Parameters handed over by the file reader arrive as string arrays; a real reader takes their
// first text.
quorl::WString textParam(quorl::iPropertyCollection* params, const char16_t* name, const char* fallback) {
  quorl::iProperty* p = params ? params->findProperty(name) : nullptr;
  if (!p || !p->getValue()) return quorl::W(fallback);
  // An empty array counts as not given and yields the fallback.
  if (auto* a = quorl::as<quorl::StringArrayValue>(p->getValue()))
    return a->getArray().empty() ? quorl::W(fallback) : a->getArray()[0];
  return p->getValue()->getString();
}

}  // namespace

// The static locals register each class on the first call and keep it registered until the process
// ends; further calls do nothing.
void registerTestComponents() {
  static quorl::RegisteredClass<RecordingReader> recording;
  static quorl::RegisteredClass<PlainReader> plain;
}

const quorl::ClassTag& RecordingReader::classTag() {
  static const quorl::ClassTagDecl tag(kRecordingReaderProgId);
  return tag;
}

void* RecordingReader::_SeekClassIdentity(const quorl::ClassTag& tag) {
  if (tag == classTag()) return this;
  // Both bases are asked in turn, because each has to supply the pointer to its own part of the
  // object. Without the iIndexData step, keyed lookup could not be found on this reader.
  if (void* p = quorl::ComponentObject::_SeekClassIdentity(tag)) return p;
  return quorl::iIndexData::_SeekClassIdentity(tag);
}

quorl::ComponentState RecordingReader::onInitialize(quorl::iContext* ctx) {
  ReaderLog& log = readerLog();
  ++log.initCalls;
  // Logged before the Fail check, so an initialization that throws still leaves its parameters in
  // the log.
  log.initParams = snapshot(ctx->getParameters());
  log.initInfo = ctx->getComponentInfo();
  if (quorl::StringValue(textParam(ctx->getParameters(), u"Fail", "false")).getBoolean())
    throw quorl::Exception(u"told to fail");
  count_ = quorl::util::stringToInteger(textParam(ctx->getParameters(), u"Count", "2"), true);
  produced_ = 0;
  // A Count of 0 or less is done at once, with no record.
  return count_ > 0 ? quorl::kStateMore : quorl::kStateDone;
}

quorl::ComponentState RecordingReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  ReaderLog& log = readerLog();
  ++log.processCalls;
  log.processParams = snapshot(ctx->getParameters());
  // Reached when called past the end: outcome 0 marks that no record was produced.
  if (produced_ >= count_) {
    record->setOutcome(0);
    return quorl::kStateDone;
  }
  ++produced_;
  record->getProperties()->adoptValue(u"Line", quorl::make<quorl::IntegerValue>(produced_));
  record->setOutcome(1);
  return produced_ < count_ ? quorl::kStateMore : quorl::kStateDone;
}

void RecordingReader::onFinalize(quorl::iContext*) { ++readerLog().finalizeCalls; }

void RecordingReader::createIndex(quorl::iContext*, const quorl::Array<quorl::WString>& keyNames, bool,
                                  const quorl::ClassTag&, bool, bool) {
  ++readerLog().createIndexCalls;
  readerLog().keyNames = keyNames;
}

int RecordingReader::getDataByKey(quorl::iPropertyCollection*,
                                  quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  ++readerLog().getDataByKeyCalls;
  // Ignores the key and appends one empty record, so every lookup matches; what out already held
  // remains.
  out.add(quorl::CDataRecord::newInstance());
  return quorl::iIndexData::kMatched;
}

const quorl::ClassTag& PlainReader::classTag() {
  static const quorl::ClassTagDecl tag(kPlainReaderProgId);
  return tag;
}

void* PlainReader::_SeekClassIdentity(const quorl::ClassTag& tag) {
  if (tag == classTag()) return this;
  return quorl::ComponentObject::_SeekClassIdentity(tag);
}

quorl::ComponentState PlainReader::onInitialize(quorl::iContext* ctx) {
  ++readerLog().initCalls;
  readerLog().initParams = snapshot(ctx->getParameters());
  // Always reports more to come, leaving it to onProcess to end the run without a record.
  return quorl::kStateMore;
}

quorl::ComponentState PlainReader::onProcess(quorl::iContext*, quorl::iDataRecord* record) {
  ++readerLog().processCalls;
  record->setOutcome(0);
  return quorl::kStateDone;
}

void PlainReader::onFinalize(quorl::iContext*) { ++readerLog().finalizeCalls; }

}  // namespace dbtest
