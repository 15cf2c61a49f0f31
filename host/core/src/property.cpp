#include "quorl/property.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace quorl {

const ClassTag& iProperty::classTag() {
  static const ClassTagDecl tag("quorl.iProperty");
  return tag;
}

void iProperty::appendValue(const Value* v) { values_.add(v ? v->copy() : Ptr<Value>(make<NullValue>())); }

void iProperty::appendString(const WString& s) { values_.add(make<StringValue>(s)); }

namespace {

// Makes target, of the same class as v, equal to v; answers false for classes not handled here.
// Classes are told apart by the addresses of their type descriptions, which costs no name
// comparison; a class whose description is not the one seen here just takes the general path.
bool assignSameClass(const Value& v, Value& target) {
  const std::type_info* type = &typeid(v);
  if (type == &typeid(StringValue)) {
    WString& held = static_cast<StringValue&>(target).str();
    const WString& text = static_cast<const StringValue&>(v).str();
    // A text grown large goes back to the allocator when a much shorter one replaces it.
    if (held.capacity() > iProperty::kKeepTextUpTo && text.size() <= iProperty::kKeepTextUpTo / 2)
      held = WString(text);
    else
      held = text;
    return true;
  }
  if (type == &typeid(IntegerValue)) {
    static_cast<IntegerValue&>(target).set(v.getInteger());
    return true;
  }
  if (type == &typeid(DoubleValue)) {
    static_cast<DoubleValue&>(target).set(v.getDouble());
    return true;
  }
  if (type == &typeid(DateTimeValue) || type == &typeid(MissingValue)) return v.assignTo(target);
  return false;
}

}  // namespace

void iProperty::assign(const Value* v) {
  // A single value of the same class that nothing else holds takes the new value in place.
  if (v && values_.size() == 1) {
    Value* held = values_[0].get();
    if (held->refCount() == 1 && &typeid(*held) == &typeid(*v) && assignSameClass(*v, *held)) return;
  }
  values_.clear();
  if (v) values_.add(v->copy());
}

void iProperty::growText(WString& held, const wchar* text, std::size_t n) {
  if (n > kKeepTextUpTo / 2 || held.capacity() <= kKeepTextUpTo) {
    // clear and append: the held buffer is refilled, or grown, without assign's overlap checks.
    held.str().clear();
    held.str().append(text, n);
    return;
  }
  replaceByText(text, n);
}

void iProperty::replaceByText(const wchar* text, std::size_t n) {
  Value* v = values_.single();
  // A text value of another class, or one that was kept with a large buffer.
  if (v && v->refCount() == 1 && v->getType() == kStringType && &typeid(*v) != &typeid(StringValue)) {
    static_cast<StringValue*>(v)->set(text, n);
    return;
  }
  values_.clear();
  values_.add(make<StringValue>(text, n));
}

Ptr<iProperty> iProperty::copy() const {
  auto p = make<iProperty>(name_);
  for (auto& v : values_) p->values_.add(v ? v->copy() : Ptr<Value>());
  return p;
}

const ClassTag& iPropertyCollection::classTag() {
  static const ClassTagDecl tag("quorl.iPropertyCollection");
  return tag;
}

const ClassTag& iPropertyRefill::classTag() {
  static const ClassTagDecl tag("quorl.iPropertyRefill");
  return tag;
}

std::uint64_t iPropertyRefill::newNamesStamp() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

iPropertyRefill* refillOf(iPropertyCollection& collection) {
  // The host's own collection, asked for by every refilled record, is told by the address of its
  // type description, without the identity look-up through the object's bases.
  if (&typeid(collection) == &typeid(CPropertyCollection))
    return &static_cast<CPropertyCollection&>(collection);
  return static_cast<iPropertyRefill*>(collection.findAs(iPropertyRefill::classTag()));
}

void appendNewTexts(iPropertyCollection& into, const WString* names, const TextSpan* texts, std::size_t count,
                    std::uint64_t namesStamp) {
  if (&typeid(into) == &typeid(CPropertyCollection)) {
    // A direct call for the host's own collection.
    static_cast<CPropertyCollection&>(into).CPropertyCollection::appendNewTexts(names, texts, count,
                                                                                namesStamp);
    return;
  }
  if (iPropertyRefill* refill = refillOf(into)) {
    refill->appendNewTexts(names, texts, count, namesStamp);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i].text)
      into.appendNewText(names[i], texts[i].text, texts[i].length);
    else
      into.defineEmpty(names[i]);
  }
}

void appendForRefill(iPropertyCollection& into, const WString* names, std::size_t count, iProperty** out,
                     std::uint64_t namesStamp) {
  if (&typeid(into) == &typeid(CPropertyCollection)) {
    static_cast<CPropertyCollection&>(into).CPropertyCollection::appendForRefill(names, count, out,
                                                                                 namesStamp);
    return;
  }
  if (iPropertyRefill* refill = refillOf(into)) {
    refill->appendForRefill(names, count, out, namesStamp);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = into.defineEmpty(names[i]);
}

void* iPropertyCollection::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == iPropertyCollection::classTag()) return static_cast<iPropertyCollection*>(this);
  return CountedObject::_SeekClassIdentity(tag);
}

