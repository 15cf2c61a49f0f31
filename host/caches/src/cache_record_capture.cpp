#include "quorl/cache_record_capture.h"

#include <cstring>
#include <new>

#include "byte_coding.h"
#include "node_encoding.h"
#include "quorl/cache_record_codec.h"

namespace quorl::coding {

namespace {

// writeCompactInt's bytes, appended to a vector.
void compactInt(std::vector<unsigned char>& out, int value) {
  if (value >= -16 && value <= 15) {
    out.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) << 2));
  } else if (value >= -128 && value <= 127) {
    out.push_back(1);
    out.push_back(static_cast<unsigned char>(value));
  } else if (value >= -32768 && value <= 32767) {
    out.push_back(2);
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) >> 8));
  } else {
    const auto u = static_cast<std::uint32_t>(value);
    out.push_back(3);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
}

bool sameText(const WString& name, const char* text) noexcept {
  const std::size_t n = std::strlen(text);
  if (name.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (name[i] != static_cast<unsigned char>(text[i])) return false;
  return true;
}

// LEB128 into p, which has room for ten bytes; answers the end.
inline unsigned char* putVarUint(unsigned char* p, std::uint64_t v) noexcept {
  while (v >= 0x80) {
    *p++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<unsigned char>(v);
  return p;
}

}  // namespace

void CapturedRecords::clear() noexcept {
  raw_.clear();
  units_.clear();
  pieces_.clear();
  recordEnds_.clear();
}

void CapturedRecords::addRaw(std::size_t from) {
  const std::size_t to = raw_.size();
  if (to == from) return;
  // Joined to the raw piece before it when they touch.
  if (!pieces_.empty() && pieces_.back().kind == kRaw &&
      pieces_.back().offset + pieces_.back().length == from &&
      (recordEnds_.empty() || pieces_.size() > recordEnds_.back())) {
    pieces_.back().length += static_cast<std::uint32_t>(to - from);
    return;
  }
  pieces_.push_back(Piece{kRaw, static_cast<std::uint32_t>(to - from), from});
}

void CapturedRecords::rollBack(std::size_t raw, std::size_t units, std::size_t pieces) noexcept {
  raw_.resize(raw);
  units_.resize(units);
  pieces_.resize(pieces);
}

void CapturedRecords::capture(vcCache& cache, iDataRecord* record) {
  if (!record) throwNullDereference();
  const std::size_t rawAt = raw_.size(), unitsAt = units_.size(), piecesAt = pieces_.size();
  try {
    // The class name's number: the one looked up last while the record is of the same class
    // (class texts are class tags' texts, which never move) and the table still holds it.
    const char* classText = classTextOf(record);
    const CacheNameTable::Entry* memo =
        classText == lastClass_ && lastCache_ == &cache ? cache.nameTable().find(lastClassNumber_) : nullptr;
    if (!memo || memo->names.size() != 1 || !sameText(memo->names[0], classText)) {
      lastClassNumber_ = cache.nameTable().internName(fromUtf8(classText));
      lastClass_ = classText;
      lastCache_ = &cache;
    }
    const std::uint32_t number = lastClassNumber_;
    std::size_t from = raw_.size();
    compactInt(raw_, static_cast<int>(number));
    compactInt(raw_, record->getRecordCode());
    compactInt(raw_, record->getOutcome());
    iPropertyCollection* props = record->getProperties();
    const bool hasContent = record->hasNode() || (props && props->getCount() > 0);
    compactInt(raw_, hasContent ? 1 : 0);
    if (hasContent) {
      caches::ByteSink out(raw_);
      static const Ptr<CPropertyCollection> none = CPropertyCollection::newInstance();
      const iPropertyCollection& list = props ? *props : *none;
      out.varUint(cache.nameTable().internPropertyNames(list));
      const std::size_t n = list.getCount();
      for (std::size_t i = 0; i < n; ++i) {
        const iProperty* p = list.getPropertyAt(i);
        const Value* single = p->getValues().single();
        if (single && single->getType() == kStringType &&
            static_cast<const StringValue*>(single)->str().size() <= 0xFFFFFFFFu) {
          addRaw(from);
          const WString& text = static_cast<const StringValue*>(single)->str();
          pieces_.push_back(Piece{kText, static_cast<std::uint32_t>(text.size()), units_.size()});
          units_.insert(units_.end(), text.data(), text.data() + text.size());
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
  std::size_t most = raw_.size() + 2 * units_.size();
  for (const Piece& piece : pieces_)
    if (piece.kind == kText) most += 12;
  bytes.resize(most);
  ends.resize(recordEnds_.size());
  unsigned char* const start = bytes.data();
  unsigned char* out = start;
  std::size_t piece = 0;
  for (std::size_t r = 0; r < recordEnds_.size(); ++r) {
    for (const std::size_t end = recordEnds_[r]; piece < end; ++piece) {
      const Piece& p = pieces_[piece];
      if (p.kind == kRaw) {
        std::memcpy(out, raw_.data() + p.offset, p.length);
        out += p.length;
        continue;
      }
      // As encodeNamedProperties writes a property of one text value.
      const wchar* d = units_.data() + p.offset;
      const std::size_t n = p.length;
      wchar any = 0;
      for (std::size_t i = 0; i < n; ++i) any |= d[i];
      const bool wide = any >= 0x80;
      *out++ = 1;
      *out++ = static_cast<unsigned char>(kStringType);
      out = putVarUint(out, (static_cast<std::uint64_t>(n) << 1) | (wide ? 1 : 0));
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
    }
    ends[r] = static_cast<std::uint64_t>(out - start);
  }
  bytes.resize(static_cast<std::size_t>(out - start));
}

}  // namespace quorl::coding
