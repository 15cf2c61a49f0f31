#pragma once
// The data model reader "Korvath.DataModelReader.1": a source component that reads the XML
// documents named by its "Source" parameter (every value of it, in order) and emits one record
// per document. The record's node mirrors the document's element tree: a node per element, its
// type the element's name as written, its properties the element's attributes and, when the
// element has text that is not blank, "#text" holding it trimmed; child nodes in document order.
// The record also carries "Source" with the document's path. A document that fails to parse is
// skipped by onProcessCatch, and reading goes on with the next.

#include "quorl/component.h"
#include "quorl/context.h"

namespace quorl {

inline constexpr char kDataModelReaderProgId[] = "Korvath.DataModelReader.1";

/// Registers the class object with the host class registry, as loading the library does; safe
/// to call again. Callers that create the reader by ProgID call it to make sure the library is
/// loaded.
void registerDataModelReader();

class CDataModelReader : public ComponentObject, public iComponentErrorHandler {
 public:
  static const ClassTag& classTag();
  const ClassTag& getClassTag() const override { return classTag(); }
  void* _SeekClassIdentity(const ClassTag& tag) override;

  ComponentState onInitialize(iContext* ctx) override;
  ComponentState onProcess(iContext* ctx, iDataRecord* record) override;
  void onFinalize(iContext* ctx) override;
  ComponentState onProcessCatch(iContext* ctx, Exception& e, iDataRecord* record, bool flag) override;

 private:
  Array<WString> sources_;
  std::size_t next_ = 0;
};

}  // namespace quorl
