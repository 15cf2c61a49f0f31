#pragma once
// Named properties and property collections. A property holds one value or, after appends,
// several; a property defined empty holds none.

#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "quorl/property_refill.h"
#include "quorl/value.h"

namespace quorl {

/// The values of a property: the first is held inline, so a single-valued property needs no
/// separate list.
class ValueList {
 public:
  ValueList() = default;
  const Ptr<Value>* begin() const noexcept { return many_.empty() ? (one_ ? &one_ : nullptr) : many_.data(); }
  const Ptr<Value>* end() const noexcept { return begin() + size(); }
  std::size_t size() const noexcept { return many_.empty() ? (one_ ? 1 : 0) : many_.size(); }
  bool empty() const noexcept { return size() == 0; }
  /// The value when there is exactly one, else null.
  Value* single() const noexcept { return many_.empty() ? one_.get() : nullptr; }
  const Ptr<Value>& operator[](std::size_t i) const noexcept { return begin()[i]; }
  const Ptr<Value>& at(std::size_t i) const {
    if (i >= size()) throw InvalidIndexException(static_cast<long long>(i), static_cast<long long>(size()));
    return begin()[i];
  }
  void add(Ptr<Value> v) {
    if (!v) v = make<NullValue>();
    if (many_.empty() && !one_) {
      one_ = std::move(v);
      return;
    }
    if (many_.empty()) many_.push_back(std::move(one_));
    many_.push_back(std::move(v));
  }
  void clear() noexcept {
    one_.reset();
    many_.clear();
  }

 private:
  Ptr<Value> one_;
  std::vector<Ptr<Value>, PoolAllocator<Ptr<Value>>> many_;  // all values once there are two or more
};

class iProperty : public CountedObject {
 public:
  explicit iProperty(WString name) : name_(std::move(name)) {}
  static const ClassTag& classTag();
  QUORL_IDENTITY(iProperty, CountedObject)

  const WString& getName() const noexcept { return name_; }
  /// The first value, or null for a property defined empty.
  Value* getValue() const noexcept { return values_.empty() ? nullptr : values_[0].get(); }
  /// The stored first value, for changing it in place.
  Value* getStoredValue() noexcept { return getValue(); }
  std::size_t getValueCount() const noexcept { return values_.size(); }
  Value* getValueAt(std::size_t i) const { return values_.at(i).get(); }
  const ValueList& getValues() const noexcept { return values_; }

  /// Adds a copy of the value; the property then holds several values.
  void appendValue(const Value* v);
  void appendString(const WString& s);
  /// Adds the value itself, without a copy.
  void adoptValue(Ptr<Value> v) { values_.add(std::move(v)); }
  /// Makes the property hold one text value, reusing its text value when nothing else holds it.
  /// Always inlined: a reader refilling a record calls it once for every value.
  [[gnu::always_inline]] inline void setText(const wchar* text, std::size_t n) {
    Value* v = values_.single();
    // The class test by type description address spares a virtual call in the usual case.
    if (v && v->refCount() == 1 && &typeid(*v) == &typeid(StringValue)) {
      WString& held = static_cast<StringValue*>(v)->str();
      const std::size_t size = held.size();
      if (size == n) {
        // A text of the same length (common in a column) is written over the old one.
        copyUnits(held.data(), text, n);
        return;
      }
      // A shorter one too, once the held text is cut to its length; but a text grown large goes
      // back to the allocator when a much shorter one replaces it.
      if (n < size && (n > kKeepTextUpTo / 2 || held.capacity() <= kKeepTextUpTo)) {
        held.str().erase(n);
        copyUnits(held.data(), text, n);
        return;
      }
      growText(held, text, n);
      return;
    }
    replaceByText(text, n);
  }
  /// Makes the property hold one integer value, reusing its integer value when nothing else holds it.
  /// The setters are always inlined, as setText.
  [[gnu::always_inline]] inline void setInteger(long long x) {
    Value* v = values_.single();
    if (v && v->refCount() == 1 && &typeid(*v) == &typeid(IntegerValue)) {
      static_cast<IntegerValue*>(v)->set(x);
      return;
    }
    values_.clear();
    values_.add(make<IntegerValue>(x));
  }
  /// Makes the property hold one double value, reusing its double value when nothing else holds it.
  [[gnu::always_inline]] inline void setDouble(double x) {
    Value* v = values_.single();
    if (v && v->refCount() == 1 && &typeid(*v) == &typeid(DoubleValue)) {
      static_cast<DoubleValue*>(v)->set(x);
      return;
    }
    values_.clear();
    values_.add(make<DoubleValue>(x));
  }
  /// Replaces every value by one copy of v (none when v is null).
  void assign(const Value* v);
  void clearValues() { values_.clear(); }
  Ptr<iProperty> copy() const;

