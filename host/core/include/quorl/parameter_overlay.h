#pragma once
// ParameterOverlay: a definition's parameters made current for one call with a data record laid
// over them, without copying them for every call. While the record laid over is empty and nobody
// writes, every question goes to the definition's own collection; the first change (or a record
// that holds properties) makes a private copy that takes every further question, so that changes
// made during the call stay off the definition, as with a copy made up front.

#include "quorl/property.h"

namespace quorl {

class ParameterOverlay : public iPropertyCollection {
 public:
  ParameterOverlay() = default;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  /// Starts over: the parameters are base's (none for null), with the record's properties laid
  /// over them as they are now (none for null).
  void layOver(iPropertyCollection* base, const iPropertyCollection* record);
  /// Whether the questions still go to the base itself (no copy was made).
  bool sharesBase() const noexcept { return !own_; }

  std::size_t getCount() const override;
  iProperty* getPropertyAt(std::size_t i) const override;
  iProperty* getProperty(const WString& name) const override;
  iProperty* findProperty(const WString& name) const override;
  iProperty* setString(const WString& name, const WString& text, int flag = 0) override;
  iProperty* setValue(const WString& name, const Value* v, int flag = 0) override;
  iProperty* adoptValue(const WString& name, Ptr<Value> v) override;
  iProperty* defineEmpty(const WString& name, int flag = 0) override;
  iProperty* appendNewProperty(const WString& name, Ptr<Value> v) override;
  iProperty* appendNewText(const WString& name, const wchar* text, std::size_t n) override;
  iProperty* appendNewValue(const WString& name, const Value* v) override;
  bool removeProperty(const WString& name) override;
  void clearProperties() override;
  void merge(const iPropertyCollection& other, bool replace) override;

 private:
  /// The private copy, made from the base on first need.
  CPropertyCollection& own();

  Ptr<iPropertyCollection> base_;
  Ptr<CPropertyCollection> own_;
};

}  // namespace quorl
