#include "refill_decoding.h"

#include <bit>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "node_encoding.h"
#include "quorl/unit_scan.h"

namespace quorl::caches {

namespace {

// The four bytes of x as four units, little-endian.
inline std::uint64_t widenFour(std::uint32_t x) noexcept {
  std::uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}

// Widens the n < 8 bytes at p to the n units at d with at most two loads and two stores, none
// outside the text or the units. The usual short text is widened in registers: widening eight
// bytes into a buffer and copying from it makes the loads wait for the stores they overlap.
inline void widenFewerThanEight(wchar* d, const unsigned char* p, std::size_t n) noexcept {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < n; ++i) d[i] = p[i];
    return;
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    const std::uint64_t wa = widenFour(a), wb = widenFour(b);
    std::memcpy(d, &wa, 8);
    std::memcpy(d + n - 4, &wb, 8);
  } else if (n >= 2) {
    std::uint16_t a, b;
    std::memcpy(&a, p, 2);
    std::memcpy(&b, p + n - 2, 2);
    const auto wa = static_cast<std::uint32_t>(widenFour(a)), wb = static_cast<std::uint32_t>(widenFour(b));
    std::memcpy(d, &wa, 4);
    std::memcpy(d + n - 2, &wb, 4);
  } else if (n == 1) {
    d[0] = p[0];
  }
}

// Writes a stored text's units to d.
void widenInto(wchar* d, const unsigned char* p, std::size_t n, bool wide) {
  if (!wide) {
    if (n < 8) {
      widenFewerThanEight(d, p, n);
      return;
    }
    // Eight at a time, the last eight overlapping the ones before when n is not a multiple.
    for (std::size_t i = 0; i + 8 <= n; i += 8) scan::widenEight(d + i, p + i);
    scan::widenEight(d + n - 8, p + n - 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<wchar>(p[2 * i] | (p[2 * i + 1] << 8));
  }
}

// Room for n property pointers, on the stack for the usual short name lists.
class PropertySlots {
 public:
  explicit PropertySlots(std::size_t n) : heap_(n > kOnStack ? std::make_unique<iProperty*[]>(n) : nullptr) {}
  iProperty** get() noexcept { return heap_ ? heap_.get() : stack_; }

 private:
  static constexpr std::size_t kOnStack = 64;
  iProperty* stack_[kOnStack];
  std::unique_ptr<iProperty*[]> heap_;
};

// Widens a stored text into units for setText; short texts use the inline buffer.
class TextUnits {
 public:
  const wchar* widen(const unsigned char* p, std::size_t n, bool wide) {
    wchar* d = n <= kInline ? inline_ : grow(n);
    widenInto(d, p, n, wide);
    return d;
  }

 private:
  static constexpr std::size_t kInline = 256;
  wchar* grow(std::size_t n) {
    if (heapSize_ < n) {
      heap_ = std::make_unique<wchar[]>(n);
      heapSize_ = n;
    }
    return heap_.get();
  }
  wchar inline_[kInline];
  std::unique_ptr<wchar[]> heap_;  // made only for long texts
  std::size_t heapSize_ = 0;
};

// Decodes LEB128 from p, before end; answers the byte after it, or null when the integer runs
// over ten bytes or past end.
inline const unsigned char* varUintWithin(const unsigned char* p, const unsigned char* end,
                                          std::uint64_t& out) noexcept {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 70 && p != end; shift += 7) {
    const unsigned char b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      out = v;
      return p;
    }
  }
  return nullptr;
}

// Decodes LEB128 of up to eight bytes from the eight bytes at p without a loop; answers the byte
// after it, or null when it is longer (varUintWithin then reads it).
inline const unsigned char* shortVarUint(const unsigned char* p, std::uint64_t& out) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
  const std::uint64_t stops = ~w & 0x8080808080808080ull;  // bytes without the continuation bit
  if (stops == 0) return nullptr;
  const int bytes = (__builtin_ctzll(stops) >> 3) + 1;
  if (bytes < 8) w &= (std::uint64_t{1} << (8 * bytes)) - 1;
  // Squeeze the 7-bit groups together: pairs into 14 bits, then 28, then 56.
  w = ((w & 0x7F007F007F007F00ull) >> 1) | (w & 0x007F007F007F007Full);
  w = ((w & 0x3FFF00003FFF0000ull) >> 2) | (w & 0x00003FFF00003FFFull);
  w = ((w & 0x0FFFFFFF00000000ull) >> 4) | (w & 0x000000000FFFFFFFull);
  out = w;
  return p + bytes;
}