  /// Copies n units; short texts without a library call.
  [[gnu::always_inline]] static inline void copyUnits(wchar* to, const wchar* from, std::size_t n) noexcept {
    if (n >= 4 && n <= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 4, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 4, &b, 8);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n * sizeof(wchar));
    }
  }
  /// Texts above this many units are not kept for refilling.
  static constexpr std::size_t kKeepTextUpTo = 4096;

 private:
  /// setText for a text longer than the held one, or much shorter than its large buffer.
  void growText(WString& held, const wchar* text, std::size_t n);
  void replaceByText(const wchar* text, std::size_t n);
  // The values come first, beside the reference count, so that a refill's checks of both read
  // one cache line of the property, not two.
  ValueList values_;
  WString name_;
};

class iNode;

/// A collection of properties, kept in the order they were first set. Names compare exactly.
class iPropertyCollection : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  virtual std::size_t getCount() const = 0;
  virtual iProperty* getPropertyAt(std::size_t i) const = 0;
  /// The property; throws a quorl::Exception naming it when absent.
  virtual iProperty* getProperty(const WString& name) const = 0;
  /// The property, or null when absent.
  virtual iProperty* findProperty(const WString& name) const = 0;
  bool hasProperty(const WString& name) const { return findProperty(name) != nullptr; }
  /// Creates the property, or replaces its values, with one text value.
  virtual iProperty* setString(const WString& name, const WString& text, int flag = 0) = 0;
  /// Creates the property, or replaces its values, with a copy of the value (none for null).
  virtual iProperty* setValue(const WString& name, const Value* v, int flag = 0) = 0;
  /// As setValue, keeping the value itself instead of a copy.
  virtual iProperty* adoptValue(const WString& name, Ptr<Value> v) = 0;
  /// Creates the property, or empties it, with no value.
  virtual iProperty* defineEmpty(const WString& name, int flag = 0) = 0;
  /// Adds a property the caller knows to be absent, holding v itself (no lookup, no copy).
  virtual iProperty* appendNewProperty(const WString& name, Ptr<Value> v) = 0;
  /// Adds a property the caller knows to be absent, holding one text value.
  virtual iProperty* appendNewText(const WString& name, const wchar* text, std::size_t n) = 0;
  /// Adds a property the caller knows to be absent, holding a copy of v (none for null).
  virtual iProperty* appendNewValue(const WString& name, const Value* v) { return setValue(name, v); }
  virtual bool removeProperty(const WString& name) = 0;
  virtual void clearProperties() = 0;
  /// Adds the other collection's properties; existing ones are replaced only with replace set.
  virtual void merge(const iPropertyCollection& other, bool replace) = 0;
};

class CPropertyCollection : public iPropertyCollection, public iPropertyRefill {
 public:
  CPropertyCollection() = default;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CPropertyCollection> newInstance() { return make<CPropertyCollection>(); }
  /// A deep copy.
  Ptr<CPropertyCollection> copy() const;

