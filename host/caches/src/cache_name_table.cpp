/*
 * Numbers lists of names so that equal lists interned share one entry, the number being the
 * entry's index in entries_. Interning tries the cheap memos first (the stamped source, then the
 * list answered last) and only then looks up a key built from the whole list. A table being loaded
 * is filled through add instead, and clear resets entries and memos together.
 */
#include "quorl/cache_name_table.h"

#include <algorithm>
#include <typeinfo>

namespace quorl {

namespace {

// Each name is preceded by its length in two units, low half first, so that lists which merely
// join to the same text differ: {"ab", "c"} gives 2 0 a b 1 0 c, {"a", "bc"} gives 1 0 a 2 0 b c.
WString keyOf(const std::vector<WString>& names) {
  WString key;
  for (const WString& n : names) {
    const std::size_t length = n.size();
    key.push_back(static_cast<wchar>(length & 0xFFFF));
    key.push_back(static_cast<wchar>((length >> 16) & 0xFFFF));
    key.append(n);
  }
  return key;
}

// Up to 16 names are compared pairwise, at most 120 compares and no allocation. Longer lists are
// sorted through pointers, which puts equal names side by side without copying a string.
bool allDistinct(const std::vector<WString>& names) {
  if (names.size() <= 16) {
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (names[i] == names[j]) return false;
    return true;
  }
  std::vector<const WString*> sorted;
  sorted.reserve(names.size());
  for (const WString& n : names) sorted.push_back(&n);
  std::sort(sorted.begin(), sorted.end(), [](const WString* a, const WString* b) { return *a < *b; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (*sorted[i - 1] == *sorted[i]) return false;
  return true;
}

}  // namespace

std::uint32_t CacheNameTable::internPropertyNames(const iPropertyCollection& properties) {
  // A record the host's own collection holds, refilled by the same stamped names as the one
  // before: the same entry, without a name compared.
  const WString* names = nullptr;
  std::size_t count = 0;
  std::uint64_t stamp = 0;
  // The exact type is tested first, as the cast relies on it; a collection of any other type, even
  // a derived one, is interned by its names.
  const bool stamped =
      &typeid(properties) == &typeid(CPropertyCollection) &&
      static_cast<const CPropertyCollection&>(properties).filledFromStamped(names, count, stamp);
  if (stamped && stamp == stamp_ && names == stampedNames_ && count == stampedCount_ &&
      stampedList_ < entries_.size())
    return lastList_ = stampedList_;
  const std::uint32_t number = internByNames(properties);
  // Noted only once interning has succeeded, so a throw leaves the earlier memo whole.
  if (stamped) {
    stampedNames_ = names;
    stampedCount_ = count;
    stamp_ = stamp;
    stampedList_ = number;
  }
  return number;
}

std::uint32_t CacheNameTable::internByNames(const iPropertyCollection& properties) {
  const std::size_t n = properties.getCount();
  if (lastList_ < entries_.size()) {
    const std::vector<WString>& last = entries_[lastList_].names;
    // The counts are compared first, which keeps last[i] in range.
    bool same = last.size() == n;
    for (std::size_t i = 0; same && i < n; ++i) same = last[i] == properties.getPropertyAt(i)->getName();
    if (same) return lastList_;
  }
  std::vector<WString> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(properties.getPropertyAt(i)->getName());
  lastList_ = lookupOrAdd(names);
  return lastList_;
}

// Has a memo of its own, so single names looked up between property lists do not displace
// lastList_.
std::uint32_t CacheNameTable::internName(const WString& name) {
  if (lastSingle_ < entries_.size()) {
    const std::vector<WString>& last = entries_[lastSingle_].names;
    if (last.size() == 1 && last[0] == name) return lastSingle_;
  }
  std::vector<WString> names{name};
  lastSingle_ = lookupOrAdd(names);
  return lastSingle_;
}

std::uint32_t CacheNameTable::lookupOrAdd(std::vector<WString>& names) {
  WString key = keyOf(names);
  if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
  // Tested after the lookup: a full table still answers for the lists it holds.
  if (entries_.size() >= kMaxEntries)
    throw Exception(u"A cache cannot hold more than %zu name lists", kMaxEntries);
  const auto number = static_cast<std::uint32_t>(entries_.size());
  Entry e;
  e.distinct = allDistinct(names);
  e.names = std::move(names);
  entries_.push_back(std::move(e));
  byKey_.emplace(std::move(key), number);
  return number;
}

// Appends even a repeated list, so that numbers keep matching the order of the calls.
std::uint32_t CacheNameTable::add(std::vector<WString> names) {
  if (entries_.size() >= kMaxEntries)
    throw Exception(u"A cache cannot hold more than %zu name lists", kMaxEntries);
  const auto number = static_cast<std::uint32_t>(entries_.size());
  // A table read from a file may repeat an entry; the first one stays the one interning finds.
  byKey_.emplace(keyOf(names), number);
  Entry e;
  e.distinct = allDistinct(names);
  e.names = std::move(names);
  entries_.push_back(std::move(e));
  return number;
}

void CacheNameTable::clear() {
  entries_.clear();
  byKey_.clear();
  // UINT32_MAX means no list, as it fails the range tests; an old number kept here could name a
  // different list once the table refills.
  lastList_ = lastSingle_ = stampedList_ = UINT32_MAX;
  stampedNames_ = nullptr;
  stampedCount_ = 0;
  stamp_ = 0;
}

}  // namespace quorl
