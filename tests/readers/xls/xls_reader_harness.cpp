/*
 * Drives the XLS reader through initialise, process and finalise on a context filled from a
 * component database, and turns its records into plain maps. A fake spreadsheet component can take
 * the place of the real one: it publishes file names a test has put in one shared state and stores
 * the parameters it was given there. Parameters have to be set on the harness before reading
 * starts, because the reader receives the context in onInitialize.
 */
#include "xls_reader_harness.h"

#include "quorl/component.h"
#include "quorl/registered_class.h"
#include "tests/support/file_bytes.h"

namespace xlstest {

namespace {

class FakeSpreadsheetComponent : public quorl::ComponentObject {
 public:
  static const quorl::ClassTag& classTag() {
    static const quorl::ClassTagDecl tag(kFakeSpreadsheetProgId);
    return tag;
  }
  const quorl::ClassTag& getClassTag() const override { return classTag(); }
  void* _SeekClassIdentity(const quorl::ClassTag& tag) override {
    // Answers for its own tag first and leaves any other to the base class.
    return tag == classTag() ? this : quorl::ComponentObject::_SeekClassIdentity(tag);
  }
  quorl::ComponentState onInitialize(quorl::iContext* ctx) override {
    FakeSpreadsheet& s = FakeSpreadsheet::state();
    ++s.runs;
    s.params = quorl::make<quorl::CPropertyCollection>();
    s.params->merge(*ctx->getParameters(), true);
    if (s.fileNames != "<none>") {
      ctx->getGlobalProperties()->setString(u"FileNames", quorl::fromUtf8(s.fileNames));
      ctx->getGlobalProperties()->setString(u"FileNames-Src", quorl::fromUtf8(s.sources));
    }
    return quorl::kStateDone;
  }
  quorl::ComponentState onProcess(quorl::iContext*, quorl::iDataRecord*) override {
    return quorl::kStateDone;
  }
  void onFinalize(quorl::iContext*) override {}
};

}  // namespace

FakeSpreadsheet& FakeSpreadsheet::state() {
  static FakeSpreadsheet s;
  return s;
}

// The local static is built on the first call alone, so each test's SetUp may call this again.
void FakeSpreadsheet::registerClass() { static quorl::RegisteredClass<FakeSpreadsheetComponent> object; }

std::string bundledDefinition(const std::string& relative) {
  std::string path = DRAVELIN_SOURCE_DIR "/examples/database/";
  path += relative;
  return testsupport::fileBytes(path);
}

Harness::Harness(quorl::CComponentDatabase* db) : db_(db), ctx_(quorl::CContext::newInstance()) {
  ctx_->setComponentDatabase(db);
  quorl::Ptr<quorl::iComponentInfo> info = db->findComponent(u"XLS Reader");
  // When the database has no XLS Reader, the context keeps the parameters it was created with.
  if (info) {
    ctx_->setComponentInfo(info.get());
    ctx_->setParameters(info->getParameters());
  }
}

void Harness::set(const char* name, const std::string& value) {
  ctx_->getParameters()->setString(quorl::W(name), quorl::fromUtf8(value));
}

quorl::Ptr<CXLSReader> Harness::makeReader() {
  return quorl::as<CXLSReader>(quorl::newInstance(CXLSReader::kValues.progId));
}

namespace {

// Records go to the caller's vector one by one instead of being returned, so those read before an
// exception are still there for readUntilFailure.
void readRecords(quorl::CContext* ctx, CXLSReader& reader, std::string& runFolder,
                 std::vector<Record>& records) {
  quorl::ComponentState state = reader.onInitialize(ctx);
  // Taken between initialising and reading, while the run is still under way.
  runFolder = reader.runFolder();
  while (state == quorl::kStateMore) {
    quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    state = reader.onProcess(ctx, record.get());
    // The state has already been updated, so skipping an empty record cannot repeat the loop on an
    // old state.
    if (record->getOutcome() == 0 || record->getProperties()->getCount() == 0) continue;
    Record r;
    quorl::iPropertyCollection* props = record->getProperties();
    for (std::size_t i = 0; i < props->getCount(); ++i) {
      quorl::iProperty* p = props->getPropertyAt(i);
      r[quorl::toUtf8(p->getName())] = p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "";
    }
    records.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Record> Harness::readAll(CXLSReader& reader) {
  std::vector<Record> records;
  readRecords(ctx_.get(), reader, lastRunFolder, records);
  // An exception from reading leaves before this call, so tests that expect a failure use
  // readUntilFailure.
  reader.onFinalize(ctx_.get());
  return records;
}

std::vector<Record> Harness::readUntilFailure(CXLSReader& reader, std::string& failure) {
  std::vector<Record> records;
  failure = "no error";
  try {
    readRecords(ctx_.get(), reader, lastRunFolder, records);
  } catch (const quorl::Exception& e) {
    failure = e.utf8();
  }
  // Stands after the catch so that it runs with and without a failure.
  reader.onFinalize(ctx_.get());
  return records;
}

}  // namespace xlstest
