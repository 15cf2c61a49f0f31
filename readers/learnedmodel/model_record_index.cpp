/*
 * Builds one text from a record's key properties, files record positions under it and steps
 * through those of the current key. Call initialize first, since getKey answers false while there
 * are no key names.
 */
#include "readers/learnedmodel/model_record_index.h"

namespace kex::learnedmodel {

void ModelRecordIndex::initialize(const quorl::Array<quorl::WString>& keyNames, bool caseSensitive) {
  keyNames_ = keyNames;
  caseSensitive_ = caseSensitive;
  hash_.clear();
  haveKey_ = false;
  currentKey_.clear();
  positions_.clear();
  cursor_ = 0;
}

bool ModelRecordIndex::getKey(quorl::iPropertyCollection* props, quorl::WString& key) const {
  key.clear();
  if (!props || keyNames_.empty()) return false;
  for (std::size_t i = 0; i < keyNames_.size(); ++i) {
    quorl::iProperty* p = props->findProperty(keyNames_[i]);
    quorl::Value* v = p ? p->getValue() : nullptr;
    // One missing part spoils the whole key. The text may then hold the earlier parts, so look at
    // the answer before using it.
    if (!v || v->isMissing() || v->isNull()) return false;
    if (i) key.push_back('\t');
    key += v->getString();
  }
  if (!caseSensitive_)
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = quorl::foldAsciiCase(key[i]);
  return true;
}

void ModelRecordIndex::add(const quorl::WString& key, long long position) { hash_[key].add(position); }

const quorl::Array<long long>& ModelRecordIndex::find(const quorl::WString& key) const {
  // Shared by all unknown keys, so that the returned reference stays valid.
  static const quorl::Array<long long> none;
  auto it = hash_.find(key);
  return it == hash_.end() ? none : it->second;
}

int ModelRecordIndex::setKey(quorl::iPropertyCollection* keyRecord) {
  if (!keyRecord) {
    cursor_ = 0;
    return haveKey_ && !positions_.empty() ? 2 : 0;
  }
  quorl::WString key;
  // Returns before any field changes, so the earlier key and its cursor survive a record without a
  // key.
  if (!getKey(keyRecord, key)) return 1;
  if (!haveKey_ || key != currentKey_) {
    haveKey_ = true;
    currentKey_ = key;
    positions_ = find(key);
    cursor_ = 0;
  }
  return positions_.empty() ? 0 : 2;
}

}  // namespace kex::learnedmodel
