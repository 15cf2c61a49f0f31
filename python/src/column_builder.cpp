#include "column_builder.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "column_buffer.h"
#include "python_values.h"
#include "quorl/json_writer.h"
#include "text_cells.h"

namespace dravelin::py {

namespace pyb = pybind11;

namespace {

enum class Kind : std::uint8_t { kEmpty, kInt, kDouble, kBool, kTime, kText, kObject };

// What a text reads as, when inference is on.
struct Reading {
  Kind kind = Kind::kText;
  long long i = 0;
  double d = 0;
  bool b = false;
  bool canonical = true;  // the value prints back to the text exactly
};

bool narrowAscii(const quorl::wchar* s, std::size_t n, char* out) {
  for (std::size_t k = 0; k < n; ++k) {
    if (s[k] >= 0x80) return false;
    out[k] = static_cast<char>(s[k]);
  }
  return true;
}

bool equalsLower(const char* s, std::size_t n, const char* word) {
  for (std::size_t k = 0; k < n; ++k) {
    char c = s[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

// The common form of a double's text, "-123.456", read without the general parser: at most 15
// significant digits and at most 22 after the point, so that the digits as an integer and the
// power of ten are exact doubles and one division rounds correctly. Such a text is the shortest
// one for its value (two texts of 15 digits or fewer never read as the same double), so it prints
// back to itself unless a trailing zero, a leading zero or the exponent form's being shorter
// says otherwise. False for anything else, which the general parser then reads.
bool readPlainDecimal(const char* buf, std::size_t n, Reading& r) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t k = buf[0] == '-' ? 1 : 0;
  const std::size_t intBegin = k;
  long long m = 0;
  int sig = 0;
  while (k < n && buf[k] >= '0' && buf[k] <= '9') {
    m = m * 10 + (buf[k] - '0');
    if (m) ++sig;
    if (sig > 15) return false;
    ++k;
  }
  const std::size_t intDigits = k - intBegin;
  if (intDigits == 0 || k >= n || buf[k] != '.') return false;
  const std::size_t point = k++;
  int leadingFractionZeros = 0;
  while (k < n && buf[k] >= '0' && buf[k] <= '9') {
    m = m * 10 + (buf[k] - '0');
    if (m) {
      ++sig;
    } else {
      ++leadingFractionZeros;
    }
    if (sig > 15) return false;
    ++k;
  }
  const std::size_t fracDigits = k - point - 1;
  if (k != n || fracDigits == 0 || fracDigits > 22) return false;
  double d = static_cast<double>(m) / kTens[fracDigits];
  r.kind = Kind::kDouble;
  r.d = intBegin ? -d : d;
  // Prints back: no leading zero before the point (but a lone "0"), no trailing zero after it,
  // not "-0.0", and the fixed form no longer than the exponent form (which wins when shorter).
  bool canonical = !(intDigits > 1 && buf[intBegin] == '0') && buf[n - 1] != '0' && m != 0;
  if (canonical) {
    int exponent = buf[intBegin] != '0' ? static_cast<int>(intDigits) - 1 : -(leadingFractionZeros + 1);
    int absExp = exponent < 0 ? -exponent : exponent;
    std::size_t expLength = 2 + (absExp >= 100 ? 3 : 2);
    std::size_t sciLength = intBegin + static_cast<std::size_t>(sig) + (sig > 1 ? 1 : 0) + expLength;
    canonical = n <= sciLength;
  }
  r.canonical = canonical;
  return true;
}

// Fills r (fresh, a text) with what the text reads as.
void readText(const quorl::wchar* s, std::size_t n, Reading& r) {
  char buf[64];
  if (n == 0 || n >= sizeof buf || !narrowAscii(s, n, buf)) return;
  const char* end = buf + n;
  // Integers: an optional sign and digits.
  {
    std::size_t k = (buf[0] == '-' || buf[0] == '+') ? 1 : 0;
    std::size_t digits = 0;
    while (k + digits < n && buf[k + digits] >= '0' && buf[k + digits] <= '9') ++digits;
    if (digits > 0 && digits <= 18 && k + digits == n) {
      // Up to 18 digits cannot overflow 64 bits.
      long long v = 0;
      for (std::size_t j = k; j < n; ++j) v = v * 10 + (buf[j] - '0');
      r.i = buf[0] == '-' ? -v : v;
      r.kind = Kind::kInt;
      r.canonical = buf[0] != '+' && !(buf[k] == '0' && digits > 1) && !(k == 1 && v == 0);
      return;
    }
    if (digits > 18 && k + digits == n) {
      const char* from = buf[0] == '+' ? buf + 1 : buf;
      auto res = std::from_chars(from, end, r.i);
      if (res.ec == std::errc() && res.ptr == end) {
        r.kind = Kind::kInt;
        r.canonical = buf[0] != '+' && !(buf[k] == '0' && digits > 1) && !(k == 1 && r.i == 0);
        return;
      }
      // Too large for 64 bits: read as a double below.
    }
  }
  if (n == 4 && equalsLower(buf, 4, "true")) {
    r.kind = Kind::kBool;
    r.b = true;
    r.canonical = std::memcmp(buf, "true", 4) == 0;
    return;
  }
  if (n == 5 && equalsLower(buf, 5, "false")) {
    r.kind = Kind::kBool;
    r.canonical = std::memcmp(buf, "false", 5) == 0;
    return;
  }
  if (readPlainDecimal(buf, n, r)) return;
  // Doubles: decimal or exponent forms, and the JSON forms of NaN and the infinities.
  const char* from = buf[0] == '+' ? buf + 1 : buf;
  if (from < end && (*from == '-' ? from + 1 < end : true)) {
    auto res = std::from_chars(from, end, r.d, std::chars_format::general);
    if (res.ec == std::errc() && res.ptr == end) {
      r.kind = Kind::kDouble;
      char back[32];
      auto w = std::to_chars(back, back + sizeof back, r.d);
      r.canonical = static_cast<std::size_t>(w.ptr - back) == n && std::memcmp(back, buf, n) == 0;
      return;
    }
  }
}

quorl::WString canonicalText(Kind k, long long i, double d, bool b) {
  char buf[32];
  std::to_chars_result w{};
  switch (k) {
    case Kind::kInt:
      w = std::to_chars(buf, buf + sizeof buf, i);
      break;
    case Kind::kDouble:
      w = std::to_chars(buf, buf + sizeof buf, d);
      break;
    case Kind::kBool:
      return quorl::fromUtf8(b ? "true" : "false");
    default:
      return {};
  }
  return quorl::fromUtf8(std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)));
}

bool exactAsDouble(long long i) { return i >= -(1LL << 53) && i <= (1LL << 53); }

// datetime64[ns] holds about 1677-09-21 to 2262-04-11.
constexpr double kMinNsSeconds = -9223372035.0, kMaxNsSeconds = 9223372035.0;

template <class T>
pyb::array_t<T> arrayOf(ColumnBuffer<T>&& v) {
  const auto n = static_cast<pyb::ssize_t>(v.size());
  T* data = v.release();
  pyb::capsule owner(data, [](void* p) { std::free(p); });
  return pyb::array_t<T>({n}, {static_cast<pyb::ssize_t>(sizeof(T))}, data, owner);
}

// One byte per cell, 1 where missing; dravelin._frame views it as booleans.
pyb::array maskArray(ColumnBuffer<std::uint8_t>&& m) { return arrayOf(std::move(m)); }

// An object array of n cells, each given by fill(row) as a new reference.
template <class Fill>
pyb::array objectArray(std::size_t n, Fill&& fill) {
  pyb::array out(pyb::dtype("O"), std::vector<pyb::ssize_t>{static_cast<pyb::ssize_t>(n)});
  auto** cells = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t r = 0; r < n; ++r) {
    PyObject* v = fill(r);
    if (!v) throw pyb::error_already_set();
    PyObject* old = cells[r];
    cells[r] = v;
    Py_XDECREF(old);
  }
  return out;
}

}  // namespace