const ClassTag& CPropertyCollection::classTag() {
  static const ClassTagDecl tag("quorl.CPropertyCollection");
  return tag;
}

void* CPropertyCollection::_SeekClassIdentity(const ClassTag& tag) {
  // Asked for by every refilled record: answered first.
  if (tag == iPropertyRefill::classTag()) return static_cast<iPropertyRefill*>(this);
  if (tag == CPropertyCollection::classTag()) return this;
  return iPropertyCollection::_SeekClassIdentity(tag);
}

namespace {
constexpr std::size_t kIndexFrom = 12;  // below this a scan beats hashing

// Name equality for the refill check: lengths first, then the units eight bytes at a time.
inline bool sameName(const WString& a, const WString& b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = reinterpret_cast<const char*>(a.data());
  const char* y = reinterpret_cast<const char*>(b.data());
  if (x == y) return true;
  std::size_t bytes = n * sizeof(wchar);
  for (; bytes >= 8; bytes -= 8, x += 8, y += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return false;
  }
  for (; bytes > 0; bytes -= 2, x += 2, y += 2) {
    std::uint16_t u, v;
    std::memcpy(&u, x, 2);
    std::memcpy(&v, y, 2);
    if (u != v) return false;
  }
  return true;
}
}  // namespace

void CPropertyCollection::rebuildIndex() const {
  index_.clear();
  for (std::size_t i = 0; i < props_.size(); ++i) index_.emplace(props_[i]->getName(), i);
  indexed_ = true;
}

iProperty* CPropertyCollection::findProperty(const WString& name) const {
  if (props_.size() < kIndexFrom) {
    for (auto& p : props_)
      if (sameName(p->getName(), name)) return p.get();
    return nullptr;
  }
  if (!indexed_) rebuildIndex();
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : props_[it->second].get();
}

iProperty* CPropertyCollection::getPropertyAt(std::size_t i) const {
  if (i >= props_.size())
    throw InvalidIndexException(static_cast<long long>(i), static_cast<long long>(props_.size()));
  return props_[i].get();
}

iProperty* CPropertyCollection::getProperty(const WString& name) const {
  iProperty* p = findProperty(name);
  if (!p) throw Exception(u"Property '%ls' not found", name.c_str());
  return p;
}

iProperty* CPropertyCollection::addNew(const WString& name) {
  ++edits_;
  const std::size_t k = props_.size();
  if (k < spare_.size() && spare_[k] && spare_[k]->refCount() == 1 && sameName(spare_[k]->getName(), name)) {
    props_.push_back(std::move(spare_[k]));
  } else {
    if (props_.empty()) props_.reserve(std::max<std::size_t>(8, spare_.size()));
    props_.push_back(make<iProperty>(name));
  }
  if (indexed_) index_.emplace(name, props_.size() - 1);
  return props_.back().get();
}

iProperty* CPropertyCollection::obtain(const WString& name) {
  if (iProperty* p = findProperty(name)) return p;
  return addNew(name);
}

iProperty* CPropertyCollection::setString(const WString& name, const WString& text, int) {
  iProperty* p = obtain(name);
  p->setText(text.data(), text.size());
  return p;
}

iProperty* CPropertyCollection::setValue(const WString& name, const Value* v, int) {
  iProperty* p = obtain(name);
  p->assign(v);
  return p;
}

iProperty* CPropertyCollection::adoptValue(const WString& name, Ptr<Value> v) {
  iProperty* p = obtain(name);
  p->clearValues();
  if (v) p->adoptValue(std::move(v));
  return p;
}

iProperty* CPropertyCollection::appendNewProperty(const WString& name, Ptr<Value> v) {
  iProperty* p = addNew(name);
  p->clearValues();
  if (v) p->adoptValue(std::move(v));
  return p;
}

iProperty* CPropertyCollection::appendNewText(const WString& name, const wchar* text, std::size_t n) {
  iProperty* p = addNew(name);
  p->setText(text, n);
  return p;
}

iProperty* CPropertyCollection::appendNewValue(const WString& name, const Value* v) {
  iProperty* p = addNew(name);
  p->assign(v);
  return p;
}

bool CPropertyCollection::takeOverSpares(const WString* names, std::size_t count, std::uint64_t namesStamp) {
  if (!props_.empty() || spare_.size() != count || indexed_) return false;
  // Kept from a fill by these very names, untouched since: the names are known to match.
  const bool known = filledFromKnown(names, count, namesStamp);
  const Ptr<iProperty>* spares = spare_.data();
  if (known) {
    // Only whether something outside took hold of a property since.
    for (std::size_t i = 0; i < count; ++i)
      if (!spares[i] || spares[i]->refCount() != 1) return false;
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const iProperty* s = spares[i].get();
      if (!s || s->refCount() != 1 || !sameName(s->getName(), names[i])) return false;
    }
  }
  props_.swap(spare_);
  noteFilledFrom(names, count, namesStamp);
  return true;
}

