#include "quorl/cache_record_capture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "byte_coding.h"
#include "node_encoding.h"
#include "quorl/cache_record_codec.h"

namespace quorl::coding {

namespace {
// What a record without a property collection is written as. Made when the library loads, so that
// it is alive before any test starts counting live objects.
const Ptr<CPropertyCollection> kNoProperties = CPropertyCollection::newInstance();

bool sameText(const WString& name, const char* text) noexcept {
  const std::size_t n = std::strlen(text);
  if (name.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (name[i] != static_cast<unsigned char>(text[i])) return false;
  return true;
}

// Copies bytes bytes, at least K and at most 2 K, as K at the start and K at the end (which
// overlap when there are fewer than 2 K): two loads and two stores, none outside either side.
template <std::size_t K>
[[gnu::always_inline]] inline void copyBothEnds(unsigned char* d, const unsigned char* s,
                                                std::size_t bytes) noexcept {
  unsigned char a[K], b[K];
  std::memcpy(a, s, K);
  std::memcpy(b, s + bytes - K, K);
  std::memcpy(d, a, K);
  std::memcpy(d + bytes - K, b, K);
}

// Copies the n units at from to to; a text of up to sixteen units without a library call.
[[gnu::always_inline]] inline void copyUnits(wchar* to, const wchar* from, std::size_t n) noexcept {
  const std::size_t bytes = n * sizeof(wchar);
  auto* d = reinterpret_cast<unsigned char*>(to);
  const auto* s = reinterpret_cast<const unsigned char*>(from);
  if (bytes >= 16 && bytes <= 32)
    copyBothEnds<16>(d, s, bytes);
  else if (bytes >= 8 && bytes < 16)
    copyBothEnds<8>(d, s, bytes);
  else if (bytes >= 4 && bytes < 8)
    copyBothEnds<4>(d, s, bytes);
  else if (bytes == 2)
    to[0] = from[0];
  else if (bytes > 32)
    std::memcpy(d, s, bytes);
}

}  // namespace

void CapturedRecords::growUnits(std::size_t n) {
  const std::size_t room = std::max({unitRoom_ * 2, unitCount_ + n, std::size_t{4096}});
  auto grown = std::make_unique_for_overwrite<wchar[]>(room);
  if (unitCount_) std::memcpy(grown.get(), units_.get(), unitCount_ * sizeof(wchar));
  units_ = std::move(grown);
  unitRoom_ = room;
}

void CapturedRecords::clear() noexcept {
  raw_.clear();
  unitCount_ = 0;
  pieces_.clear();
  recordEnds_.clear();
}

void CapturedRecords::addRaw(std::size_t from) {
  std::size_t n = raw_.size() - from;
  // Joined to the raw piece before it in the same record while the length has room.
  const std::size_t recordStart = recordEnds_.empty() ? 0 : recordEnds_.back();
  if (n > 0 && pieces_.size() > recordStart && !(pieces_.back() & kText) &&
      kMostLength - pieces_.back() >= n) {
    pieces_.back() += static_cast<std::uint32_t>(n);
    return;
  }
  for (; n > kMostLength; n -= kMostLength) pieces_.push_back(kMostLength);
  if (n > 0) pieces_.push_back(static_cast<std::uint32_t>(n));
}

void CapturedRecords::rollBack(std::size_t raw, std::size_t units, std::size_t pieces) noexcept {
  raw_.resize(raw);
  unitCount_ = units;
  pieces_.resize(pieces);
}

void CapturedRecords::capture(vcCache& cache, iDataRecord* record) {
  if (!record) throwNullDereference();
  const std::size_t rawAt = raw_.size(), unitsAt = unitCount_, piecesAt = pieces_.size();
  try {
    // The class name's number: the one looked up last while the record is of the same class
    // (class texts are class tags' texts, which never move) and the table still holds it.
    const char* classText = classTextOf(record);
    const CacheNameTable::Entry* memo =
        classText == lastClass_ && lastCache_ == &cache ? cache.nameTable().find(lastClassNumber_) : nullptr;
    // The entry notes the class text it was found to name: its names never change, so a record
    // of that class needs no compare of the texts again.
    if (memo && memo->names.size() == 1 && memo->matchedClass.get() != classText &&
        sameText(memo->names[0], classText))
      memo->matchedClass.set(classText);
    if (!memo || memo->names.size() != 1 || memo->matchedClass.get() != classText) {
      lastClassNumber_ = cache.nameTable().internName(fromUtf8(classText));
      lastClass_ = classText;
      lastCache_ = &cache;
    }
    const std::uint32_t number = lastClassNumber_;
    std::size_t from = raw_.size();
    iPropertyCollection* props = record->getProperties();
    const bool hasContent = record->hasNode() || (props && props->getCount() > 0);
    const iPropertyCollection& list = props ? *props : *kNoProperties;
    // The record's head (class, code, outcome, content flag and names' number) goes in at once.
    unsigned char head[4 * caches::kMostCompactIntBytes + caches::kMostVarUintBytes];
    unsigned char* h = caches::putCompactInt(head, static_cast<int>(number));
    h = caches::putCompactInt(h, record->getRecordCode());
    h = caches::putCompactInt(h, record->getOutcome());
    h = caches::putCompactInt(h, hasContent ? 1 : 0);
    if (hasContent) h = caches::putVarUint(h, cache.nameTable().internPropertyNames(list));
    raw_.insert(raw_.end(), head, h);
    if (hasContent) {
      caches::ByteSink out(raw_);
      // The host's own collection (every reader's records) is told by its type description and
      // read without virtual calls; so is the text value most properties hold.
      const CPropertyCollection* own = &typeid(list) == &typeid(CPropertyCollection)
                                           ? static_cast<const CPropertyCollection*>(&list)
                                           : nullptr;
      const std::size_t n = own ? own->CPropertyCollection::getCount() : list.getCount();
      for (std::size_t i = 0; i < n; ++i) {
        const iProperty* p = own ? own->properties()[i].get() : list.getPropertyAt(i);
        const Value* single = p->getValues().single();
        if (single && (&typeid(*single) == &typeid(StringValue) || single->getType() == kStringType) &&
            static_cast<const StringValue*>(single)->str().size() <= kMostLength) {
          if (raw_.size() != from) addRaw(from);  // the bytes since the last piece
          const WString& text = static_cast<const StringValue*>(single)->str();
          pieces_.push_back(kText | static_cast<std::uint32_t>(text.size()));
          copyUnits(appendUnits(text.size()), text.data(), text.size());
          from = raw_.size();
          continue;
        }
        out.varUint(p->getValueCount());
        for (const auto& v : p->getValues()) caches::encodeValue(out, v.get());
      }
      const iNode* node = record->getNode();
      out.varUint(node ? 1 : 0);
      if (node) {
        out.byte(1);
        caches::encodeNode(out, node);
      }
    }
    addRaw(from);
    recordEnds_.push_back(pieces_.size());
  } catch (...) {
    rollBack(rawAt, unitsAt, piecesAt);
    throw;
  }
}

void CapturedRecords::encode(std::vector<unsigned char>& bytes, std::vector<std::uint64_t>& ends) const {
  // At most: the raw bytes, and per text its count, type, head and two bytes a unit.
  std::size_t most = raw_.size() + 2 * unitCount_ + 12 * pieces_.size();
  bytes.resize(most);
  ends.resize(recordEnds_.size());
  unsigned char* const start = bytes.data();
  unsigned char* out = start;
  const unsigned char* raw = raw_.data();
  const wchar* d = units_.get();
  std::size_t piece = 0;
  for (std::size_t r = 0; r < recordEnds_.size(); ++r) {
    for (const std::size_t end = recordEnds_[r]; piece < end; ++piece) {
      const std::uint32_t p = pieces_[piece];
      if (!(p & kText)) {
        std::memcpy(out, raw, p);
        out += p;
        raw += p;
        continue;
      }
      // As encodeNamedProperties writes a property of one text value.
      const std::size_t n = p & kMostLength;
      wchar any = 0;
      for (std::size_t i = 0; i < n; ++i) any |= d[i];
      const bool wide = any >= 0x80;
      *out++ = 1;
      *out++ = static_cast<unsigned char>(kStringType);
      out = caches::putVarUint(out, (static_cast<std::uint64_t>(n) << 1) | (wide ? 1 : 0));
      if (!wide) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(d[i]);
        out += n;
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = static_cast<unsigned char>(d[i]);
          out[2 * i + 1] = static_cast<unsigned char>(d[i] >> 8);
        }
        out += 2 * n;
      }
      d += n;
    }
    ends[r] = static_cast<std::uint64_t>(out - start);
  }
  bytes.resize(static_cast<std::size_t>(out - start));
}

}  // namespace quorl::coding
