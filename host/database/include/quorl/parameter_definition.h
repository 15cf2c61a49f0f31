#pragma once
// One declared parameter of a component definition: its description, implementation and group
// details. Immutable once made, so copies of a definition share it.

#include "quorl/component_info.h"

namespace quorl {

class CParameter : public iParameter, public iGroupParameter {
 public:
  explicit CParameter(ParameterInfo info) : info_(std::move(info)) {}
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  const ParameterInfo& info() const noexcept { return info_; }

  int getImplementationKind() const override { return info_.implementationKind; }
  /// True when the component identifier is one whose implementation this parameter is; the
  /// comparison folds the letters A to Z, as identifiers are hexadecimal text.
  bool isBaseImplementation(const WString& componentIdentifier) const override;
  /// The list-filling operations replace the array's contents.
  void getGroupParents(Array<WString>& out) const override { out = info_.groupParents; }
  void getMembers(Array<WString>& out) const override { out = info_.groupMembers; }
  bool isExpanded() const override { return info_.groupExpanded; }

 private:
  ParameterInfo info_;
};

}  // namespace quorl
