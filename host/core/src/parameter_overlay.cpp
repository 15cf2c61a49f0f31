/*
 * Presents a base collection and a record's properties as one collection, copying only when it
 * must. Reads go straight to base_ until something is written; own() then copies the base into
 * own_ and lets go of base_, and later calls use own_. After each call at most one of the two is
 * set, and with neither the collection is empty. layOver starts afresh, so whatever was written
 * since the last layOver is gone.
 */
#include "quorl/parameter_overlay.h"

#include "quorl/exception.h"

namespace quorl {

const ClassTag& ParameterOverlay::classTag() {
  static const ClassTagDecl tag("quorl.ParameterOverlay");
  return tag;
}

void* ParameterOverlay::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == ParameterOverlay::classTag()) return this;
  return iPropertyCollection::_SeekClassIdentity(tag);
}

// The record wins over the base: A=1, B=2 under a record with B=3 gives A=1, B=3. base_ is set and
// own_ dropped before own() runs, which would otherwise go on with the previous record's values.
void ParameterOverlay::layOver(iPropertyCollection* base, const iPropertyCollection* record) {
  // Called for every record: the same base again costs no change of counts.
  if (base_.get() != base) base_ = base;
  if (own_) own_ = nullptr;
  // The record's properties are taken as they are now: the call fills the record afterwards.
  if (record && record->getCount() != 0) own().merge(*record, true);
}

// merge copies the values, so writes made through this overlay leave the base unchanged. A
// property pointer fetched before the first write still belongs to the base, not to the copy.
CPropertyCollection& ParameterOverlay::own() {
  if (!own_) {
    own_ = make<CPropertyCollection>();
    if (base_) own_->merge(*base_, true);
    base_ = nullptr;
  }
  return *own_;
}

std::size_t ParameterOverlay::getCount() const {
  if (own_) return own_->getCount();
  return base_ ? base_->getCount() : 0;
}

iProperty* ParameterOverlay::getPropertyAt(std::size_t i) const {
  if (own_) return own_->getPropertyAt(i);
  if (!base_) throw InvalidIndexException(static_cast<long long>(i), 0);
  return base_->getPropertyAt(i);
}

iProperty* ParameterOverlay::getProperty(const WString& name) const {
  if (own_) return own_->getProperty(name);
  if (!base_) throw Exception(u"Property '%ls' not found", name.c_str());
  return base_->getProperty(name);
}

iProperty* ParameterOverlay::findProperty(const WString& name) const {
  if (own_) return own_->findProperty(name);
  return base_ ? base_->findProperty(name) : nullptr;
}

iProperty* ParameterOverlay::setString(const WString& name, const WString& text, int flag) {
  return own().setString(name, text, flag);
}

iProperty* ParameterOverlay::setValue(const WString& name, const Value* v, int flag) {
  return own().setValue(name, v, flag);
}

iProperty* ParameterOverlay::adoptValue(const WString& name, Ptr<Value> v) {
  return own().adoptValue(name, std::move(v));
}

iProperty* ParameterOverlay::defineEmpty(const WString& name, int flag) {
  return own().defineEmpty(name, flag);
}

iProperty* ParameterOverlay::appendNewProperty(const WString& name, Ptr<Value> v) {
  return own().appendNewProperty(name, std::move(v));
}

iProperty* ParameterOverlay::appendNewText(const WString& name, const wchar* text, std::size_t n) {
  return own().appendNewText(name, text, n);
}

iProperty* ParameterOverlay::appendNewValue(const WString& name, const Value* v) {
  return own().appendNewValue(name, v);
}

bool ParameterOverlay::removeProperty(const WString& name) { return own().removeProperty(name); }

void ParameterOverlay::clearProperties() {
  // Nothing of the base is needed for an empty collection.
  base_ = nullptr;
  if (!own_) own_ = make<CPropertyCollection>();
  own_->clearProperties();
}

void ParameterOverlay::merge(const iPropertyCollection& other, bool replace) { own().merge(other, replace); }

}  // namespace quorl
