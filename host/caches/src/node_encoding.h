#pragma once
// The byte encoding of nodes, property collections and values inside cache records
// (docs/cache-format.md, "Node encoding"): every value class, read and written in general.

#include <vector>

#include "byte_coding.h"
#include "quorl/cache_name_table.h"
#include "quorl/cached_scalar.h"
#include "quorl/node.h"

namespace quorl::caches {

void encodeValue(ByteSink& out, const Value* value);
void encodeProperties(ByteSink& out, const iPropertyCollection* properties);
void encodeNode(ByteSink& out, const iNode* node);

/// Decoding throws ByteShortage for bytes that run short or hold no valid encoding.
Ptr<Value> decodeValue(ByteSource& in, int depth = 0);
void decodeProperties(ByteSource& in, iPropertyCollection& into, int depth = 0);
Ptr<CBaseNode> decodeNode(ByteSource& in, int depth = 0);

/// Properties with their names as one number in the table: the number of the entry listing the
/// names, then per property its value count and values.
void encodeNamedProperties(ByteSink& out, const iPropertyCollection* properties, CacheNameTable& names);
/// Reads the values encodeNamedProperties wrote for the listed names, setting each property by
/// its name (refill_decoding.h holds the fast path for the usual records).
void decodePropertiesByName(ByteSource& in, iPropertyCollection& into, const std::vector<WString>& names);

}  // namespace quorl::caches
