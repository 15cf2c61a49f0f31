#pragma once
// Records and caches for tests of the cache record encoding and of readers that replay caches:
// a cache in the compact form, records built from a table of properties, and records as text to
// compare.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "quorl/cache.h"
#include "quorl/data_record.h"

namespace cache_test {

/// An empty cache that stores its records in the compact form.
inline quorl::Ptr<quorl::vcCache> compactCache() {
  auto c = quorl::make<quorl::vcCache>();
  c->setDisplayName(quorl::W("compact"));
  c->setSerializationVersion(quorl::vcCache::kCompactSerializationVersion);
  return c;
}

/// A record of the given properties: each row a name and its values (none: defined empty).
inline quorl::Ptr<quorl::CDataRecord> recordOf(
    std::initializer_list<std::pair<const char*, std::vector<quorl::Ptr<quorl::Value>>>> props) {
  auto r = quorl::CDataRecord::newInstance(false);
  for (const auto& [name, values] : props) {
    quorl::iProperty* p = r->getProperties()->defineEmpty(quorl::fromUtf8(name));
    for (const auto& v : values) p->adoptValue(v);
  }
  return r;
}

/// The record's properties as "name=type:value|type:value|;" text, values by their type and
/// string form.
inline std::string describe(quorl::iDataRecord& r) {
  std::string out;
  quorl::iPropertyCollection* props = r.getProperties();
  for (std::size_t i = 0; i < props->getCount(); ++i) {
    const quorl::iProperty* p = props->getPropertyAt(i);
    out += quorl::toUtf8(p->getName()) + "=";
    for (const auto& v : p->getValues())
      out += std::to_string(v->getType()) + ":" + quorl::toUtf8(v->getString()) + "|";
    out += ";";
  }
  return out;
}

}  // namespace cache_test