struct ColumnBuilder::Column {
  quorl::WString name;
  std::string utf8;
  Kind kind = Kind::kEmpty;
  bool allText = true;  // every value so far was a text
  bool isNode = false;
  bool infer = true;  // this column's texts may read as numbers and booleans
  std::size_t rows = 0;
  ColumnBuffer<std::uint8_t> mask;  // 1 where the cell is missing
  bool anyMissing = false;
  ColumnBuffer<long long> ints;
  ColumnBuffer<double> doubles;  // doubles, or seconds since 1970 for date-times
  ColumnBuffer<std::uint8_t> bools;
  // Texts of typed cells that came from texts their value does not print back to; in row order.
  std::vector<std::pair<std::size_t, quorl::WString>> originals;
  std::vector<std::pair<std::size_t, quorl::WString>> missingTexts;
  // Text columns: every cell's text (missing ones empty).
  TextCells texts;
  // Object columns: the cell's property (null when missing); node columns: the data objects.
  std::vector<quorl::Ptr<quorl::iProperty>> cells;
  std::vector<quorl::Ptr<quorl::iNode>> nodes;

  void pushMissing() {
    switch (kind) {
      case Kind::kEmpty:
        break;
      case Kind::kInt:
        ints.push_back(0);
        break;
      case Kind::kDouble:
      case Kind::kTime:
        doubles.push_back(std::numeric_limits<double>::quiet_NaN());
        break;
      case Kind::kBool:
        bools.push_back(0);
        break;
      case Kind::kText:
        texts.push(nullptr, 0);
        break;
      case Kind::kObject:
        if (isNode)
          nodes.emplace_back();
        else
          cells.emplace_back();
        break;
    }
    mask.push_back(1);
    anyMissing = true;
    ++rows;
  }