// The value a property kept from its previous fill, when it is a V and nothing else holds it.
template <class V>
inline V* keptValue(iProperty& p) noexcept {
  Value* v = p.getValues().single();
  return v && v->refCount() == 1 && &typeid(*v) == &typeid(V) ? static_cast<V*>(v) : nullptr;
}

// Reads a property that holds one narrow text under 64 units, integer or double from p (before
// end) into v, the text left where it lies; answers the byte after it, or null for a property of
// another form, which the general decoder reads.
inline const unsigned char* parseCommonValue(const unsigned char* p, const unsigned char* end,
                                             CachedScalar& v) noexcept {
  // A value count of 1, the type, then the payload.
  if (end - p < 3 || p[0] != 1) return nullptr;
  const unsigned char type = p[1];
  if (type == kStringType) {
    const unsigned char head = p[2];
    if (head >= 0x80 || (head & 1)) return nullptr;
    const std::size_t length = head >> 1;
    const unsigned char* text = p + 3;
    if (length > static_cast<std::size_t>(end - text)) return nullptr;
    v.type = kStringType;
    v.length = static_cast<std::uint32_t>(length);
    v.text = text;
    return text + length;
  }
  if (type == kIntegerType) {
    std::uint64_t z;
    const unsigned char* after = end - p >= 10 ? shortVarUint(p + 2, z) : nullptr;
    if (!after) after = varUintWithin(p + 2, end, z);
    if (!after) return nullptr;
    v.type = kIntegerType;
    v.integer = static_cast<long long>((z >> 1) ^ (~(z & 1) + 1));
    return after;
  }
  if (type == kDoubleType) {
    if (end - p < 10) return nullptr;
    std::uint64_t bits;
    std::memcpy(&bits, p + 2, 8);
    if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
    v.type = kDoubleType;
    std::memcpy(&v.real, &bits, 8);
    return p + 10;
  }
  return nullptr;
}

// Makes the property hold the stored text of n units at at (two bytes each when wide); no byte
// outside the text is read. The text value it kept from the previous fill, when nothing else
// holds it, receives the units directly; otherwise setText decides. Kept inline: it is on the path
// of every replayed text.
[[gnu::always_inline]] inline void setStoredText(iProperty& p, const unsigned char* at, std::size_t n,
                                                 bool wide, TextUnits& units) {
  StringValue* kept = keptValue<StringValue>(p);
  WString* held = kept ? &kept->str() : nullptr;
  const std::size_t room = held ? held->capacity() : 0;
  if (held && n <= room && room <= iProperty::kKeepTextUpTo) {
    // The length is set first (the units are written over, and only units below it are written).
    // A short text is given its length by assign, whose branches do not depend on whether the
    // text grew or shrank: in a column of mixed lengths that changes from record to record, and
    // resize's branches on it would be mispredicted about as often.
    if (n <= 16)
      held->str().assign(n, 0);
    else if (held->size() != n)
      held->resize(n);
    wchar* d = held->data();
    if (!wide && n < 8) {
      widenFewerThanEight(d, at, n);
    } else if (!wide && n >= 8 && n <= 16) {
      // Two loads, the second ending at the text's end and overlapping the first.
      scan::widenEight(d, at);
      scan::widenEight(d + n - 8, at + n - 8);
    } else {
      widenInto(d, at, n, wide);
    }
    return;
  }
  p.setText(units.widen(at, n, wide), n);
}

// Gives a property appended for refilling a value parseCommonValue read. Inlined into the loops
// that call it for every value of a record.
[[gnu::always_inline]] inline void storeCommonValue(iProperty& prop, const CachedScalar& v,
                                                    TextUnits& units) {
  // The setters write into the value kept from the previous fill when nothing else holds it.
  if (v.type == kIntegerType) {
    prop.setInteger(v.integer);
    return;
  }
  if (v.type == kDoubleType) {
    prop.setDouble(v.real);
    return;
  }
  setStoredText(prop, v.text, v.length, false, units);
}

