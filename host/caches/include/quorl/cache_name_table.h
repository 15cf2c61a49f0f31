#pragma once
// CacheNameTable: the names that compact cache records refer to by number. Each entry is a list
// of texts: the property names of a record in their order, or a record's class name alone. A
// cache holds one table, stored once in its snapshot, so that a record carries one number where
// it would otherwise carry every name.

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quorl/property.h"

namespace quorl {

class CacheNameTable {
 public:
  /// A class text noted by readers of a table they share: each load and store is whole, and the
  /// texts it holds are class tags' texts, which live as long as the process.
  class ClassMemo {
   public:
    ClassMemo() = default;
    ClassMemo(const ClassMemo& other) noexcept : text_(other.get()) {}
    ClassMemo& operator=(const ClassMemo& other) noexcept {
      set(other.get());
      return *this;
    }
    const char* get() const noexcept { return text_.load(std::memory_order_relaxed); }
    void set(const char* text) const noexcept { text_.store(text, std::memory_order_relaxed); }

   private:
    mutable std::atomic<const char*> text_{nullptr};
  };

  struct Entry {
    std::vector<WString> names;
    bool distinct = true;  // no name occurs twice in the list
    // The class text this entry was last found to name (a class tag's text, which never
    // changes), so that a record of the same class is recognised without comparing the texts
    // again. Readers on several threads may note it at once.
    ClassMemo matchedClass;
    // Stamps the list for refilling records (iPropertyRefill::appendForRefill): an entry's
    // names never change once made.
    std::uint64_t stamp = iPropertyRefill::newNamesStamp();
  };

  /// Numbers stay within a signed 32-bit integer.
  static constexpr std::size_t kMaxEntries = 0x7FFFFFFF;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  /// The entry of a number, or null when there is none.
  const Entry* find(std::uint64_t number) const noexcept {
    return number < entries_.size() ? &entries_[static_cast<std::size_t>(number)] : nullptr;
  }
  const Entry& at(std::size_t number) const { return entries_.at(number); }

  /// The number of the entry listing the collection's property names in order; added when new.
  std::uint32_t internPropertyNames(const iPropertyCollection& properties);
  /// The number of the entry holding the one name; added when new.
  std::uint32_t internName(const WString& name);
  /// Appends an entry as it was stored (names may repeat in a damaged table); answers its number.
  std::uint32_t add(std::vector<WString> names);
  void clear();

 private:
  std::uint32_t lookupOrAdd(std::vector<WString>& names);
  std::uint32_t internByNames(const iPropertyCollection& properties);
  std::vector<Entry> entries_;
  // Entries by a key made of every name preceded by its length.
  std::unordered_map<WString, std::uint32_t> byKey_;
  std::uint32_t lastList_ = UINT32_MAX;  // the entry the last interned collection matched
  // The stamped fill (names array, count, stamp) whose names were last found to be entry
  // stampedList_: a collection filled by it again matches without its names being compared.
  const WString* stampedNames_ = nullptr;
  std::size_t stampedCount_ = 0;
  std::uint64_t stamp_ = 0;
  std::uint32_t stampedList_ = UINT32_MAX;
  std::uint32_t lastSingle_ = UINT32_MAX;  // the entry the last interned single name matched
};

}  // namespace quorl