  void becomeTyped(Kind k) {
    kind = k;
    switch (k) {
      case Kind::kInt:
        ints.assign(rows, 0);
        break;
      case Kind::kDouble:
      case Kind::kTime:
        doubles.assign(rows, std::numeric_limits<double>::quiet_NaN());
        break;
      case Kind::kBool:
        bools.assign(rows, 0);
        break;
      case Kind::kText:
        texts.assignEmpty(rows);
        break;
      case Kind::kObject:
        cells.assign(rows, nullptr);
        break;
      case Kind::kEmpty:
        break;
    }
  }

  void pushText(const quorl::wchar* s, std::size_t n) {
    texts.push(s, n);
    mask.push_back(0);
    ++rows;
  }

  // The typed cell r as a value: its original text for a column of texts.
  quorl::Ptr<quorl::Value> cellValue(std::size_t r, std::size_t& orig) const {
    while (orig < originals.size() && originals[orig].first < r) ++orig;
    if (orig < originals.size() && originals[orig].first == r)
      return quorl::make<quorl::StringValue>(originals[orig].second);
    if (mask[r]) return nullptr;
    if (allText && kind != Kind::kTime) {
      return quorl::make<quorl::StringValue>(canonicalText(kind, kind == Kind::kInt ? ints[r] : 0,
                                                           kind == Kind::kDouble ? doubles[r] : 0,
                                                           kind == Kind::kBool ? bools[r] != 0 : false));
    }
    switch (kind) {
      case Kind::kInt:
        return quorl::make<quorl::IntegerValue>(ints[r]);
      case Kind::kDouble:
        return quorl::make<quorl::DoubleValue>(doubles[r]);
      case Kind::kBool:
        return quorl::make<quorl::BooleanValue>(bools[r] != 0);
      case Kind::kTime: {
        auto t = quorl::make<quorl::DateTimeValue>();
        t->setSeconds(doubles[r]);
        return t;
      }
      default:
        return nullptr;
    }
  }

