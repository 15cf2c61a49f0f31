/*
 * Turns parameter texts into the mode, scope and numbers of a cache run. readOrdinaryCacheSettings
 * writes into the caller's settings as it goes, so a throw for a bad scope or range leaves the
 * earlier ones already changed. Its order matters: the scope may set the category, which an
 * explicit category then replaces, and the range is checked once both ends are known.
 */
#include "readers/datacache/data_cache_settings.h"

#include <algorithm>
#include <climits>

#include "quorl/constants.h"
#include "quorl/util.h"

namespace kex::datacache {

namespace {

using quorl::WString;

// The text of a parameter when present and readable as text.
bool findText(quorl::iPropertyCollection* params, const char16_t* name, WString& out) {
  const quorl::Value* v = quorl::util::parameterValue(params, name);
  return v && v->findString(out);
}

using quorl::util::findParameter;
using quorl::util::parameterValue;

// Limits a 64-bit value to what int holds instead of letting the cast change it: 3000000000
// becomes 2147483647.
int clampToInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

CacheMode parseMode(const WString& text) {
  if (text.equalsAscii("Reader", true)) return CacheMode::kReader;
  if (text.equalsAscii("Writer", true)) return CacheMode::kWriter;
  if (text.equalsAscii("Delete", true)) return CacheMode::kDelete;
  if (text.equalsAscii("List", true)) return CacheMode::kList;
  throw quorl::BadParameterException(u"Mode", text);
}

quorl::vcPersistentCache::CacheLocation parseScope(const WString& text, bool& usesCachesCategory) {
  usesCachesCategory = false;
  if (text.equalsAscii("Job Only", true)) return quorl::vcPersistentCache::kJobOnly;
  if (text.equalsAscii("User Only", true)) {
    usesCachesCategory = true;
    return quorl::vcPersistentCache::kUserOnly;
  }
  if (text.equalsAscii("All Users", true)) {
    usesCachesCategory = true;
    return quorl::vcPersistentCache::kAllUsers;
  }
  if (text.equalsAscii("Cache Category", true)) return quorl::vcPersistentCache::kCacheCategory;
  throw quorl::BadParameterException(u"Scope", text);
}

void readOrdinaryCacheSettings(quorl::iPropertyCollection* params, CacheSettings& s) {
  s.append = quorl::util::getBoolParam(params, quorl::KVR_Append, s.append);
  if (const quorl::Value* v = parameterValue(params, quorl::KVR_JobId)) s.jobId = v->getString();
  s.deleteWhenFinished = false;
  s.deleteWhenFinished = quorl::util::getBoolParam(params, u"DeleteWhenFinished", false);
  if (const quorl::iProperty* p = findParameter(params, u"Scope")) {
    WString text;
    // A Scope without a value leaves text empty, and parseScope then throws; only a missing Scope
    // keeps the current location.
    if (const quorl::Value* v = p->getValue()) v->findString(text);
    bool caches = false;
    s.location = parseScope(text, caches);
    s.scopeText = text;
    if (caches) s.category = WString(u"caches");
  }
  WString category;
  if (findText(params, u"CacheCategory", category) && !category.empty()) s.category = category;
  if (const quorl::Value* v = parameterValue(params, u"RangeMinimum"))
    s.rangeMinimum = std::max(1, clampToInt(quorl::util::parameterInteger(*v, u"RangeMinimum")));
  // RangeMaximum wins when both names are given; the chosen name goes on to the number conversion
  // as well.
  const WString maximumName = parameterValue(params, u"RangeMaximum") ? u"RangeMaximum" : quorl::KVR_Maximum;
  if (const quorl::Value* maximum = parameterValue(params, maximumName))
    s.rangeMaximum = std::max(0, clampToInt(quorl::util::parameterInteger(*maximum, maximumName)));
  // A maximum of 0 means no limit and passes: 5 to 0 is accepted, 5 to 3 throws. A negative
  // maximum has already become 0.
  if (s.rangeMaximum > 0 && s.rangeMaximum < s.rangeMinimum)
    throw quorl::Exception(u"The specified data record range (%d to %d) is invalid", s.rangeMinimum,
                           s.rangeMaximum);
  // Cleared first, so that a name from an earlier run does not survive when the parameter is
  // absent.
  s.sizePropertyName.clear();
  findText(params, u"CacheSizeProperty", s.sizePropertyName);
}

}  // namespace kex::datacache
