#pragma once
// Typed values. Every value is a counted object; a property holds values through counted pointers.

#include <cstdint>
#include <vector>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/object.h"
#include "quorl/ptr.h"

namespace quorl {

/// Host variable types, as answered by Value::getType and util::getVariableType.
enum VariableType : int {
  kMissingType = 0,
  kNullType = 1,
  kBooleanType = 2,
  kIntegerType = 3,
  kDoubleType = 4,
  kDateTimeType = 5,
  kStringType = 6,
  kStringArrayType = 7,
  kIntegerArrayType = 8,
  kDoubleArrayType = 9,
  kByteArrayType = 10,
  kFlexArrayType = 11,
  kNDimensionalArrayType = 12,
};

class Value : public CountedObject {
 public:
  static const ClassTag& classTag();
  QUORL_IDENTITY(Value, CountedObject)

  virtual int getType() const = 0;
  /// Elements of an array value; 1 for a scalar, 0 for missing and null values.
  virtual std::size_t getSize() const { return 1; }
  /// Conversions; a value that has no such reading throws a quorl::Exception.
  virtual long long getInteger() const;
  virtual bool getBoolean() const;
  virtual double getDouble() const;
  virtual WString getString() const = 0;
  /// Puts the text into out and answers true; false (out untouched) for missing and null values.
  virtual bool findString(WString& out) const {
    out = getString();
    return true;
  }
  virtual void clear() = 0;
  /// A deep copy.
  virtual Ptr<Value> copy() const = 0;
  /// Makes target equal to this value when both are of one class; answers false otherwise.
  virtual bool assignTo(Value& target) const;
  virtual bool equals(const Value& other) const;
  bool isMissing() const { return getType() == kMissingType; }
  bool isNull() const { return getType() == kNullType; }
};

class StringValue : public Value {
 public:
  StringValue() = default;
  explicit StringValue(WString s) : s_(std::move(s)) {}
  StringValue(const wchar* s, std::size_t n) : s_(s, n) {}
  static const ClassTag& classTag();
  QUORL_IDENTITY(StringValue, Value)

  StringValue& operator=(const WString& s) {
    s_ = s;
    return *this;
  }
  StringValue& operator=(const wchar* s) {
    s_ = WString(s);
    return *this;
  }
  void set(const wchar* s, std::size_t n) { s_.str().assign(s, n); }
  /// Takes over a text buffer without copying.
  void adoptString(WString&& s) noexcept { s_ = std::move(s); }
  const WString& str() const noexcept { return s_; }
  WString& str() noexcept { return s_; }

  int getType() const override { return kStringType; }
  long long getInteger() const override;
  bool getBoolean() const override;
  double getDouble() const override;
  WString getString() const override { return s_; }
  bool findString(WString& out) const override {
    out = s_;
    return true;
  }
  void clear() override { s_.clear(); }
  Ptr<Value> copy() const override { return make<StringValue>(s_); }

 private:
  WString s_;
};

/// Base of the values holding one number or truth value, which a clear sets back to zero.
template <class T, int kType, class Self>
class ScalarValue : public Value {
 public:
  explicit ScalarValue(T v = T()) : v_(v) {}
  void set(T v) noexcept { v_ = v; }
  int getType() const override { return kType; }
  void clear() override { v_ = T(); }
  Ptr<Value> copy() const override { return make<Self>(v_); }

 protected:
  T v_;
};

class IntegerValue : public ScalarValue<long long, kIntegerType, IntegerValue> {
 public:
  using ScalarValue::ScalarValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(IntegerValue, Value)
  long long getInteger() const override { return v_; }
  bool getBoolean() const override { return v_ != 0; }
  double getDouble() const override { return static_cast<double>(v_); }
  WString getString() const override;
};

class DoubleValue : public ScalarValue<double, kDoubleType, DoubleValue> {
 public:
  using ScalarValue::ScalarValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(DoubleValue, Value)
  long long getInteger() const override { return static_cast<long long>(v_); }
  bool getBoolean() const override { return v_ != 0; }
  double getDouble() const override { return v_; }
  /// Shortest text that reads back to the same double.
  WString getString() const override;
};

class BooleanValue : public ScalarValue<bool, kBooleanType, BooleanValue> {
 public:
  using ScalarValue::ScalarValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(BooleanValue, Value)
  long long getInteger() const override { return v_ ? 1 : 0; }
  bool getBoolean() const override { return v_; }
  double getDouble() const override { return v_ ? 1 : 0; }
  WString getString() const override { return W(v_ ? "true" : "false"); }
};

/// A point in time, held as seconds since 1970-01-01 00:00:00 (no time zone), with an optional
/// display pattern (strftime-like: %d %m %y %Y %b %H %M %S %%).
class DateTimeValue : public Value {
 public:
  DateTimeValue() = default;
  static const ClassTag& classTag();
  QUORL_IDENTITY(DateTimeValue, Value)

