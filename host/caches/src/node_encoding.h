#pragma once
// The byte encoding of nodes, property collections and values inside cache records
// (docs/cache-format.md, "Node encoding").

#include "byte_coding.h"
#include "quorl/node.h"

namespace quorl::caches {

void encodeValue(ByteSink& out, const Value* value);
void encodeProperties(ByteSink& out, const iPropertyCollection* properties);
void encodeNode(ByteSink& out, const iNode* node);

/// Decoding throws ByteShortage for bytes that run short or hold no valid encoding.
Ptr<Value> decodeValue(ByteSource& in, int depth = 0);
void decodeProperties(ByteSource& in, iPropertyCollection& into, int depth = 0);
Ptr<CBaseNode> decodeNode(ByteSource& in, int depth = 0);

}  // namespace quorl::caches
