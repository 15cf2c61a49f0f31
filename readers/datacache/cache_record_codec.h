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

/// The class name stored for a record object.
std::string recordClassName(quorl::iDataRecord* record);

}  // namespace kex::datacache
