#pragma once
// CComponentReader: emits records describing component definitions, from a component or folder
// of the component database, a component definition file or a directory of them: one record per
// component, per folder entry, or per parameter of a component.

#include "kex/component_base.h"
#include "quorl/component_info.h"
#include "readers/component/component_xml_files.h"

class CComponentReader
    : public kex::Component<CComponentReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.ComponentReader.1", u"ComponentReader",
                                                "CComponentReader",
                                                u"Can't call CComponentReader(const CComponentReader&)"};
  CComponentReader() = default;
  CComponentReader(const CComponentReader&) : CComponentReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;

  enum SourceKind : int { kDatabaseComponent = 0, kDatabaseFolder = 1, kXmlFile = 2, kXmlDirectory = 3 };
  enum OutputMode : int { kComponents = 0, kFolderContents = 1, kParameters = 2, kDataParameters = 3 };

 private:
  quorl::ComponentState initialize(quorl::iContext* ctx);
  quorl::ComponentState process(quorl::iContext* ctx, quorl::iDataRecord* record);
  /// Makes the next item current; false when the source has no more.
  bool takeNextItem(quorl::iContext* ctx);
  quorl::ComponentState outputComponent(quorl::iContext* ctx, quorl::iDataRecord* record);
  quorl::ComponentState outputFolderEntry(quorl::iDataRecord* record);
  quorl::ComponentState outputParameter(quorl::iDataRecord* record);
  quorl::ComponentState outputDataParameter(quorl::iDataRecord* record);
  void CollectComponentNames(quorl::iComponentDatabase* db, const quorl::WString& folder);
  void CollectXMLFiles(const quorl::WString& directory);
  void CollectParameterNames(bool dataParameters);
  /// The text that stands for a password value: which one tells only whether a value was set.
  const char16_t* obscuredPassword(const quorl::Value* value);
  /// A copy of the current definition whose password values are obscured.
  quorl::Ptr<quorl::iComponentInfo> withoutPasswords();
  void releaseCurrent();

  quorl::WString source_;
  quorl::WString paramType_, paramHelp_, paramIdentifier_;
  int sourceKind_ = kDatabaseComponent;
  int outputMode_ = kComponents;
  quorl::StringArrayValue values_;
  quorl::Array<quorl::WString> componentPaths_, componentNames_, parameterNames_, xmlFiles_;
  unsigned callCounter_ = 0, parameterIndex_ = 0, itemIndex_ = 0;
  quorl::Ptr<quorl::iComponentInfo> current_;
  quorl::WString componentIdentifier_;
  unsigned maximum_ = 0;
  // The item being output: its database path, name and definition file.
  quorl::WString itemPath_, itemName_, itemFile_;
  ComponentXmlFiles walk_;
};
