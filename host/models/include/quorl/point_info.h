#pragma once
// vcPointInfo: the description of a model's training items: one entry per value, in order. Its
// text form is one entry per line, "name<TAB>type" (see vcPointEntry for the type names).

#include "quorl/point_entry.h"

namespace quorl {

class vcPointInfo {
 public:
  /// Replaces the entries by those the text describes; a line without a tab is a String entry
  /// of that name, and blank lines are skipped.
  void SetFromText(const WString& text);
  WString GetText() const;
  int GetNumEntries() const noexcept { return static_cast<int>(entries_.size()); }
  /// Throws quorl::InvalidIndexException for an index outside the entries.
  const vcPointEntry& GetEntry(int index) const;
  void addEntry(vcPointEntry e) { entries_.add(std::move(e)); }
  void clear() { entries_.clear(); }

 private:
  Array<vcPointEntry> entries_;
};

}  // namespace quorl
