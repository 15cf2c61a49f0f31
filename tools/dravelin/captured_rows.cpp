/*
 * Stores a batch as two flat runs, text units and finished bytes, with a list of 64-bit pieces
 * telling in which order to take from them. encode walks the pieces once, moving a cursor through
 * each run and setting the shape's fragments around the values. A record must therefore get
 * exactly as many values as its shape has.
 */
#include "captured_rows.h"

#include <algorithm>
#include <cstring>

#include "field_encoding.h"
#include "quorl/json_writer.h"
#include "quorl/property.h"

namespace dravelin {

std::shared_ptr<const RowShape> RowShape::make(std::vector<std::string> fragments) {
  auto shape = std::make_shared<RowShape>();
  for (const std::string& f : fragments) shape->fragmentBytes += f.size();
  shape->fragments = std::move(fragments);
  return shape;
}

void CapturedRows::beginRecord(const std::shared_ptr<const RowShape>& shape) {
  // Comparing addresses is enough: shapes_ keeps the shape alive, so its address cannot pass to
  // another one.
  if (shape.get() != lastShape_) {
    // Records of a few shapes may take turns; a shape not among the last few is held again
    // rather than looked for among all.
    std::size_t at = shapes_.size();
    // Looks at the last four at most: with 10 shapes held, k runs from 10 down to 7.
    for (std::size_t k = shapes_.size(); k > 0 && k + 4 > shapes_.size(); --k)
      if (shapes_[k - 1] == shape) at = k - 1;
    if (at == shapes_.size()) shapes_.push_back(shape);
    lastShape_ = shape.get();
    lastNumber_ = at;
  }
  addPiece(kHead | lastNumber_);
  fragmentBytes_ += shape->fragmentBytes;
  ++records_;
}

void CapturedRows::growUnits(std::size_t n) {
  // Doubling alone may not do for a long text: with room for 4096, 4000 used and 10000 to come,
  // the room becomes 14000.
  const std::size_t room = std::max({unitRoom_ * 2, unitCount_ + n, std::size_t{4096}});
  auto grown = std::make_unique_for_overwrite<quorl::wchar[]>(room);
  if (unitCount_) std::memcpy(grown.get(), units_.get(), unitCount_ * sizeof(quorl::wchar));
  units_ = std::move(grown);
  unitRoom_ = room;
}

void CapturedRows::growPieces() {
  const std::size_t room = std::max(pieceRoom_ * 2, std::size_t{1024});
  auto grown = std::make_unique_for_overwrite<std::uint64_t[]>(room);
  if (pieceCount_) std::memcpy(grown.get(), pieces_.get(), pieceCount_ * sizeof(std::uint64_t));
  pieces_ = std::move(grown);
  pieceRoom_ = room;
}

void CapturedRows::clear() noexcept {
  shapes_.clear();
  pieceCount_ = 0;
  raw_.clear();
  unitCount_ = 0;
  fragmentBytes_ = 0;
  records_ = 0;
  // The numbers became void with shapes_, so the next record must enter its shape anew.
  lastShape_ = nullptr;
}

// Shapes added since the mark stay, which keeps lastNumber_ valid.
void CapturedRows::rollBack(const Mark& m) noexcept {
  pieceCount_ = m.pieces;
  raw_.resize(m.raw);
  unitCount_ = m.units;
  fragmentBytes_ = m.fragmentBytes;
  records_ = m.records;
}

namespace {

inline char* put(char* p, const std::string& s) noexcept {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

void CapturedRows::encode(TextForm form, EncodedBytes& out) const {
  const bool json = form == TextForm::kJson || form == TextForm::kJsonInferred;
  const std::size_t room = raw_.size() + fragmentBytes_ +
                           (json ? quorl::json::stringRoom(0) * pieceCount_ + 6 * unitCount_
                                 : fieldRoom(0) * pieceCount_ + 3 * unitCount_);
  if (out.room < room) {
    // Freeing first avoids holding two buffers, and room 0 stays true if the allocation throws.
    out.data.reset();
    out.room = 0;
    out.data = std::make_unique_for_overwrite<char[]>(room);
    out.room = room;
  }
  quorl::json::Options inferred;
  inferred.inferTypes = true;
  char* p = out.data.get();
  const char* raw = raw_.data();
  const quorl::wchar* units = units_.get();
  const RowShape* shape = nullptr;
  std::size_t value = 0;
  for (std::size_t k = 0; k < pieceCount_; ++k) {
    const std::uint64_t piece = pieces_[k];
    if (piece & kHead) {
      shape = shapes_[piece & kLength].get();
      value = 0;
      p = put(p, shape->fragments[0]);
      continue;
    }
    const std::size_t n = piece & kLength;
    if (piece & kText) {
      switch (form) {
        case TextForm::kJson:
          p = quorl::json::writeString(p, units, n);
          break;
        case TextForm::kJsonInferred:
          p = quorl::json::writeText(p, units, n, inferred);
          break;
        case TextForm::kCsv:
          p = writeCsvField(p, units, n);
          break;
        case TextForm::kTsv:
          p = writeTsvField(p, units, n);
          break;
      }
      units += n;
    } else {
      std::memcpy(p, raw, n);
      p += n;
      raw += n;
    }
    p = put(p, shape->fragments[++value]);
  }
  out.size = static_cast<std::size_t>(p - out.data.get());
}

}  // namespace dravelin
