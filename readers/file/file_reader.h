#pragma once
// CFileReader: reads any file by having the host create the reader component that suits its
// extension, handing its own parameter values over and forwarding every call to it.

#include "kex/component_base.h"
#include "quorl/component_info.h"
#include "quorl/parameter_overlay.h"
#include "quorl/schema.h"

class CFileReader
    : public kex::Component<CFileReader,
                            kex::Identity<quorl::ComponentObject, quorl::iIndexData, quorl::iSchemaSource>,
                            quorl::ComponentObject, quorl::iIndexData, quorl::iSchemaSource> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.FileReader.1", u"CFileReader", "CFileReader",
                                                u"Cannot call 'CFileReader(const CFileReader&)'"};
  CFileReader() = default;
  CFileReader(const CFileReader&) : CFileReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& keyNames, bool caseSensitive,
                   const quorl::ClassTag& keyType, bool flag, bool listType) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  /// The schema of the reader chosen for the source, when it offers one.
  bool describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) override;

  quorl::iComponent* workingComponent() override { return underlyingReader_.get(); }

  /// The component name last tried or chosen.
  const quorl::WString& componentName() const noexcept { return componentName_; }

 protected:
  // The unwrapped bodies, which the multiple source reader wraps under its own label too.
  quorl::ComponentState initializeReader(quorl::iContext* ctx);
  quorl::ComponentState processRecord(quorl::iContext* ctx, quorl::iDataRecord* record);
  void finalizeReader(quorl::iContext* ctx);

 private:
  /// Finds the reader for the source's kind (quorl::chooseReaderForSource) into the underlying
  /// definition; false when none.
  bool GetComponentInfoFromExtension(quorl::iComponentDatabase* db, const quorl::WString& source,
                                     quorl::iPropertyCollection* map);
  void transferParameters(quorl::iContext* ctx, bool autoPromote);
  [[noreturn]] static void noIndexedLookup();

  quorl::Ptr<quorl::iIndexData> underlyingIndex_;
  quorl::Ptr<quorl::iComponent> underlyingReader_;
  quorl::Ptr<quorl::iComponentInfo> underlyingInfo_;
  quorl::WString componentName_;
  // Why no reader was found for the source, for the message when no default is given either.
  quorl::WString notFoundReason_;
  // The underlying definition's parameters with each record laid over them, kept from one
  // record's call to the next.
  quorl::Ptr<quorl::ParameterOverlay> parameterOverlay_;
};
