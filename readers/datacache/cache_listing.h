#pragma once
// The caches found in one category and scope, as the List mode reports them.

#include "quorl/persistent_cache.h"

namespace kex::datacache {

class CacheListing {
 public:
  /// Forgets every entry.
  void clear();
  /// Adds one entry per cache stored under the scope folder, in name order.
  void build(quorl::iContext* ctx, const quorl::WString& category, const quorl::WString& jobId,
             quorl::vcPersistentCache::CacheLocation location);
  std::size_t size() const noexcept { return ids_.size(); }
  /// Sets the listing properties of entry i on props; scopeText is reported as "Scope".
  void describe(std::size_t i, const quorl::WString& scopeText, quorl::iPropertyCollection& props) const;

 private:
  quorl::Array<quorl::WString> ids_;
  quorl::Array<int> records_;
  quorl::Array<long long> bytes_;
  quorl::Array<quorl::WString> owners_;
  quorl::Array<quorl::DateTimeValue> dates_;
  quorl::Array<quorl::DateTimeValue> expirations_;
};

}  // namespace kex::datacache