// Gives a property appended for refilling its stored values.
void decodeValuesInto(ByteSource& in, iProperty& p, TextUnits& units) {
  const std::size_t values = in.count(1);
  if (values == 1) {
    switch (*in.position()) {  // count(1) left at least the type byte
      case kStringType: {
        in.byte();
        std::size_t n;
        bool wide;
        const unsigned char* at = in.textUnits(n, wide);
        setStoredText(p, at, n, wide, units);
        return;
      }
      case kIntegerType:
        in.byte();
        p.setInteger(in.varInt());
        return;
      case kDoubleType:
        in.byte();
        p.setDouble(in.f64());
        return;
      default:
        break;
    }
  }
  p.clearValues();
  for (std::size_t k = 0; k < values; ++k) p.adoptValue(decodeValue(in, 1));
}

// Gives props[i] their stored values while each holds one text (narrow, under 64 units), integer
// or double, reading straight from the bytes; answers how many properties it gave values. The
// property it stops at, if any, is left unread for decodeValuesInto.
std::size_t decodeCommonValues(ByteSource& in, iProperty* const* props, std::size_t n, TextUnits& units) {
  const unsigned char* p = in.position();
  const unsigned char* const end = p + in.remaining();
  std::size_t i = 0;
  for (; i < n; ++i) {
    CachedScalar v;
    const unsigned char* after = parseCommonValue(p, end, v);
    if (!after) break;
    storeCommonValue(*props[i], v, units);
    p = after;
  }
  in.skip(static_cast<std::size_t>(p - in.position()));
  return i;
}

}  // namespace

void decodeNamedProperties(ByteSource& in, iPropertyCollection& into, const CacheNameTable& names) {
  const std::uint64_t number = in.varUint();
  const CacheNameTable::Entry* entry = names.find(number);
  if (!entry)
    throw ByteShortage{"refers to name list " + std::to_string(number) + " of a table of " +
                       std::to_string(names.size())};
  const std::vector<WString>& list = entry->names;
  const std::size_t n = list.size();
  if (n > in.remaining()) throw ByteShortage{"a count of " + std::to_string(n) + " exceeds the bytes left"};
  if (entry->distinct && into.getCount() == 0) {
    // All properties of the list are appended in one call, then given their values.
    TextUnits units;
    PropertySlots slots(n);
    iProperty** props = slots.get();
    appendForRefill(into, list.data(), n, props, entry->stamp);
    for (std::size_t i = decodeCommonValues(in, props, n, units); i < n; ++i) {
      decodeValuesInto(in, *props[i], units);
      i += decodeCommonValues(in, props + i + 1, n - i - 1, units);
    }
    return;
  }
  // Names that repeat, or a collection already holding some.
  decodePropertiesByName(in, into, list);
}

std::size_t parseCommonNamedProperties(const unsigned char* p, std::size_t n, const CacheNameTable& names,
                                       const CacheNameTable::Entry*& entry, CachedScalar* values,
                                       std::size_t room) noexcept {
  const unsigned char* const end = p + n;
  std::uint64_t number;
  const unsigned char* q = varUintWithin(p, end, number);
  if (!q) return kNotCommon;
  entry = names.find(number);
  if (!entry || !entry->distinct) return kNotCommon;
  const std::size_t count = entry->names.size();
  if (count > room) return kNotCommon;
  for (std::size_t i = 0; i < count; ++i) {
    q = parseCommonValue(q, end, values[i]);
    if (!q) return kNotCommon;
  }
  // No child node, and nothing after the content.
  if (end - q != 1 || *q != 0) return kNotCommon;
  return count;
}

void fillCommonNamedProperties(iPropertyCollection& into, const CacheNameTable::Entry& entry,
                               const CachedScalar* values,
                               const unsigned char* /*end: no byte past a text is read*/) {
  const std::size_t n = entry.names.size();
  PropertySlots slots(n);
  iProperty** props = slots.get();
  appendForRefill(into, entry.names.data(), n, props, entry.stamp);
  TextUnits units;
  for (std::size_t i = 0; i < n; ++i) storeCommonValue(*props[i], values[i], units);
}

}  // namespace quorl::caches
