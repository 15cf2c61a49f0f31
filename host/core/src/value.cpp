/*
 * Implements the typed values of the host: how they are read as text, numbers or booleans,
 * compared, copied, assigned and filled from separated text. The base class refuses numeric and
 * boolean readings by throwing, and types that can answer override them. Text is the common
 * ground: equality falls back on getString for types without a rule of their own, and array
 * filling splits one text and converts the pieces. Dates are held as a single count of seconds and
 * broken into calendar fields only for printing. Arrays of values own their elements, so copying
 * one clones each element and keeps null elements null.
 */
#include "quorl/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "quorl/util.h"

namespace quorl {

// Defines classTag() around a function-local static: the tag is built on the first call, whatever
// the order of static initialisation, and later calls return a reference to that same object.
#define QUORL_TAG(Cls, Text)             \
  const ClassTag& Cls::classTag() {      \
    static const ClassTagDecl tag(Text); \
    return tag;                          \
  }

QUORL_TAG(Value, "quorl.Value")
QUORL_TAG(StringValue, "quorl.StringValue")
QUORL_TAG(IntegerValue, "quorl.IntegerValue")
QUORL_TAG(DoubleValue, "quorl.DoubleValue")
QUORL_TAG(BooleanValue, "quorl.BooleanValue")
QUORL_TAG(DateTimeValue, "quorl.DateTimeValue")
QUORL_TAG(MissingValue, "quorl.MissingValue")
QUORL_TAG(NullValue, "quorl.NullValue")
QUORL_TAG(ArrayValue, "quorl.ArrayValue")
QUORL_TAG(StringArrayValue, "quorl.StringArrayValue")
QUORL_TAG(IntegerArrayValue, "quorl.IntegerArrayValue")
QUORL_TAG(DoubleArrayValue, "quorl.DoubleArrayValue")
QUORL_TAG(ByteArrayValue, "quorl.ByteArrayValue")
QUORL_TAG(FlexArrayValue, "quorl.FlexArrayValue")
QUORL_TAG(NDimensionalValueArrayValue, "quorl.NDimensionalValueArrayValue")

namespace {

// Being [[noreturn]], this lets the readings below end in a call to it without returning a value.
[[noreturn]] void noReading(const Value& v, const char* what) {
  throw Exception(u"Cannot read a %s value as %s", v.getClassTag().text(), what);
}

// NaN and the infinities get fixed spellings, so they do not depend on the library's own.
WString doubleText(double d) {
  if (std::isnan(d)) return W("NaN");
  if (std::isinf(d)) return W(d > 0 ? "Infinity" : "-Infinity");
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double (0.1 gives "0.1") and
  // ignores the locale. It adds no terminator, so the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return W(std::string_view(buf, r.ptr - buf));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before. 1970-01-01 thus becomes year 1969, era 4, year of era 369, day of year
  // 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1 as year of era 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based year: day 0 gives 1970-01-01 again. The
// month always comes out as 1 to 12, which the month name look-up in getString relies on.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0, so 10 and 11 are January and February; these belong to the next
  // calendar year, hence the final step on y.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

struct Broken {
  long long year;
  unsigned month, day, hour, minute;
  double second;
};

// Splits seconds since 1970-01-01 into calendar fields. Rounding down keeps the time of day
// positive before 1970: -1 is day -1 with 86399 seconds left, that is 1969-12-31 23:59:59.
Broken breakDown(double t) {
  double days = std::floor(t / 86400.0);
  double rest = t - days * 86400.0;
  // Round to microseconds so that 59.9999999 does not print as 59.
  rest = std::round(rest * 1e6) / 1e6;
  // The rounding can reach a full day: 86399.9999999 becomes 86400, which must carry into the next
  // date or the hour would print as 24.
  if (rest >= 86400.0) {
    days += 1;
    rest -= 86400.0;
  }
  Broken b{};
  civilFromDays(static_cast<long long>(days), b.year, b.month, b.day);
  b.hour = static_cast<unsigned>(rest / 3600);
  rest -= b.hour * 3600.0;
  b.minute = static_cast<unsigned>(rest / 60);
  b.second = rest - b.minute * 60.0;
  return b;
}

// Copies the elements of from into target when target is an A (and so, being of from's type,
// is from).
template <class A>
bool assignArray(const Value& from, Value& target) {
  auto* a = as<A>(&target);
  if (!a) return false;
  a->getArray() = static_cast<const A&>(from).getArray();
  return true;
}

}  // namespace

long long Value::getInteger() const { noReading(*this, "an integer"); }
bool Value::getBoolean() const { noReading(*this, "a boolean"); }
double Value::getDouble() const { noReading(*this, "a number"); }

// Copies this value into an existing one of the same type. The type test comes first because the
// static_casts below depend on it; on a mismatch the result is false and target is untouched. No
// branch here handles FlexArrayValue or NDimensionalValueArrayValue.
bool Value::assignTo(Value& target) const {
  if (target.getType() != getType()) return false;
  if (auto* s = as<StringValue>(&target)) {
    *s = static_cast<const StringValue&>(*this).str();
    return true;
  }
  if (auto* i = as<IntegerValue>(&target)) {
    i->set(getInteger());
    return true;
  }
  if (auto* d = as<DoubleValue>(&target)) {
    d->set(getDouble());
    return true;
  }
  if (auto* b = as<BooleanValue>(&target)) {
    b->set(getBoolean());
    return true;
  }
  if (auto* t = as<DateTimeValue>(&target)) {
    *t = static_cast<const DateTimeValue&>(*this);
    return true;
  }
  if (auto* m = as<MissingValue>(&target)) {
    m->setMissingString(getString());
    return true;
  }
  if (as<NullValue>(&target)) return true;
  return assignArray<StringArrayValue>(*this, target) || assignArray<IntegerArrayValue>(*this, target) ||
         assignArray<DoubleArrayValue>(*this, target) || assignArray<ByteArrayValue>(*this, target);
}

bool Value::equals(const Value& other) const {
  // Nothing is converted for comparison: an integer 1 and a double 1.0 are unequal.
  if (getType() != other.getType()) return false;
  switch (getType()) {
    case kNullType:
      return true;
    case kIntegerType:
      return getInteger() == other.getInteger();
    case kBooleanType:
      return getBoolean() == other.getBoolean();
    case kDoubleType: {
      double a = getDouble(), b = other.getDouble();
      // NaN equals NaN here, unlike with ==, so that a value holding NaN equals its own copy.
      return a == b || (std::isnan(a) && std::isnan(b));
    }
    default:
      break;
  }
  // The flexible array loop below indexes both arrays by the size of one, so the sizes must agree
  // first.
  if (getSize() != other.getSize()) return false;
  if (auto* fa = dynamic_cast<const FlexArrayValue*>(this)) {
    auto& ob = static_cast<const FlexArrayValue&>(other).getArray();
    for (std::size_t i = 0; i < ob.size(); ++i) {
      const Value* x = fa->getArray()[i].get();
      const Value* y = ob[i].get();
      // Two null elements are equal, a null and a value are not; the elements' own equals runs
      // only when both exist.
      if (!x || !y ? x != y : !x->equals(*y)) return false;
    }
    return true;
  }
  // The remaining types compare by their text. For an N-dimensional array that text includes the
  // brackets, so the same elements arranged 2 by 3 and 3 by 2 differ.
  return getString() == other.getString();
}

long long StringValue::getInteger() const { return util::stringToInteger(s_, true); }

bool StringValue::getBoolean() const {
  WString t = util::trimBlanks(s_);
  if (t.equalsAscii("true", true) || t.equalsAscii("yes", true) || t.equalsAscii("1")) return true;
  // Empty or blank text reads as false, while any other unlisted text, such as "2", throws.
  if (t.equalsAscii("false", true) || t.equalsAscii("no", true) || t.equalsAscii("0") || t.empty())
    return false;
  throw Exception(u"Cannot read '%ls' as a boolean", s_.c_str());
}

double StringValue::getDouble() const {
  std::string t = toUtf8(util::trimBlanks(s_));
  double d = 0;
  // from_chars ignores the locale and stops at the first character it cannot use, so the end
  // pointer is checked too: "1.5x" throws instead of reading as 1.5. A leading "+" and numbers out
  // of range also throw.
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw Exception(u"Cannot read '%ls' as a number", s_.c_str());
  return d;
}

WString IntegerValue::getString() const {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v_);
  return W(std::string_view(buf, r.ptr - buf));
}

WString DoubleValue::getString() const { return doubleText(v_); }

// The time parts are simply added to the days, with no range check: 1970-01-02 01:00:00 gives
// 90000, and hour 25 lands at 01:00 of the following day.
void DateTimeValue::set(int year, int month, int day, int hour, int minute, double second) {
  t_ = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) *
           86400.0 +
       hour * 3600.0 + minute * 60.0 + second;
}