  // A typed column of texts goes back to its texts.
  void toText() {
    TextCells t;
    std::size_t orig = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      if (auto v = cellValue(r, orig)) {
        const quorl::WString& s = static_cast<quorl::StringValue*>(v.get())->str();
        t.push(s.data(), s.size());
        mask[r] = 0;
      } else {
        t.push(nullptr, 0);
      }
    }
    texts = std::move(t);
    ints = {};
    doubles = {};
    bools = {};
    originals = {};
    kind = Kind::kText;
  }

  void toObject() {
    std::vector<quorl::Ptr<quorl::iProperty>> c(rows);
    if (kind == Kind::kText) {
      for (std::size_t r = 0; r < rows; ++r) {
        if (mask[r]) continue;
        TextView t = texts.at(r);
        c[r] = quorl::make<quorl::iProperty>(name);
        c[r]->adoptValue(quorl::make<quorl::StringValue>(t.data, t.size));
      }
    } else if (kind != Kind::kEmpty) {
      std::size_t orig = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        if (auto v = cellValue(r, orig)) {
          c[r] = quorl::make<quorl::iProperty>(name);
          c[r]->adoptValue(std::move(v));
          mask[r] = 0;
        }
      }
    }
    cells = std::move(c);
    texts.clear();
    ints = {};
    doubles = {};
    bools = {};
    originals = {};
    kind = Kind::kObject;
  }

  void pushObject(const quorl::iProperty& p) {
    if (kind != Kind::kObject) toObject();
    cells.push_back(p.copy());
    mask.push_back(0);
    ++rows;
  }

  // A value with a typed reading: into the typed arrays, or the column falls back.
  void pushTyped(Kind k, const Reading& v, bool fromText, const quorl::iProperty& p,
                 const quorl::StringValue* text) {
    if (kind == Kind::kEmpty) becomeTyped(k);
    if (kind != k) {
      if (kind == Kind::kInt && k == Kind::kDouble && (allText || !fromText)) {
        doubles.resize(rows);
        // An integer beyond 2^53 does not survive as a double: its text is kept.
        std::vector<std::pair<std::size_t, quorl::WString>> kept;
        std::size_t orig = 0;
        for (std::size_t r = 0; r < rows; ++r) {
          while (orig < originals.size() && originals[orig].first < r)
            kept.push_back(std::move(originals[orig++]));
          bool hasOriginal = orig < originals.size() && originals[orig].first == r;
          if (allText && !hasOriginal && !mask[r] && !exactAsDouble(ints[r]))
            kept.emplace_back(r, canonicalText(Kind::kInt, ints[r], 0, false));
          doubles[r] = mask[r] ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(ints[r]);
        }
        while (orig < originals.size()) kept.push_back(std::move(originals[orig++]));
        originals = std::move(kept);
        ints = {};
        kind = Kind::kDouble;
      } else if (kind == Kind::kDouble && k == Kind::kInt && (allText || !fromText)) {
        Reading asDouble = v;
        asDouble.d = static_cast<double>(v.i);
        asDouble.canonical = v.canonical && exactAsDouble(v.i);
        return pushTyped(Kind::kDouble, asDouble, fromText, p, text);
      } else if (allText && fromText && kind != Kind::kText && kind != Kind::kObject) {
        toText();
        const quorl::WString& s = text->str();
        return pushText(s.data(), s.size());
      } else {
        return pushObject(p);
      }
    }
    if (!fromText) allText = false;
    if (fromText && !v.canonical) originals.emplace_back(rows, text->str());
    switch (k) {
      case Kind::kInt:
        ints.push_back(v.i);
        break;
      case Kind::kDouble:
      case Kind::kTime:
        doubles.push_back(v.d);
        break;
      case Kind::kBool:
        bools.push_back(v.b ? 1 : 0);
        break;
      default:
        break;
    }
    mask.push_back(0);
    ++rows;
  }

  void add(const quorl::iProperty& p, bool infer) {
    if (p.getValueCount() != 1) {
      if (p.getValueCount() == 0) return pushMissing();
      return pushObject(p);
    }
    const quorl::Value* v = p.getValue();
    if (!v) return pushMissing();
    Reading r;
    switch (v->getType()) {
      case quorl::kMissingType: {
        const quorl::WString& t = static_cast<const quorl::MissingValue*>(v)->getMissingString();
        if (!quorl::json::isPlainMissingText(t)) missingTexts.emplace_back(rows, t);
        return pushMissing();
      }
      case quorl::kNullType:
        return pushMissing();
      case quorl::kStringType: {
        auto* s = static_cast<const quorl::StringValue*>(v);
        const quorl::WString& t = s->str();
        if (kind == Kind::kText) return pushText(t.data(), t.size());
        if (kind == Kind::kObject) return pushObject(p);
        if (!infer) {
          if (kind == Kind::kEmpty) {
            becomeTyped(Kind::kText);
            return pushText(t.data(), t.size());
          }
          if (allText)
            toText();
          else
            return pushObject(p);
          return pushText(t.data(), t.size());
        }
        if (t.empty()) {
          // An empty text is a missing cell, but stays an empty text if the column stays text.
          originals.emplace_back(rows, t);
          return pushMissing();
        }
        readText(t.data(), t.size(), r);
        if (r.kind == Kind::kText) {
          if (!allText) return pushObject(p);
          // From a column of nothing but missing cells too: its empty texts come back as texts.
          if (kind == Kind::kEmpty) becomeTyped(Kind::kBool);
          toText();
          return pushText(t.data(), t.size());
        }
        return pushTyped(r.kind, r, true, p, s);
      }
      case quorl::kIntegerType:
        r.i = v->getInteger();
        return pushTyped(Kind::kInt, r, false, p, nullptr);
      case quorl::kDoubleType:
        r.d = v->getDouble();
        return pushTyped(Kind::kDouble, r, false, p, nullptr);
      case quorl::kBooleanType:
        r.b = v->getBoolean();
        return pushTyped(Kind::kBool, r, false, p, nullptr);
      case quorl::kDateTimeType:
        r.d = static_cast<const quorl::DateTimeValue*>(v)->seconds();
        return pushTyped(Kind::kTime, r, false, p, nullptr);
      default:
        return pushObject(p);
    }
  }
};

