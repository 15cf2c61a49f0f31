#pragma once
// Drives an XML reader as the host does: onInitialize, then onProcess with a fresh record per
// call while it answers 2 (onProcessCatch after a failed call), then onFinalize.

#include <filesystem>
#include <string>
#include <vector>

#include "quorl/context.h"
#include "readers/xml/xml_reader.h"
#include "tests/support/temp_folder.h"

struct Call {
  int state = 0;
  int outcome = -1;
  quorl::Ptr<quorl::CDataRecord> record;
  std::string failure;  // message of a failed call, empty otherwise
};

class XmlReaderHarness {
 public:
  XmlReaderHarness();
  ~XmlReaderHarness();

  /// A file in the test's own folder.
  std::string writeFile(const std::string& name, const std::string& content);
  void setParameter(const char* name, const quorl::WString& value);
  void setParameter(const char* name, bool value);

  int initialize();
  /// One onProcess call on a new (to fill) or incoming record.
  Call process(quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance(true));
  /// initialize, process until the reader stops asking (at most limit calls), finalize.
  std::vector<Call> run(std::size_t limit = 10000);
  /// The records that were passed on.
  static std::vector<Call> passed(const std::vector<Call>& calls);

  CXMLReader& reader() { return *reader_; }
  quorl::CContext& context() { return *ctx_; }

 private:
  testsupport::TempFolder folder_;
  quorl::Ptr<quorl::CContext> ctx_;
  quorl::Ptr<CXMLReader> reader_;
};

std::string nodeText(quorl::iDataRecord* record, const char* name, std::size_t i = 0);
std::string recordText(quorl::iDataRecord* record, const char* name);
