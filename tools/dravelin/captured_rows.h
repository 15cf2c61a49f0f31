#pragma once
// CapturedRows: records taken apart on the caller's thread, so that their bytes in an output form
// (JSON Lines, csv, tsv) can be written on another while the caller's record is refilled.
//
// A record is a shape (the fixed bytes around its values: the names of a JSON object, the
// separators of a row) and its values, each either a text whose units are kept as they are, to
// be encoded in the output form by encode(), or bytes already in that form. Texts are most of a
// record's bytes and their encoding most of the work; what needs the record (the values of other
// kinds, a data object) is encoded on the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/base_string.h"
#include "quorl/property.h"

namespace dravelin {

/// How encode writes the texts.
enum class TextForm { kJson, kJsonInferred, kCsv, kTsv };

/// The fixed bytes of a record: fragments[0], value 1, fragments[1], ..., value k, fragments[k].
/// Shared, unchanged once made, by every batch holding a record of the shape.
struct RowShape {
  std::vector<std::string> fragments;
  std::size_t fragmentBytes = 0;  // of all fragments
  std::size_t values() const noexcept { return fragments.size() - 1; }
  static std::shared_ptr<const RowShape> make(std::vector<std::string> fragments);
};

/// Bytes written by encode: a buffer reused from batch to batch, never filled before use.
struct EncodedBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t room = 0;
  std::string_view view() const noexcept { return {data.get(), size}; }
};

class CapturedRows {
 public:
  /// Starts a record of the shape; its values follow, values() of them.
  void beginRecord(const std::shared_ptr<const RowShape>& shape);
  /// The next value: a text, encoded by encode in its form. Inline: the caller keeps a text of
  /// nearly every value.
  void text(const quorl::wchar* s, std::size_t n) {
    if (unitRoom_ - unitCount_ < n) growUnits(n);
    quorl::iProperty::copyUnits(units_.get() + unitCount_, s, n);
    unitCount_ += n;
    addPiece(kText | n);
  }
  /// The next value: bytes already in the output form.
  void bytes(std::string_view b) {
    const std::size_t from = raw_.size();
    raw_ += b;
    endBytes(from);
  }
  /// The next value written straight to rawBuffer() from `from` (its size before) on.
  std::string& rawBuffer() noexcept { return raw_; }
  void endBytes(std::size_t from) { addPiece(raw_.size() - from); }

  /// The records captured since the last clear.
  std::size_t size() const noexcept { return records_; }
  /// The bytes held, a measure of what encode writes.
  std::size_t heldBytes() const noexcept { return 2 * unitCount_ + raw_.size(); }
  void clear() noexcept;

  /// Where the records end now, for rollBack.
  struct Mark {
    std::size_t pieces, raw, units, fragmentBytes, records;
  };
  Mark mark() const noexcept { return {pieceCount_, raw_.size(), unitCount_, fragmentBytes_, records_}; }
  /// Drops what was captured after the mark (a record that could not be taken apart whole).
  void rollBack(const Mark& m) noexcept;

  /// Writes the records in the form to out, replacing what it held. May run on any thread while
  /// this object is not changed; throws std::bad_alloc when there is no memory for the bytes.
  void encode(TextForm form, EncodedBytes& out) const;

 private:
  // Pieces: a record's head (kHead and its shape's number among shapes_), then one piece for each
  // value: kText and the length of a text in units_, or the length of bytes in raw_.
  static constexpr std::uint64_t kHead = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kText = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kLength = kText - 1;

  void addPiece(std::uint64_t piece) {
    if (pieceCount_ == pieceRoom_) growPieces();
    pieces_[pieceCount_++] = piece;
  }
  void growPieces();
  void growUnits(std::size_t n);

  std::vector<std::shared_ptr<const RowShape>> shapes_;
  // Pieces and units are kept apart from a vector's size, so that appending is a store or a copy
  // and nothing more.
  std::unique_ptr<std::uint64_t[]> pieces_;
  std::size_t pieceCount_ = 0;
  std::size_t pieceRoom_ = 0;
  std::string raw_;
  std::unique_ptr<quorl::wchar[]> units_;
  std::size_t unitCount_ = 0;
  std::size_t unitRoom_ = 0;
  std::size_t fragmentBytes_ = 0;  // of the records' shapes, record by record
  std::size_t records_ = 0;
  const RowShape* lastShape_ = nullptr;  // the shape of the record before
  std::uint64_t lastNumber_ = 0;         // its number among shapes_
};

}  // namespace dravelin