ColumnBuilder::ColumnBuilder(bool infer, std::vector<std::string> keepText)
    : infer_(infer), keepText_(std::move(keepText)) {}
ColumnBuilder::~ColumnBuilder() = default;

ColumnBuilder::Column& ColumnBuilder::columnFor(const quorl::iProperty& p, std::size_t position) {
  if (position < lastOrder_.size()) {
    Column& c = *columns_[lastOrder_[position]];
    if (c.name == p.getName()) return c;
  }
  std::string key = quorl::toUtf8(p.getName());
  auto it = byName_.find(key);
  std::size_t index;
  if (it != byName_.end()) {
    index = it->second;
  } else {
    index = columns_.size();
    auto c = std::make_unique<Column>();
    c->name = p.getName();
    c->utf8 = key;
    c->infer = infer_ && std::find(keepText_.begin(), keepText_.end(), key) == keepText_.end();
    // Rows before the column first appeared are missing.
    c->mask.assign(rows_, 1);
    c->anyMissing = rows_ > 0;
    c->rows = rows_;
    columns_.push_back(std::move(c));
    byName_.emplace(std::move(key), index);
  }
  if (position >= lastOrder_.size()) lastOrder_.resize(position + 1);
  lastOrder_[position] = index;
  return *columns_[index];
}

ColumnBuilder::Column& ColumnBuilder::nodeColumn() {
  if (nodeColumn_ == static_cast<std::size_t>(-1)) {
    auto c = std::make_unique<Column>();
    c->name = quorl::fromUtf8("_node");
    c->utf8 = "_node";
    c->isNode = true;
    c->kind = Kind::kObject;
    c->mask.assign(rows_, 1);
    c->nodes.resize(rows_);
    c->anyMissing = rows_ > 0;
    c->rows = rows_;
    nodeColumn_ = columns_.size();
    columns_.push_back(std::move(c));
  }
  return *columns_[nodeColumn_];
}

void ColumnBuilder::add(quorl::iDataRecord& record) {
  quorl::iPropertyCollection& props = *record.getProperties();
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    const quorl::iProperty& p = *props.getPropertyAt(i);
    Column& c = columnFor(p, i);
    if (c.rows > rows_) continue;  // a name seen twice in one record keeps its first value
    c.add(p, c.infer);
  }
  if (quorl::iNode* n = record.getNode()) {
    Column& c = nodeColumn();
    c.nodes.push_back(n->cloneNode());
    c.mask.push_back(0);
    ++c.rows;
  }
  ++rows_;
  for (auto& c : columns_)
    if (c->rows < rows_) c->pushMissing();
}

