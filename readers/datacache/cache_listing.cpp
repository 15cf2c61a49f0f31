#include "readers/datacache/cache_listing.h"

#include <algorithm>

#include "quorl/cache_folder.h"
#include "quorl/util.h"

namespace kex::datacache {

void CacheListing::clear() {
  ids_.clear();
  records_.clear();
  bytes_.clear();
  owners_.clear();
  dates_.clear();
  expirations_.clear();
}

void CacheListing::build(quorl::iContext* ctx, const quorl::WString& category, const quorl::WString& jobId,
                         quorl::vcPersistentCache::CacheLocation location) {
  quorl::WString folder;
  quorl::vcPersistentCache::ConstructCacheDirectoryPath(ctx, category, quorl::WString(), jobId, location,
                                                        folder);
  // Only real folders are caches: the folders on the way and the entries are never followed
  // through links (a link met on the way throws, a linked entry is left out).
  quorl::Array<quorl::WString> names;
  for (const std::string& name : quorl::caches::listFolders(quorl::toUtf8(folder)))
    names.add(quorl::fromUtf8(name));
  std::sort(names.begin(), names.end(), [](const quorl::WString& a, const quorl::WString& b) {
    return quorl::util::strcmpAdv(a, b, quorl::util::kStrcmpNoCase) < 0;
  });
  for (const auto& name : names) {
    quorl::vcPersistentCache::CacheInfo info;
    if (!quorl::vcPersistentCache::GetCacheInfo(folder + quorl::WString(u"/") + name, info)) continue;
    quorl::WString id;
    if (!quorl::vcPersistentCache::ConstructCacheItemName(name, id, false)) continue;
    ids_.add(id);
    records_.add(info.records);
    bytes_.add(info.bytes);
    owners_.add(info.owner);
    dates_.add(info.date);
    expirations_.add(info.expiration);
  }
}

void CacheListing::describe(std::size_t i, const quorl::WString& scopeText,
                            quorl::iPropertyCollection& props) const {
  props.setString(u"CacheID", ids_.at(i));
  props.setString(u"Scope", scopeText);
  props.adoptValue(u"NumRecords", quorl::make<quorl::IntegerValue>(records_.at(i)));
  props.adoptValue(u"NumBytes", quorl::make<quorl::IntegerValue>(bytes_.at(i)));
  props.setString(u"Owner", owners_.at(i));
  props.setValue(u"Date", &dates_.at(i));
  // A cache that never expires has no expiration date: its stored 0 is no moment in 1970.
  if (expirations_.at(i).seconds() == 0)
    props.adoptValue(u"Expiration", quorl::make<quorl::NullValue>());
  else
    props.setValue(u"Expiration", &expirations_.at(i));
}

}  // namespace kex::datacache
