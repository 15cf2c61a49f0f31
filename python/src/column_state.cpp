#include "column_state.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "quorl/json_writer.h"

namespace dravelin::py {

namespace {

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
template <class C>
bool readPlainDecimal(const C* buf, std::size_t n, Reading& r) {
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

Units asciiUnits(const char* s, std::size_t n) {
  Units u(n, 0);
  for (std::size_t k = 0; k < n; ++k) u[k] = static_cast<unsigned char>(s[k]);
  return u;
}

Units canonicalText(Kind k, long long i, double d, bool b) {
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
      return b ? asciiUnits("true", 4) : asciiUnits("false", 5);
    default:
      return {};
  }
  return asciiUnits(buf, static_cast<std::size_t>(w.ptr - buf));
}

bool exactAsDouble(long long i) { return i >= -(1LL << 53) && i <= (1LL << 53); }
// The common integer text, an optional minus and up to 18 digits (which cannot overflow 64
// bits), read from the units in one pass; false for anything else.
bool readPlainInteger(const quorl::wchar* s, std::size_t n, Reading& r) {
  const std::size_t k = s[0] == '-' ? 1 : 0;
  if (n <= k || n - k > 18) return false;
  long long v = 0;
  for (std::size_t j = k; j < n; ++j) {
    const unsigned d = static_cast<unsigned>(s[j]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  r.i = k ? -v : v;
  r.kind = Kind::kInt;
  r.canonical = !(s[k] == '0' && n - k > 1) && !(k == 1 && v == 0);
  return true;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool digitsAt(const char* s, std::size_t n, std::size_t at, std::size_t count, unsigned& out) {
  if (at + count > n) return false;
  out = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[k] - '0');
  }
  return true;
}

// An ISO date "YYYY-MM-DD", optionally followed by 'T' or a blank and "HH:MM", ":SS" and a
// fraction of a second; no zone. Such texts are what the workbook readers give for date cells.
bool readIsoDateTime(const char* s, std::size_t n, Reading& r) {
  if (n < 10 || s[4] != '-' || s[7] != '-') return false;
  unsigned y, mo, d;
  if (!digitsAt(s, n, 0, 4, y) || !digitsAt(s, n, 5, 2, mo) || !digitsAt(s, n, 8, 2, d)) return false;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  double seconds = 0;
  if (n > 10) {
    unsigned h, mi, sec = 0;
    if ((s[10] != 'T' && s[10] != ' ') || !digitsAt(s, n, 11, 2, h) || n < 16 || s[13] != ':' ||
        !digitsAt(s, n, 14, 2, mi) || h > 23 || mi > 59)
      return false;
    std::size_t k = 16;
    if (k < n) {
      if (s[k] != ':' || !digitsAt(s, n, k + 1, 2, sec) || sec > 59) return false;
      k += 3;
    }
    double fraction = 0;
    if (k < n) {
      if (s[k] != '.' || k + 1 == n) return false;
      double scale = 0.1;
      for (++k; k < n; ++k, scale /= 10) {
        if (s[k] < '0' || s[k] > '9') return false;
        fraction += (s[k] - '0') * scale;
      }
    }
    seconds = h * 3600.0 + mi * 60.0 + sec + fraction;
  }
  r.kind = Kind::kTime;
  r.d = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + seconds;
  r.canonical = false;  // the column keeps its texts, should it fall back to them
  return true;
}

// An integer text of more than 18 digits beyond int64: kept as its text, with its nearest double.
bool readBigInteger(const char* s, std::size_t n, Reading& r) {
  const char* from = s[0] == '+' ? s + 1 : s;
  auto res = std::from_chars(from, s + n, r.d, std::chars_format::fixed);
  if (res.ec != std::errc() || res.ptr != s + n) return false;
  r.kind = Kind::kInt;
  r.big = true;
  r.canonical = false;
  return true;
}

}  // namespace

void readText(const quorl::wchar* s, std::size_t n, Reading& r) {
  char buf[64];
  if (n == 0 || n >= sizeof buf) return;
  // The common forms straight from the units, without narrowing them first.
  if (readPlainInteger(s, n, r) || readPlainDecimal(s, n, r)) return;
  if (!narrowAscii(s, n, buf)) return;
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
      // Too large for 64 bits: kept exact.
      if (readBigInteger(buf, n, r)) return;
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
  if (readIsoDateTime(buf, n, r)) return;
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

void ColumnState::startMissing(std::size_t n) {
  mask.assign(n, 1);
  anyMissing = n > 0;
  rows = n;
}

void ColumnState::take(RawColumn& raw) {
  const quorl::wchar* units = raw.units.data();
  const std::uint32_t* length = raw.lengths.data();
  const RawValue* value = raw.values.data();
  std::size_t object = 0;
  auto textLength = [&]() -> std::size_t {
    const std::uint32_t n = *length++;
    return n != RawColumn::kLongText ? n : static_cast<std::size_t>((value++)->i);
  };
  const std::size_t count = raw.size();
  for (std::size_t k = 0; k < count; ++k) {
    const CellTag tag = raw.tags[k];
    // The common cases first: a text into a text column, a double into a double column.
    if (tag == CellTag::kText && kind == Kind::kText) {
      const std::size_t n = textLength();
      if (n == 0 && emptyMissing) {
        pushMissing();  // an empty text is missing under inference, as read_csv has it
        continue;
      }
      texts.push(units, n);
      units += n;
      mask.push_back(0);
      ++rows;
      continue;
    }
    if (tag == CellTag::kDouble && kind == Kind::kDouble) {
      allText = false;
      doubles.push_back((value++)->d);
      mask.push_back(0);
      ++rows;
      continue;
    }
    Cell cell{tag, 0, 0, nullptr, 0, nullptr};
    switch (tag) {
      case CellTag::kText:
      case CellTag::kMissingText:
        cell.text = units;
        cell.n = textLength();
        units += cell.n;
        break;
      case CellTag::kDouble:
      case CellTag::kTime:
        cell.d = (value++)->d;
        break;
      case CellTag::kInt:
      case CellTag::kBool:
        cell.i = (value++)->i;
        break;
      case CellTag::kObject:
        cell.object = &raw.objects[object++];
        break;
      case CellTag::kMissing:
        break;
    }
    add(cell);
  }
}

void ColumnState::pushMissing() {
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

void ColumnState::becomeTyped(Kind k) {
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
      cells.assign(rows, ObjectCell{});
      break;
    case Kind::kEmpty:
      break;
  }
}

void ColumnState::pushText(const quorl::wchar* s, std::size_t n) {
  texts.push(s, n);
  mask.push_back(0);
  ++rows;
}

// The typed cell r as a single value: its original text for a column of texts.
bool ColumnState::cellObject(std::size_t r, std::size_t& orig, ObjectCell& out) const {
  while (orig < originals.size() && originals[orig].first < r) ++orig;
  if (orig < originals.size() && originals[orig].first == r) {
    out.kind = Kind::kText;
    out.text = originals[orig].second;
    return true;
  }
  if (mask[r]) return false;
  if (allText && kind != Kind::kTime) {
    out.kind = Kind::kText;
    out.text = canonicalText(kind, kind == Kind::kInt ? ints[r] : 0, kind == Kind::kDouble ? doubles[r] : 0,
                             kind == Kind::kBool ? bools[r] != 0 : false);
    return true;
  }
  out.kind = kind;
  switch (kind) {
    case Kind::kInt:
      out.i = ints[r];
      return true;
    case Kind::kDouble:
    case Kind::kTime:
      out.d = doubles[r];
      return true;
    case Kind::kBool:
      out.b = bools[r] != 0;
      return true;
    default:
      out.kind = Kind::kEmpty;
      return false;
  }
}

// A typed column of texts goes back to its texts.
void ColumnState::toText() {
  TextCells t;
  std::size_t orig = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    ObjectCell v;
    if (cellObject(r, orig, v)) {
      t.push(v.text.data(), v.text.size());
      mask[r] = 0;
    } else {
      t.push(nullptr, 0);
    }
  }
  texts = std::move(t);
  bigRows = {};
  ints = {};
  doubles = {};
  bools = {};
  originals = {};
  kind = Kind::kText;
}

void ColumnState::toObject() {
  std::vector<ObjectCell> c(rows);
  if (kind == Kind::kText) {
    for (std::size_t r = 0; r < rows; ++r) {
      if (mask[r]) continue;
      TextView t = texts.at(r);
      c[r].kind = Kind::kText;
      c[r].text.assign(t.data, t.size);
    }
  } else if (kind != Kind::kEmpty) {
    std::size_t orig = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      if (cellObject(r, orig, c[r])) mask[r] = 0;
    }
  }
  cells = std::move(c);
  texts.clear();
  bigRows = {};
  ints = {};
  doubles = {};
  bools = {};
  originals = {};
  kind = Kind::kObject;
}

void ColumnState::pushObject(const Cell& cell) {
  if (kind != Kind::kObject) toObject();
  ObjectCell o;
  switch (cell.tag) {
    case CellTag::kObject:
      o.property = std::move(*cell.object);
      break;
    case CellTag::kText:
      o.kind = Kind::kText;
      o.text.assign(cell.text, cell.n);
      break;
    case CellTag::kInt:
      o.kind = Kind::kInt;
      o.i = cell.i;
      break;
    case CellTag::kDouble:
      o.kind = Kind::kDouble;
      o.d = cell.d;
      break;
    case CellTag::kBool:
      o.kind = Kind::kBool;
      o.b = cell.i != 0;
      break;
    case CellTag::kTime:
      o.kind = Kind::kTime;
      o.d = cell.d;
      break;
    default:
      break;
  }
  cells.push_back(std::move(o));
  mask.push_back(0);
  ++rows;
}

// A value with a typed reading: into the typed arrays, or the column falls back.
void ColumnState::pushTyped(Kind k, const Reading& v, bool fromText, const Cell& cell) {
  if (kind == Kind::kEmpty) becomeTyped(k);
  if (kind != k) {
    if (kind == Kind::kInt && k == Kind::kDouble && (allText || !fromText)) {
      doubles.resize(rows);
      // An integer beyond 2^53 does not survive as a double: its text is kept.
      std::vector<std::pair<std::size_t, Units>> kept;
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
      // An integer beyond int64 was kept as its text only: its double comes from that.
      for (std::size_t b = 0, o = 0; b < bigRows.size(); ++b) {
        while (originals[o].first < bigRows[b]) ++o;
        const Units& u = originals[o].second;
        std::string narrow(u.begin(), u.end());
        const char* from = narrow[0] == '+' ? narrow.data() + 1 : narrow.data();
        std::from_chars(from, narrow.data() + narrow.size(), doubles[bigRows[b]]);
      }
      bigRows = {};
      ints = {};
      kind = Kind::kDouble;
    } else if (kind == Kind::kDouble && k == Kind::kInt && (allText || !fromText)) {
      Reading asDouble = v;
      asDouble.d = v.big ? v.d : static_cast<double>(v.i);
      asDouble.canonical = v.canonical && !v.big && exactAsDouble(v.i);
      asDouble.big = false;
      return pushTyped(Kind::kDouble, asDouble, fromText, cell);
    } else if (allText && fromText && kind != Kind::kText && kind != Kind::kObject) {
      toText();
      return pushText(cell.text, cell.n);
    } else {
      return pushObject(cell);
    }
  }
  if (!fromText) allText = false;
  if (fromText && !v.canonical) originals.emplace_back(rows, Units(cell.text, cell.n));
  switch (k) {
    case Kind::kInt:
      if (v.big) bigRows.push_back(rows);
      ints.push_back(v.big ? 0 : v.i);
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

void ColumnState::add(const Cell& cell) {
  Reading r;
  switch (cell.tag) {
    case CellTag::kMissing:
      return pushMissing();
    case CellTag::kMissingText:
      missingTexts.emplace_back(rows, Units(cell.text, cell.n));
      return pushMissing();
    case CellTag::kObject:
      return pushObject(cell);
    case CellTag::kText: {
      const quorl::wchar* t = cell.text;
      const std::size_t n = cell.n;
      // An empty text is a missing cell under inference, as read_csv has it.
      if (n == 0 && emptyMissing) return pushMissing();
      if (kind == Kind::kText) return pushText(t, n);
      if (kind == Kind::kObject) return pushObject(cell);
      if (!infer) {
        if (kind == Kind::kEmpty) {
          becomeTyped(Kind::kText);
          return pushText(t, n);
        }
        if (allText)
          toText();
        else
          return pushObject(cell);
        return pushText(t, n);
      }
      readText(t, n, r);
      if (r.kind == Kind::kText) {
        if (!allText) return pushObject(cell);
        // From a column of nothing but missing cells too: its empty texts come back as texts.
        if (kind == Kind::kEmpty) becomeTyped(Kind::kBool);
        toText();
        return pushText(t, n);
      }
      return pushTyped(r.kind, r, true, cell);
    }
    case CellTag::kInt:
      r.i = cell.i;
      return pushTyped(Kind::kInt, r, false, cell);
    case CellTag::kDouble:
      r.d = cell.d;
      return pushTyped(Kind::kDouble, r, false, cell);
    case CellTag::kBool:
      r.b = cell.i != 0;
      return pushTyped(Kind::kBool, r, false, cell);
    case CellTag::kTime:
      r.d = cell.d;
      return pushTyped(Kind::kTime, r, false, cell);
  }
}

}  // namespace dravelin::py
