#pragma once
// Parameters, contexts and components for data cache tests.

#include <utility>
#include <vector>

#include "quorl/context.h"
#include "readers/datacache/data_cache_io.h"

namespace datacache_test {

using Params = std::vector<std::pair<const char16_t*, quorl::Ptr<quorl::Value>>>;

inline quorl::Ptr<quorl::Value> text(const char* s) {
  return quorl::make<quorl::StringValue>(quorl::fromUtf8(s));
}
inline quorl::Ptr<quorl::Value> integer(long long v) { return quorl::make<quorl::IntegerValue>(v); }
inline quorl::Ptr<quorl::Value> flag(bool v) { return quorl::make<quorl::BooleanValue>(v); }

/// A context whose parameters are params.
inline quorl::Ptr<quorl::CContext> contextWith(const Params& params) {
  auto ctx = quorl::CContext::newInstance();
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params) collection->setValue(name, value.get());
  ctx->setParameters(collection.get());
  return ctx;
}

/// A data cache component made through its class object, as a host makes it.
inline quorl::Ptr<CDataCacheIO> newComponent() {
  quorl::Object* made = CDataCacheIO::statics().classObject.createInstance();
  return quorl::Ptr<CDataCacheIO>(static_cast<CDataCacheIO*>(made->getAs(CDataCacheIO::classTag())));
}

}  // namespace datacache_test
