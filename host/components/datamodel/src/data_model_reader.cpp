/*
 * Turns a list of XML paths into records, one document per onProcess call. onInitialize fills the
 * list and resets the cursor that onProcess advances and onProcessCatch reads to decide whether to
 * continue. It must therefore run before the first onProcess.
 */
#include "quorl/data_model_reader.h"

#include "element_node_tree.h"
#include "quorl/constants.h"
#include "quorl/registered_class.h"
#include "quorl/util.h"
#include "quorl/xml_reader_functions.h"

namespace quorl {

namespace {
[[maybe_unused]] const bool g_registeredAtLoad = (registerDataModelReader(), true);
}  // namespace

// The function-local static is built on the first call only, so the load-time call and later
// explicit ones share one registration.
void registerDataModelReader() { static RegisteredClass<CDataModelReader> classObject; }

const ClassTag& CDataModelReader::classTag() {
  static const ClassTagDecl tag(kDataModelReaderProgId);
  return tag;
}

void* CDataModelReader::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == classTag()) return this;
  if (void* found = ComponentObject::_SeekClassIdentity(tag)) return found;
  return iComponentErrorHandler::_SeekClassIdentity(tag);
}

ComponentState CDataModelReader::onInitialize(iContext* ctx) {
  sources_.clear();
  next_ = 0;
  if (iProperty* source = quorl::util::findParameter(ctx->getParameters(), KVR_Source)) {
    for (auto& v : source->getValues()) {
      WString path;
      // Missing, unconvertible and empty values are dropped here, so next_ counts usable paths
      // only.
      if (v && v->findString(path) && !path.empty()) sources_.add(path);
    }
  }
  return sources_.empty() ? kStateDone : kStateMore;
}

ComponentState CDataModelReader::onProcess(iContext* ctx, iDataRecord* record) {
  if (next_ >= sources_.size()) {
    record->setOutcome(0);
    return kStateDone;
  }
  const WString& path = sources_[next_++];  // counted before parsing, so a failed document is skipped
  // The parse refuses documents nested deeper than the XML depth limit, which also bounds the
  // recursion of the node tree built from it.
  std::unique_ptr<XMLElement> root =
      CXMLReaderFunctions::ReadElementTreeFromFile(path, XMLLimits::fromContext(ctx));
  record->setNode(elementNodeTree(*root).get());
  record->getProperties()->setString(KVR_Source, path);
  record->setOutcome(1);
  // Returned even after the last document; the following call finds the list used up and ends with
  // outcome 0.
  return kStateMore;
}

void CDataModelReader::onFinalize(iContext*) {
  sources_.clear();
  next_ = 0;
}

ComponentState CDataModelReader::onProcessCatch(iContext*, Exception&, iDataRecord* record, bool) {
  if (!record) return kStateDone;
  record->setOutcome(0);
  // With three sources, a failure in the second leaves next_ at 2, so reading continues; in the
  // third, 3 < 3 ends it.
  return next_ < sources_.size() ? kStateMore : kStateDone;
}

}  // namespace quorl
