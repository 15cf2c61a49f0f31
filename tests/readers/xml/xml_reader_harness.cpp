/*
 * Runs an XML reader through its whole cycle in a test and keeps what each call gave. Files go
 * into the harness's own folder and parameters into its context, both before the reader is
 * initialized; run() then collects one Call per onProcess, and passed() narrows them to the
 * records that went on. The same context and reader serve every run of one harness, so parameters
 * set earlier still hold in a later run. The two text helpers turn missing nodes or properties
 * into marker strings for plain comparison.
 */
#include "xml_reader_harness.h"

#include <gtest/gtest.h>

#include <fstream>

XmlReaderHarness::XmlReaderHarness() : folder_("xml-reader"), ctx_(quorl::CContext::newInstance()) {
  reader_ = quorl::as<CXMLReader>(CXMLReader::statics().classObject.createInstance());
}

XmlReaderHarness::~XmlReaderHarness() = default;

std::string XmlReaderHarness::writeFile(const std::string& name, const std::string& content) {
  return folder_.write(name, content);
}

void XmlReaderHarness::setParameter(const char* name, const quorl::WString& value) {
  ctx_->getParameters()->setString(quorl::W(name), value);
}

void XmlReaderHarness::setParameter(const char* name, bool value) {
  ctx_->getParameters()->adoptValue(quorl::W(name), quorl::make<quorl::BooleanValue>(value));
}

int XmlReaderHarness::initialize() { return reader_->onInitialize(ctx_.get()); }

Call XmlReaderHarness::process(quorl::Ptr<quorl::CDataRecord> record) {
  Call call;
  call.record = record;
  try {
    call.state = reader_->onProcess(ctx_.get(), record.get());
  } catch (quorl::Exception& e) {
    call.failure = e.utf8();
    // The catch handler's answer replaces the state, so a reader that answers kStateMore here
    // keeps run() going after a failure.
    call.state = reader_->onProcessCatch(ctx_.get(), e, record.get(), false);
  }
  call.outcome = record->getOutcome();
  return call;
}

std::vector<Call> XmlReaderHarness::run(std::size_t limit) {
  std::vector<Call> calls;
  int state = initialize();
  // When initialization answers anything but kStateMore, no record is processed, yet onFinalize
  // below still runs.
  while (state == quorl::kStateMore && calls.size() < limit) {
    calls.push_back(process());
    state = calls.back().state;
  }
  reader_->onFinalize(ctx_.get());
  return calls;
}

std::vector<Call> XmlReaderHarness::passed(const std::vector<Call>& calls) {
  std::vector<Call> out;
  for (auto& c : calls)
    if (c.failure.empty() && c.outcome == 1) out.push_back(c);
  return out;
}

std::string nodeText(quorl::iDataRecord* record, const char* name, std::size_t i) {
  quorl::iNode* node = record->getNode();
  if (!node) return "<no node>";
  quorl::iProperty* p = node->getNodeProperties()->findProperty(quorl::W(name));
  // An index past the last value reads the same as a missing property: with two values, i = 2
  // gives "<absent>".
  if (!p || i >= p->getValueCount()) return "<absent>";
  return quorl::toUtf8(p->getValueAt(i)->getString());
}

std::string recordText(quorl::iDataRecord* record, const char* name) {
  quorl::iProperty* p = record->getProperties()->findProperty(quorl::W(name));
  if (!p || !p->getValue()) return "<absent>";
  return quorl::toUtf8(p->getValue()->getString());
}