  void set(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
  void setSeconds(double secondsSince1970) noexcept { t_ = secondsSince1970; }
  double seconds() const noexcept { return t_; }
  void addDays(double days) noexcept { t_ += days * 86400.0; }
  void addSeconds(double s) noexcept { t_ += s; }
  void setDateTimeFormat(const WString& pattern) { pattern_ = pattern; }
  const WString& getDateTimeFormat() const noexcept { return pattern_; }
  /// ISO 8601 form, "YYYY-MM-DDTHH:MM:SS" with fractions of a second when there are any.
  WString toIso() const;

  int getType() const override { return kDateTimeType; }
  double getDouble() const override { return t_; }
  long long getInteger() const override { return static_cast<long long>(t_); }
  /// The display pattern's form, or the ISO form without a pattern.
  WString getString() const override;
  void clear() override {
    t_ = 0;
    pattern_.clear();
  }
  Ptr<Value> copy() const override;
  bool equals(const Value& other) const override;

 private:
  double t_ = 0;
  WString pattern_;
};

/// A value that is absent; it may carry a text telling which kind of missing it is.
class MissingValue : public Value {
 public:
  MissingValue() = default;
  explicit MissingValue(WString text) : text_(std::move(text)) {}
  static const ClassTag& classTag();
  QUORL_IDENTITY(MissingValue, Value)
  void setMissingString(const WString& text) { text_ = text; }
  const WString& getMissingString() const noexcept { return text_; }
  int getType() const override { return kMissingType; }
  std::size_t getSize() const override { return 0; }
  WString getString() const override { return text_; }
  bool findString(WString&) const override { return false; }
  void clear() override { text_.clear(); }
  Ptr<Value> copy() const override { return make<MissingValue>(text_); }

 private:
  WString text_;
};

class NullValue : public Value {
 public:
  static const ClassTag& classTag();
  QUORL_IDENTITY(NullValue, Value)
  int getType() const override { return kNullType; }
  std::size_t getSize() const override { return 0; }
  WString getString() const override { return WString(); }
  bool findString(WString&) const override { return false; }
  void clear() override {}
  Ptr<Value> copy() const override { return make<NullValue>(); }
};

/// Base of the array values.
class ArrayValue : public Value {
 public:
  static const ClassTag& classTag();
  QUORL_IDENTITY(ArrayValue, Value)
  /// Replaces the elements by the pieces of text between separators; with trim set, the pieces
  /// lose leading and trailing blanks.
  virtual void fillFromString(const WString& text, wchar separator, bool trim) = 0;
  /// Element i as text.
  virtual WString getIthString(std::size_t i) const = 0;
  /// The elements' texts joined by ", " inside brackets.
  WString getString() const override;
};

template <class Elem, int kType, class Self>
class TypedArrayValue : public ArrayValue {
 public:
  TypedArrayValue() = default;
  explicit TypedArrayValue(Array<Elem> a) : a_(std::move(a)) {}
  Array<Elem>& getArray() noexcept { return a_; }
  const Array<Elem>& getArray() const noexcept { return a_; }
  int getType() const override { return kType; }
  std::size_t getSize() const override { return a_.size(); }
  void clear() override { a_.clear(); }
  Ptr<Value> copy() const override { return make<Self>(a_); }

 protected:
  Array<Elem> a_;
};

class StringArrayValue : public TypedArrayValue<WString, kStringArrayType, StringArrayValue> {
 public:
  using TypedArrayValue::TypedArrayValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(StringArrayValue, ArrayValue)
  long long getInteger() const override;
  bool getBoolean() const override;
  double getDouble() const override;
  WString getString() const override;
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override { return a_.at(i); }
};

class IntegerArrayValue : public TypedArrayValue<long long, kIntegerArrayType, IntegerArrayValue> {
 public:
  using TypedArrayValue::TypedArrayValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(IntegerArrayValue, ArrayValue)
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override;
};

class DoubleArrayValue : public TypedArrayValue<double, kDoubleArrayType, DoubleArrayValue> {
 public:
  using TypedArrayValue::TypedArrayValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(DoubleArrayValue, ArrayValue)
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override;
};

class ByteArrayValue : public TypedArrayValue<unsigned char, kByteArrayType, ByteArrayValue> {
 public:
  using TypedArrayValue::TypedArrayValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(ByteArrayValue, ArrayValue)
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override;
};

/// An array of values of any classes.
class FlexArrayValue : public TypedArrayValue<Ptr<Value>, kFlexArrayType, FlexArrayValue> {
 public:
  using TypedArrayValue::TypedArrayValue;
  static const ClassTag& classTag();
  QUORL_IDENTITY(FlexArrayValue, ArrayValue)
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override;
  Ptr<Value> copy() const override;
};

/// An array of any number of dimensions whose elements are values, stored in row-major order.
class NDimensionalValueArrayValue : public ArrayValue {
 public:
  static const ClassTag& classTag();
  QUORL_IDENTITY(NDimensionalValueArrayValue, ArrayValue)

  /// Sets the sizes of the dimensions; every element becomes empty (null).
  void setDimensions(const Array<unsigned>& sizes);
  const Array<unsigned>& getDimensions() const noexcept { return dims_; }
  /// Stores a copy of the value at an index with one entry per dimension.
  void setElement(const Array<int>& index, const Value* v);
  /// The element at an index, or null when none was stored there.
  Value* getElement(const Array<int>& index) const;
  const Array<Ptr<Value>>& elements() const noexcept { return elems_; }

  int getType() const override { return kNDimensionalArrayType; }
  std::size_t getSize() const override { return elems_.size(); }
  void clear() override {
    dims_.clear();
    elems_.clear();
  }
  Ptr<Value> copy() const override;
  void fillFromString(const WString& text, wchar separator, bool trim) override;
  WString getIthString(std::size_t i) const override;
  /// Nested brackets, as in [[1;2][3;4]].
  WString getString() const override;

 private:
  std::size_t offsetOf(const Array<int>& index) const;
  Array<unsigned> dims_;
  Array<Ptr<Value>> elems_;
};

}  // namespace quorl
