#pragma once
// The layout of data records in a record cache: class name (or its number in the cache's name
// table), code, outcome, content flag, then the record's properties and data node
// (docs/cache-format.md, "Record encoding"). Also the fast path of replaying common records,
// whose reading may be done on another thread ahead of the filling.

#include <cstddef>
#include <string>

#include "quorl/cache.h"
#include "quorl/cache_coding.h"

namespace quorl::coding {

/// Appends the record's class name, code, outcome, node flag and content to the record being
/// built; the caller then calls SaveRecord. A cache holding old-format records is converted to
/// the current format first, so that all its records share one format.
vcCache& writeRecord(vcCache& cache, iDataRecord* record);
/// Reads the record at the cache's current position into record, replacing the record object
/// when the stored class differs from the held one's.
vcCache& readRecord(vcCache& cache, Ptr<iDataRecord>& record);

/// A compact record whose content ParseCommonCompactContent reads (one short text, integer or
/// double per property, no data node), read from its bytes alone; its values are kept apart.
struct CommonRecord {
  int code = 0;
  int outcome = 0;
  const CacheNameTable::Entry* classEntry = nullptr;
  const CacheNameTable::Entry* names = nullptr;
  const unsigned char* begin = nullptr;  // the record's bytes
  const unsigned char* end = nullptr;
};
/// Reads record index of a compact cache into out and values (room for room) when it is a common
/// record; false otherwise (readRecord then reads it). Touches nothing but its arguments, so it
/// may run on another thread while the cache is not changed.
bool parseCommonRecord(const vcCache& cache, int index, CommonRecord& out, CachedScalar* values,
                       std::size_t room) noexcept;
/// Fills record with a common record read by parseCommonRecord; false, leaving the record as it
/// was, when the record object is not of the stored class (readRecord then reads it). Runs on the
/// thread that owns the record.
bool fillCommonRecord(const CommonRecord& in, const CachedScalar* values, iDataRecord& record);

/// The class name stored for a record object.
std::string recordClassName(iDataRecord* record);
/// The same, as the text of the record's class tag (which lives as long as the process).
const char* classTextOf(iDataRecord* record);

}  // namespace quorl::coding
