#pragma once
// vcPoint: one training item: a value per entry of its point info. Its serialized form is a
// compact integer count, then per value a compact integer type (VariableType) and the value:
// Integer 8 bytes and Double 8 bytes (IEEE), little-endian; Boolean one byte; String a wide string
// of the training data coding; missing and null values nothing.

#include "quorl/point_info.h"

namespace quorl {

class vcPoint {
 public:
  /// The description the values follow; held, not copied.
  void SetPointInfo(const vcPointInfo* info) noexcept { info_ = info; }
  const vcPointInfo* GetPointInfo() const noexcept { return info_; }
  /// Reads the serialized form from bytes at pos; pos moves past it. Throws a quorl::Exception
  /// for a truncated or damaged item.
  void SetFromSerialized(const Array<unsigned char>& bytes, int& pos);
  Array<unsigned char> Serialize() const;
  void setValues(Array<Ptr<Value>> values) { values_ = std::move(values); }
  int GetNumValues() const noexcept { return static_cast<int>(values_.size()); }
  /// A copy of the value for the entry (a missing value when the item has none); throws
  /// quorl::InvalidIndexException for an index outside the point info.
  void AssignEntryToValue(int entry, Ptr<Value>& out) const;

 private:
  const vcPointInfo* info_ = nullptr;
  Array<Ptr<Value>> values_;
};

}  // namespace quorl