WString DateTimeValue::toIso() const {
  Broken b = breakDown(t_);
  char buf[64];
  double whole = std::floor(b.second);
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02d", b.year, b.month, b.day, b.hour, b.minute,
                static_cast<int>(whole));
  std::string s = buf;
  double frac = b.second - whole;
  // A whole second gets no fraction. Otherwise "0.250000" loses its leading 0 and trailing zeros
  // and is appended as ".25". breakDown's rounding to microseconds keeps this from printing as
  // "1.000000", whose carry would be lost.
  if (frac > 0) {
    std::snprintf(buf, sizeof buf, "%.6f", frac);
    std::string f = buf + 1;  // ".dddddd"
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += f;
  }
  return W(s);
}

// Without a pattern the ISO form is used; otherwise each "%" and the character after it are
// replaced by a date field.
WString DateTimeValue::getString() const {
  if (pattern_.empty()) return toIso();
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  Broken b = breakDown(t_);
  WString out;
  char buf[32];
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    wchar c = pattern_[i];
    // A "%" at the very end has no letter after it and is copied as it stands.
    if (c != '%' || i + 1 >= pattern_.size()) {
      out.push_back(c);
      continue;
    }
    switch (pattern_[++i]) {
      case 'd':
        std::snprintf(buf, sizeof buf, "%02u", b.day);
        break;
      case 'm':
        std::snprintf(buf, sizeof buf, "%02u", b.month);
        break;
      case 'y':
        // The remainder of a negative year is negative, so 100 is added and the remainder taken
        // again: year -1 gives 99, year 1999 still 99.
        std::snprintf(buf, sizeof buf, "%02lld", ((b.year % 100) + 100) % 100);
        break;
      case 'Y':
        std::snprintf(buf, sizeof buf, "%04lld", b.year);
        break;
      case 'b':
        std::snprintf(buf, sizeof buf, "%s", kMonths[b.month - 1]);
        break;
      case 'H':
        std::snprintf(buf, sizeof buf, "%02u", b.hour);
        break;
      case 'M':
        std::snprintf(buf, sizeof buf, "%02u", b.minute);
        break;
      case 'S':
        // The fraction is cut off, not rounded, so the field never shows 60.
        std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(b.second));
        break;
      case '%':
        std::snprintf(buf, sizeof buf, "%%");
        break;
      default:
        // An unknown ASCII letter stays in the text together with its "%".
        std::snprintf(buf, sizeof buf, "%%%c", static_cast<char>(pattern_[i]));
        break;
    }
    out.appendAscii(buf);
  }
  return out;
}