void CPropertyCollection::appendNewTexts(const WString* names, const TextSpan* texts, std::size_t count,
                                         std::uint64_t namesStamp) {
  if (props_.empty() && spare_.size() == count && !indexed_ && filledFromKnown(names, count, namesStamp)) {
    // The usual refill of the same names: each kept property is checked and given its value in
    // one pass. One that something outside holds stops it; the ones refilled before it hold
    // nothing anyone sees, and the general path below sets them again.
    const Ptr<iProperty>* spares = spare_.data();
    std::size_t i = 0;
    for (; i < count; ++i) {
      iProperty* p = spares[i].get();
      if (!p || p->refCount() != 1) break;
      if (texts[i].text)
        p->setText(texts[i].text, texts[i].length);
      else
        p->clearValues();
    }
    if (i == count) {
      props_.swap(spare_);
      noteFilledFrom(names, count, namesStamp);
      return;
    }
  }
  // A refill whose names have to be compared: only the values are set.
  if (takeOverSpares(names, count, namesStamp)) {
    for (std::size_t i = 0; i < count; ++i) {
      iProperty* p = props_[i].get();
      if (texts[i].text)
        p->setText(texts[i].text, texts[i].length);
      else
        p->clearValues();
    }
    return;
  }
  ++edits_;
  const bool fromEmpty = props_.empty();
  std::size_t k = props_.size();
  if (props_.capacity() < k + count) props_.reserve(std::max(k + count, spare_.size()));
  for (std::size_t i = 0; i < count; ++i, ++k) {
    iProperty* p;
    if (k < spare_.size() && spare_[k] && spare_[k]->refCount() == 1 &&
        sameName(spare_[k]->getName(), names[i])) {
      p = spare_[k].get();
      props_.push_back(std::move(spare_[k]));
    } else {
      props_.push_back(make<iProperty>(names[i]));
      p = props_.back().get();
    }
    if (texts[i].text)
      p->setText(texts[i].text, texts[i].length);
    else
      p->clearValues();
    if (indexed_) index_.emplace(names[i], k);
  }
  if (fromEmpty) noteFilledFrom(names, count, namesStamp);
}

void CPropertyCollection::appendForRefill(const WString* names, std::size_t count, iProperty** out,
                                          std::uint64_t namesStamp) {
  if (props_.empty() && spare_.size() == count && !indexed_ && filledFromKnown(names, count, namesStamp)) {
    // The usual refill of the same names: the kept properties are handed out as they are checked.
    const Ptr<iProperty>* spares = spare_.data();
    std::size_t i = 0;
    for (; i < count; ++i) {
      iProperty* s = spares[i].get();
      if (!s || s->refCount() != 1) break;
      out[i] = s;
    }
    if (i == count) {
      props_.swap(spare_);
      noteFilledFrom(names, count, namesStamp);
      return;
    }
  }
  if (takeOverSpares(names, count, namesStamp)) {
    for (std::size_t i = 0; i < count; ++i) out[i] = props_[i].get();
    return;
  }
  const bool fromEmpty = props_.empty();
  for (std::size_t i = 0; i < count; ++i) out[i] = addNew(names[i]);
  if (fromEmpty) noteFilledFrom(names, count, namesStamp);
}

iProperty* CPropertyCollection::defineEmpty(const WString& name, int) {
  iProperty* p = obtain(name);
  p->clearValues();
  return p;
}

bool CPropertyCollection::removeProperty(const WString& name) {
  for (std::size_t i = 0; i < props_.size(); ++i) {
    if (props_[i]->getName() == name) {
      props_.erase(props_.begin() + static_cast<std::ptrdiff_t>(i));
      ++edits_;
      indexed_ = false;
      index_.clear();
      return true;
    }
  }
  return false;
}

void CPropertyCollection::clearProperties() {
  // Cleared again before a refill (a host resets the record, then a reader clears it): the
  // properties kept by the first clear stay for the refill.
  if (props_.empty()) {
    if (!index_.empty()) index_.clear();
    indexed_ = false;
    return;
  }
  // The properties are kept, values and all, for the next fill to refill in place (the setters
  // replace a value they cannot reuse, and a large text, then). The properties kept from the
  // clear before, which that fill did not take up, go now.
  spare_.swap(props_);
  props_.clear();
  if (!index_.empty()) index_.clear();
  indexed_ = false;
}

void CPropertyCollection::merge(const iPropertyCollection& other, bool replace) {
  for (std::size_t i = 0; i < other.getCount(); ++i) {
    iProperty* src = other.getPropertyAt(i);
    iProperty* dst = findProperty(src->getName());
    if (dst && !replace) continue;
    if (!dst) dst = addNew(src->getName());
    // A single value is copied into the value the property kept from a refill when they are of one
    // class and nothing else holds it.
    if (Value* only = src->getValues().single()) {
      dst->assign(only);
      continue;
    }
    dst->clearValues();
    for (auto& v : src->getValues()) dst->adoptValue(v ? v->copy() : Ptr<Value>(make<NullValue>()));
  }
}

Ptr<CPropertyCollection> CPropertyCollection::copy() const {
  auto c = make<CPropertyCollection>();
  for (auto& p : props_) c->props_.push_back(p->copy());
  return c;
}

}  // namespace quorl
