#pragma once
// The key index of the learned model reader's keyed lookup: record positions by key text, and
// the current key's positions with a cursor.

#include <unordered_map>

#include "quorl/property.h"

namespace kex::learnedmodel {

class ModelRecordIndex {
 public:
  /// Forgets every key; keys are then built from these properties.
  void initialize(const quorl::Array<quorl::WString>& keyNames, bool caseSensitive);
  /// The key text of a property collection: the key properties' texts joined by tabs (letters A
  /// to Z folded unless case-sensitive). False when a key property is absent or has no value.
  bool getKey(quorl::iPropertyCollection* props, quorl::WString& key) const;
  void add(const quorl::WString& key, long long position);
  /// The positions stored under the key, in the order added (empty for an unknown key).
  const quorl::Array<long long>& find(const quorl::WString& key) const;
  /// Makes the key record's key current: a new key loads its positions and rewinds the cursor,
  /// the same key keeps the cursor. Answers 1 when the record has no key, 2 when the key has
  /// positions, 0 when it has none. With no key record the current key's cursor is rewound;
  /// the answer is then 2 when a key with positions is current, else 0.
  int setKey(quorl::iPropertyCollection* keyRecord);
  const quorl::Array<long long>& positions() const noexcept { return positions_; }
  /// Position under the cursor, which then advances; call only while hasNext.
  long long next() { return positions_[cursor_++]; }
  bool hasNext() const noexcept { return cursor_ < positions_.size(); }

 private:
  quorl::Array<quorl::WString> keyNames_;
  bool caseSensitive_ = true;
  std::unordered_map<quorl::WString, quorl::Array<long long>> hash_;
  bool haveKey_ = false;
  quorl::WString currentKey_;
  quorl::Array<long long> positions_;
  std::size_t cursor_ = 0;
};

}  // namespace kex::learnedmodel
