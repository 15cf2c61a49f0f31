#pragma once
// The byte encoding of data records in a record cache: compact integers, counted narrow strings
// and the record layout built from them (docs/cache-format.md, "Record encoding"). Free
// functions; none keeps state between calls.

#include <optional>
#include <string>

#include "quorl/cache.h"

namespace kex::datacache {

/// A narrow string of the encoding; nullopt is the absent string.
using NarrowString = std::optional<std::string>;

void writeCompactInt(quorl::vcCache& out, int value);
/// Throws "EOF reading int header" (or "... as byte", "... as short", "... as int") when the
/// record runs short.
int readCompactInt(quorl::vcCache& cache);

void writeNarrowString(quorl::vcCache& out, const NarrowString& text);
/// Reads in the cache's format (current, or old below serialization version 3), replacing text.
void readNarrowString(quorl::vcCache& cache, NarrowString& text);

/// Appends the record's class name, code, outcome, node flag and content to the record being
/// built; the caller then calls SaveRecord. A cache holding old-format records is converted to
/// the current format first, so that all its records share one format.
quorl::vcCache& writeRecord(quorl::vcCache& cache, quorl::iDataRecord* record);
/// Reads the record at the cache's current position into record, replacing the record object
/// when the stored class differs from the held one's.
quorl::vcCache& readRecord(quorl::vcCache& cache, quorl::Ptr<quorl::iDataRecord>& record);

/// A compact record whose content ParseCommonCompactContent reads (one short text, integer or
/// double per property, no data node), read from its bytes alone; its values are kept apart.
struct CommonRecord {
  int code = 0;
  int outcome = 0;
  const quorl::CacheNameTable::Entry* classEntry = nullptr;
  const quorl::CacheNameTable::Entry* names = nullptr;
  const unsigned char* begin = nullptr;  // the record's bytes
  const unsigned char* end = nullptr;
};
/// Reads record index of a compact cache into out and values (room for room) when it is a common
/// record; false otherwise (readRecord then reads it). Touches nothing but its arguments, so it
/// may run on another thread while the cache is not changed.
bool parseCommonRecord(const quorl::vcCache& cache, int index, CommonRecord& out, quorl::CachedScalar* values,
                       std::size_t room) noexcept;
/// Fills record with a common record read by parseCommonRecord; false, leaving the record as it
/// was, when the record object is not of the stored class (readRecord then reads it).
bool fillCommonRecord(const CommonRecord& in, const quorl::CachedScalar* values, quorl::iDataRecord& record);

/// The class name stored for a record object.
std::string recordClassName(quorl::iDataRecord* record);

}  // namespace kex::datacache
