#pragma once
// Components made only for tests, registered under their own ProgIDs in the host's class
// registry: a reader that records what it was given and an otherwise equal one without keyed
// lookup.

#include "quorl/component.h"
#include "quorl/context.h"

namespace dbtest {

inline constexpr char kRecordingReaderProgId[] = "Test.RecordingReader.1";
inline constexpr char kPlainReaderProgId[] = "Test.PlainReader.1";

/// What the recording readers saw, shared by all their instances (tests run one at a time).
struct ReaderLog {
  quorl::Ptr<quorl::CPropertyCollection> initParams;  // copy of the parameters current at onInitialize
  quorl::Ptr<quorl::CPropertyCollection> processParams;
  quorl::iComponentInfo* initInfo = nullptr;  // definition current at onInitialize
  int initCalls = 0, processCalls = 0, finalizeCalls = 0, createIndexCalls = 0, getDataByKeyCalls = 0;
  quorl::Array<quorl::WString> keyNames;
  void reset() { *this = ReaderLog(); }
};
ReaderLog& readerLog();

/// Registers both test components (once).
void registerTestComponents();

/// Produces "Count" records (default 2), each with "Line" set to its number from 1; a "Fail"
/// parameter of true makes onInitialize throw.
class RecordingReader : public quorl::ComponentObject, public quorl::iIndexData {
 public:
  static const quorl::ClassTag& classTag();
  void* _SeekClassIdentity(const quorl::ClassTag& tag) override;
  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& keyNames, bool caseSensitive,
                   const quorl::ClassTag& keyType, bool flag, bool listType) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;

 private:
  long long count_ = 0, produced_ = 0;
};

class PlainReader : public quorl::ComponentObject {
 public:
  static const quorl::ClassTag& classTag();
  void* _SeekClassIdentity(const quorl::ClassTag& tag) override;
  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};

}  // namespace dbtest
