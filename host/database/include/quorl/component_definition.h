#pragma once
// A component definition: name, identifier, implementation ProgID, declared parameters and the
// parameter values (defaults and whatever was set since). Learned models keep their model
// section as raw XML text.

#include <string>

#include "quorl/parameter_definition.h"

namespace quorl {

class CComponentInfo : public iComponentInfo {
 public:
  CComponentInfo();
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CComponentInfo> newInstance() { return make<CComponentInfo>(); }

  /// Parameters the host itself manages on every component (identifier, database path,
  /// checkpoint) rather than the component's author.
  static bool isInfrastructureParam(const WString& name);

  const WString& getName() const override { return name_; }
  const WString& getIdentifier() const override { return identifier_; }
  const NString& getProgId() const override { return progId_; }
  iPropertyCollection* getParameters() override { return params_.get(); }
  /// Declared parameters, in declaration order (groups included).
  void getParameterNames(Array<WString>& out) const override;
  /// Every value the definition holds, declared or not, in collection order.
  void getDataParameterNames(Array<WString>& out) const override;
  bool getParameterInfo(const WString& name, WString& type, unsigned& flags, WString& help,
                        WString& identifier) const override;
  bool getLegalValues(const WString& name, Array<WString>& out) const override;
  iParameter* getParameter(const WString& name) const override;
  Ptr<iComponentInfo> copyInfo() const override;

  void setName(const WString& name) { name_ = name; }
  void setIdentifier(const WString& id);
  void setProgId(const NString& progId) { progId_ = progId; }
  const WString& getDescription() const noexcept { return description_; }
  void setDescription(const WString& d) { description_ = d; }
  /// Declares a parameter and sets its default value (none when it has no default values).
  void declareParameter(ParameterInfo info);
  /// The declared parameter of that name (letters A to Z folded when no exact match), or null.
  const CParameter* findDeclared(const WString& name) const;

  /// The raw XML text inside the definition's model element; empty when it has none.
  const std::string& getModelXml() const noexcept { return modelXml_; }
  void setModelXml(std::string xml) { modelXml_ = std::move(xml); }
  void setSourceFile(std::string path) { sourceFile_ = std::move(path); }

  /// The default value of a parameter of the given type: one typed value for a single text, a
  /// string array for several, null for none.
  static Ptr<Value> makeDefaultValue(const WString& type, const Array<WString>& texts);

 private:
  WString name_, identifier_, description_;
  NString progId_;
  Ptr<CPropertyCollection> params_;
  Array<Ptr<CParameter>> declared_;
  std::string modelXml_;
  std::string sourceFile_;
};

}  // namespace quorl
