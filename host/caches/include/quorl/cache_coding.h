#pragma once
// The compact integers and counted narrow strings that cache records are built from
// (docs/cache-format.md, "Record encoding"), read and written at a cache's current record. Free
// functions; none keeps state between calls. A record that runs short raises a quorl::Exception
// naming the step, the cache and the record.

#include <optional>
#include <string>

#include "quorl/cache.h"

namespace quorl::coding {

/// A narrow string of the encoding; nullopt is the absent string.
using NarrowString = std::optional<std::string>;

/// One byte for -16..15, else a head byte (1, 2, 3) and 1, 2 or 4 bytes little-endian.
void writeCompactInt(vcCache& out, int value);
/// Throws "EOF reading int header" (or "... as byte", "... as short", "... as int") when the
/// record runs short.
int readCompactInt(vcCache& cache);
/// An integer in the cache's form: compact, or 4 bytes little-endian below serialization version 3.
int readInt(vcCache& cache);
/// Four bytes little-endian, the integer form below serialization version 3.
int readOldInt(vcCache& cache);

/// The absent string as 0, else length + 1 as a compact integer and the bytes.
void writeNarrowString(vcCache& out, const NarrowString& text);
/// Reads in the cache's format (current, or old below serialization version 3), replacing text.
void readNarrowString(vcCache& cache, NarrowString& text);

/// Takes exactly count bytes of the current record, or throws with the step named.
void readExactly(vcCache& cache, unsigned char* out, unsigned count, const char16_t* step);
/// Throws a quorl::Exception holding text and naming the cache and its current record.
[[noreturn]] void failRecord(const vcCache& cache, const WString& text);

}  // namespace quorl::coding
