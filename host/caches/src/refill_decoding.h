#pragma once
// The fast path of reading compact records' named properties back into a record that is refilled
// record after record: the properties kept from the previous fill take the new values in place,
// and records whose properties each hold one short narrow text, integer or double can be read
// from their bytes alone (on another thread) and filled later.

#include <cstddef>

#include "byte_coding.h"
#include "quorl/cache_name_table.h"
#include "quorl/cached_scalar.h"
#include "quorl/property.h"

namespace quorl::caches {

/// Reads what encodeNamedProperties wrote into an empty collection. When the listed names are
/// distinct the properties are appended for refilling, their single texts and numbers refilled in
/// the values the collection kept from its previous fill; otherwise each is set by name.
void decodeNamedProperties(ByteSource& in, iPropertyCollection& into, const CacheNameTable& names);
/// What parseCommonNamedProperties answers for content of another form.
inline constexpr std::size_t kNotCommon = ~std::size_t{0};
/// Reads, from the n bytes at p alone, named properties followed by no child node (the rest of a
/// compact record) when every property holds one short narrow text, integer or double; entry gets
/// the name list and values (room for room) a value per name. Answers the property count, or
/// kNotCommon for content of any other form. Touches nothing but its arguments.
std::size_t parseCommonNamedProperties(const unsigned char* p, std::size_t n, const CacheNameTable& names,
                                       const CacheNameTable::Entry*& entry, CachedScalar* values,
                                       std::size_t room) noexcept;
/// Appends entry's names to the emptied collection into, refilled, with what
/// parseCommonNamedProperties read; end is the end of the bytes the texts lie in.
void fillCommonNamedProperties(iPropertyCollection& into, const CacheNameTable::Entry& entry,
                               const CachedScalar* values, const unsigned char* end);

}  // namespace quorl::caches