  std::size_t getCount() const override { return props_.size(); }
  iProperty* getPropertyAt(std::size_t i) const override;
  /// The properties in order, getCount() of them: one who goes through all of them is spared a
  /// call and an index check for each.
  const Ptr<iProperty>* properties() const noexcept { return props_.data(); }
  iProperty* getProperty(const WString& name) const override;
  iProperty* findProperty(const WString& name) const override;
  iProperty* setString(const WString& name, const WString& text, int flag = 0) override;
  iProperty* setValue(const WString& name, const Value* v, int flag = 0) override;
  iProperty* adoptValue(const WString& name, Ptr<Value> v) override;
  iProperty* defineEmpty(const WString& name, int flag = 0) override;
  iProperty* appendNewProperty(const WString& name, Ptr<Value> v) override;
  iProperty* appendNewText(const WString& name, const wchar* text, std::size_t n) override;
  iProperty* appendNewValue(const WString& name, const Value* v) override;
  // iPropertyRefill
  void appendNewTexts(const WString* names, const TextSpan* texts, std::size_t count,
                      std::uint64_t namesStamp = 0) override;
  iProperty* appendForRefill(const WString& name) override { return addNew(name); }
  void appendForRefill(const WString* names, std::size_t count, iProperty** out,
                       std::uint64_t namesStamp = 0) override;
  bool removeProperty(const WString& name) override;
  void clearProperties() override;
  void merge(const iPropertyCollection& other, bool replace) override;

  /// Whether the properties are exactly those a stamped fill (appendNewTexts, appendForRefill
  /// with a names stamp) made from names[0, count), nothing having changed the list since; if so
  /// names, count and stamp receive that fill's. A reader of the names (a cache interning them)
  /// that has matched this array and stamp once need not compare the names again.
  bool filledFromStamped(const WString*& names, std::size_t& count, std::uint64_t& stamp) const noexcept {
    if (filledStamp_ == 0 || edits_ != filledAt_ || filledCount_ == 0 || props_.size() != filledCount_)
      return false;
    names = filledFrom_;
    count = filledCount_;
    stamp = filledStamp_;
    return true;
  }

 private:
  iProperty* obtain(const WString& name);
  /// A property for a new name: the one that stood at the same place before the collection was
  /// last cleared, when it has that name and nothing else holds it, else a new one.
  iProperty* addNew(const WString& name);
  void rebuildIndex() const;
  /// Takes the kept properties over whole when they are exactly these names, in this order, and
  /// held by nothing else; answers whether it did.
  bool takeOverSpares(const WString* names, std::size_t count, std::uint64_t namesStamp);
  /// Whether the kept properties come from a fill by these very names, untouched since.
  bool filledFromKnown(const WString* names, std::size_t count, std::uint64_t namesStamp) const noexcept {
    return namesStamp != 0 && namesStamp == filledStamp_ && names == filledFrom_ && count == filledCount_ &&
           edits_ == filledAt_;
  }
  /// Notes that the properties are now exactly names[0, count), in order.
  void noteFilledFrom(const WString* names, std::size_t count, std::uint64_t namesStamp) noexcept {
    filledFrom_ = names;
    filledCount_ = count;
    filledStamp_ = namesStamp;
    filledAt_ = edits_;
  }
  std::vector<Ptr<iProperty>, PoolAllocator<Ptr<iProperty>>> props_;
  // The properties of the last clear, kept so that a record refilled with the same columns makes
  // no new objects.
  std::vector<Ptr<iProperty>, PoolAllocator<Ptr<iProperty>>> spare_;
  // Name lookup by hash once a collection grows past a handful of properties.
  mutable std::unordered_map<WString, std::size_t> index_;
  mutable bool indexed_ = false;
  // Counts changes to the lists of properties made one by one; filledAt_ is its value when the
  // properties (or, after a clear, the kept ones) were last exactly filledFrom_[0, filledCount_)
  // under the names stamp filledStamp_.
  std::uint64_t edits_ = 0;
  std::uint64_t filledAt_ = ~std::uint64_t{0};
  const WString* filledFrom_ = nullptr;
  std::size_t filledCount_ = 0;
  std::uint64_t filledStamp_ = 0;
};

}  // namespace quorl
