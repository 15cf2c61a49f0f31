#pragma once
// Component definitions: a component's name, identifiers and parameter descriptions, and the
// component database that holds them.

#include "quorl/property.h"

namespace quorl {

/// Parameter flag bits.
enum ParameterFlags : unsigned {
  kParamRequired = 1,
  kParamVisible = 2,
  kParamMultiSelect = 4,
  kParamHidden = 8
};

/// One parameter's description.
struct ParameterInfo {
  WString name;
  WString type;  // e.g. "String", "Boolean", "Integer", "Double", "Password", "File"
  unsigned flags = kParamVisible;
  WString help;
  WString identifier;  // GUID text in braces, or empty
  Array<WString> legalValues;
  Array<WString> defaultValues;
  int implementationKind = 0;
  Array<WString> baseImplementations;  // component identifiers whose implementation this is
  Array<WString> groupParents;
  Array<WString> groupMembers;  // for a group parameter
  bool groupExpanded = false;
};

class iParameter : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual int getImplementationKind() const = 0;
  virtual bool isBaseImplementation(const WString& componentIdentifier) const = 0;
  virtual void getGroupParents(Array<WString>& out) const = 0;
};

class iGroupParameter : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual void getMembers(Array<WString>& out) const = 0;
  virtual bool isExpanded() const = 0;
};

class iComponentInfo : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual const WString& getName() const = 0;
  /// The identifier (GUID text in braces).
  virtual const WString& getIdentifier() const = 0;
  /// The ProgID of the implementation.
  virtual const NString& getProgId() const = 0;
  /// Parameter values: the definition's defaults and whatever was set on it.
  virtual iPropertyCollection* getParameters() = 0;
  virtual void getParameterNames(Array<WString>& out) const = 0;
  virtual void getDataParameterNames(Array<WString>& out) const = 0;
  /// The description of a parameter; false when the definition has none of that name.
  virtual bool getParameterInfo(const WString& name, WString& type, unsigned& flags, WString& help,
                                WString& identifier) const = 0;
  virtual bool getLegalValues(const WString& name, Array<WString>& out) const = 0;
  /// The parameter's object, for its implementation and group details; null when absent.
  virtual iParameter* getParameter(const WString& name) const = 0;
  /// A copy that can be changed without changing this definition.
  virtual Ptr<iComponentInfo> copyInfo() const = 0;
};

class iComponentDatabase : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  /// A named map (keys to texts), or null.
  virtual iPropertyCollection* getMap(const WString& mapName) = 0;
  virtual void listFolder(const WString& folder, Array<WString>& names, int flags) = 0;
  virtual void listSubfolders(const WString& folder, Array<WString>& names) = 0;
  virtual bool resolveComponentLocation(const WString& item, WString& location, bool flag,
                                        Array<WString>& others) = 0;
  virtual bool resolvePath(const WString& text, WString& out, bool flag) = 0;
  /// A definition by path, name or identifier; null when none.
  virtual Ptr<iComponentInfo> findComponent(const WString& pathNameOrId) = 0;
};

}  // namespace quorl