pyb::tuple ColumnBuilder::finish() {
  pyb::list out;
  pyb::dict missingTexts;
  const std::size_t n = rows_;
  for (auto& cp : columns_) {
    Column& c = *cp;
    pyb::object name = pyb::reinterpret_steal<pyb::object>(newStr(c.name));
    if (!c.missingTexts.empty()) {
      pyb::dict rows;
      for (auto& [r, t] : c.missingTexts) rows[pyb::int_(r)] = pyb::reinterpret_steal<pyb::object>(newStr(t));
      missingTexts[name] = rows;
    }
    pyb::object data, mask = pyb::none();
    const char* kind = "object";
    switch (c.kind) {
      case Kind::kEmpty:
        data = objectArray(n, [](std::size_t) { return Py_NewRef(Py_None); });
        break;
      case Kind::kInt:
        data = arrayOf(std::move(c.ints));
        kind = "int64";
        if (c.anyMissing) {
          kind = "Int64";
          mask = maskArray(std::move(c.mask));
        }
        break;
      case Kind::kDouble:
        data = arrayOf(std::move(c.doubles));
        kind = "float64";
        break;
      case Kind::kBool:
        data = arrayOf(std::move(c.bools));
        kind = "bool";
        if (c.anyMissing) {
          kind = "boolean";
          mask = maskArray(std::move(c.mask));
        }
        break;
      case Kind::kTime: {
        bool fits = true;
        for (std::size_t r = 0; r < n && fits; ++r)
          if (!c.mask[r])
            fits =
                std::isfinite(c.doubles[r]) && c.doubles[r] > kMinNsSeconds && c.doubles[r] < kMaxNsSeconds;
        if (fits) {
          ColumnBuffer<long long> ns;
          ns.resize(n);
          for (std::size_t r = 0; r < n; ++r) {
            if (c.mask[r]) {
              ns[r] = std::numeric_limits<long long>::min();  // NaT
              continue;
            }
            double whole = std::floor(c.doubles[r]);
            ns[r] = static_cast<long long>(whole) * 1000000000LL + std::llround((c.doubles[r] - whole) * 1e9);
          }
          data = arrayOf(std::move(ns));
          kind = "datetime64[ns]";
        } else {
          // A date outside datetime64[ns]'s range keeps the column as datetime objects.
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (c.mask[r]) return Py_NewRef(Py_None);
            quorl::DateTimeValue t;
            t.setSeconds(c.doubles[r]);
            return dateTime(c.doubles[r], t.toIso()).release().ptr();
          });
        }
        break;
      }
      case Kind::kText: {
        const TextCells& t = c.texts;
        if (t.interned()) {
          // One str per distinct text, shared by the cells that hold it.
          std::vector<PyObject*> strs(t.distinct(), nullptr);
          struct Release {
            std::vector<PyObject*>& strs;
            ~Release() {
              for (PyObject* o : strs) Py_XDECREF(o);
            }
          } release{strs};
          for (std::uint32_t id = 0; id < strs.size(); ++id) {
            TextView v = t.distinctText(id);
            if (!(strs[id] = newStr(v.data, v.size))) throw pyb::error_already_set();
          }
          data = objectArray(
              n, [&](std::size_t r) -> PyObject* { return Py_NewRef(c.mask[r] ? Py_None : strs[t.id(r)]); });
        } else {
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (c.mask[r]) return Py_NewRef(Py_None);
            TextView v = t.at(r);
            return newStr(v.data, v.size);
          });
        }
        c.texts.clear();
        break;
      }
      case Kind::kObject:
        if (c.isNode) {
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (!c.nodes[r]) return Py_NewRef(Py_None);
            return node(*c.nodes[r]).release().ptr();
          });
          c.nodes = {};
        } else {
          data = objectArray(n, [&](std::size_t r) -> PyObject* {
            if (!c.cells[r]) return Py_NewRef(Py_None);
            return property(*c.cells[r]).release().ptr();
          });
          c.cells = {};
        }
        break;
    }
    out.append(pyb::make_tuple(name, kind, data, mask));
    cp.reset();
  }
  columns_.clear();
  byName_.clear();
  lastOrder_.clear();
  nodeColumn_ = static_cast<std::size_t>(-1);
  rows_ = 0;
  return pyb::make_tuple(n, out, missingTexts);
}

}  // namespace dravelin::py