Ptr<Value> DateTimeValue::copy() const {
  auto d = make<DateTimeValue>();
  d->t_ = t_;
  d->pattern_ = pattern_;
  return d;
}

// Compares the moment only; two dates that differ just in their pattern are equal.
bool DateTimeValue::equals(const Value& other) const {
  return other.getType() == kDateTimeType && other.getDouble() == t_;
}

// Gives "[1, 2, 3]", or "[]" when empty; the subclasses supply the text of each element through
// getIthString.
WString ArrayValue::getString() const {
  WString out;
  out.push_back('[');
  for (std::size_t i = 0; i < getSize(); ++i) {
    if (i) out.appendAscii(", ");
    out.append(getIthString(i));
  }
  out.push_back(']');
  return out;
}

namespace {
Array<WString> splitForFill(const WString& text, wchar separator, bool trim) {
  Array<WString> items;
  WString sep(1, separator);
  util::singleStringToMultipleStrings(text, sep, items, trim);
  return items;
}
}  // namespace

// A list of one text reads as that text, so a parameter handed over as a list still reads as its
// value.
long long StringArrayValue::getInteger() const {
  if (a_.size() == 1) return StringValue(a_[0]).getInteger();
  return ArrayValue::getInteger();
}
bool StringArrayValue::getBoolean() const {
  if (a_.size() == 1) return StringValue(a_[0]).getBoolean();
  return ArrayValue::getBoolean();
}
double StringArrayValue::getDouble() const {
  if (a_.size() == 1) return StringValue(a_[0]).getDouble();
  return ArrayValue::getDouble();
}
// A single element prints without brackets: one text "a" reads as "a", two read as "[a, b]".
WString StringArrayValue::getString() const { return a_.size() == 1 ? a_[0] : ArrayValue::getString(); }

void StringArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  a_ = splitForFill(text, separator, trim);
}

void IntegerArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  a_.clear();
  for (auto& s : splitForFill(text, separator, trim)) a_.add(util::stringToInteger(s, true));
}

WString IntegerArrayValue::getIthString(std::size_t i) const { return IntegerValue(a_.at(i)).getString(); }

// Replaces the old contents. A piece that is not a number throws midway, leaving the array with
// the numbers before it.
void DoubleArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  a_.clear();
  for (auto& s : splitForFill(text, separator, trim)) a_.add(StringValue(s).getDouble());
}

WString DoubleArrayValue::getIthString(std::size_t i) const { return doubleText(a_.at(i)); }

void ByteArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  a_.clear();
  for (auto& s : splitForFill(text, separator, trim))
    a_.add(static_cast<unsigned char>(util::stringToInteger(s, true)));
}

// Goes through IntegerValue so that a byte prints as its number: 65 gives "65", not a letter.
WString ByteArrayValue::getIthString(std::size_t i) const { return IntegerValue(a_.at(i)).getString(); }

void FlexArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  a_.clear();
  for (auto& s : splitForFill(text, separator, trim)) a_.add(make<StringValue>(s));
}

WString FlexArrayValue::getIthString(std::size_t i) const {
  const Value* v = a_.at(i).get();
  return v ? v->getString() : WString();
}

Ptr<Value> FlexArrayValue::copy() const {
  auto f = make<FlexArrayValue>();
  for (auto& v : a_) f->getArray().add(v ? v->copy() : Ptr<Value>());
  return f;
}

// Allocates one null element per cell, dropping whatever was held: sizes 2 and 3 give 6 cells,
// while no dimensions or a zero size give none.
void NDimensionalValueArrayValue::setDimensions(const Array<unsigned>& sizes) {
  dims_ = sizes;
  std::size_t n = sizes.empty() ? 0 : 1;
  for (unsigned s : sizes) n *= s;
  elems_.assign(n, Ptr<Value>());
}

std::size_t NDimensionalValueArrayValue::offsetOf(const Array<int>& index) const {
  if (index.size() != dims_.size())
    throw Exception(u"Array index has %zu dimensions, the array has %zu", index.size(), dims_.size());
  std::size_t off = 0;
  for (std::size_t k = 0; k < dims_.size(); ++k) {
    if (index[k] < 0 || static_cast<unsigned>(index[k]) >= dims_[k])
      throw InvalidIndexException(index[k], dims_[k]);
    // Row-major order, the last index moving fastest: for sizes 2 and 3, index (1, 2) gives 1 and
    // then 1 * 3 + 2 = 5.
    off = off * dims_[k] + static_cast<std::size_t>(index[k]);
  }
  return off;
}

// Stores a copy, so the caller keeps its own value and later changes to it do not show here. Null
// empties the cell.
void NDimensionalValueArrayValue::setElement(const Array<int>& index, const Value* v) {
  elems_[offsetOf(index)] = v ? v->copy() : Ptr<Value>();
}

// The array keeps ownership of the element returned; the result is null for a cell never set.
Value* NDimensionalValueArrayValue::getElement(const Array<int>& index) const {
  return elems_[offsetOf(index)].get();
}

Ptr<Value> NDimensionalValueArrayValue::copy() const {
  auto n = make<NDimensionalValueArrayValue>();
  n->dims_ = dims_;
  for (auto& v : elems_) n->elems_.add(v ? v->copy() : Ptr<Value>());
  return n;
}

void NDimensionalValueArrayValue::fillFromString(const WString& text, wchar separator, bool trim) {
  auto items = splitForFill(text, separator, trim);
  // The result has a single dimension. This call must precede the loop, as it also makes the cells
  // the loop fills.
  setDimensions(Array<unsigned>{static_cast<unsigned>(items.size())});
  for (std::size_t i = 0; i < items.size(); ++i) elems_[i] = make<StringValue>(items[i]);
}

WString NDimensionalValueArrayValue::getIthString(std::size_t i) const {
  const Value* v = elems_.at(i).get();
  return v ? v->getString() : WString();
}

WString NDimensionalValueArrayValue::getString() const {
  // Row-major walk that opens a bracket per dimension; elements of the innermost lists are
  // separated by ';'.
  WString out;
  if (dims_.empty()) return W("[]");
  std::size_t pos = 0;
  // The lambda receives itself as an argument in order to recurse. pos runs on across all calls,
  // so elements come out in storage order. Sizes 2 and 3 give "[[a;b;c][d;e;f]]", with no
  // separator between inner lists.
  auto emit = [&](auto&& self, std::size_t depth) -> void {
    out.push_back('[');
    for (unsigned k = 0; k < dims_[depth]; ++k) {
      if (depth + 1 == dims_.size()) {
        if (k) out.push_back(';');
        out.append(getIthString(pos++));
      } else {
        self(self, depth + 1);
      }
    }
    out.push_back(']');
  };
  out.push_back('[');
  for (unsigned k = 0; k < dims_[0]; ++k) {
    if (dims_.size() == 1) {
      if (k) out.push_back(';');
      out.append(getIthString(pos++));
    } else {
      emit(emit, 1);
    }
  }
  out.push_back(']');
  return out;
}

}  // namespace quorl
