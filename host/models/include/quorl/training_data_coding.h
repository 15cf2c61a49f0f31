#pragma once
// The serialized forms of a learned model's stored training data. Each record of the "Data",
// "Properties", "Names" and "Categories" data sets is read from its start; the cache's
// serialization version picks the form:
//   integer      version 3 and later: compact integer; before: 4 bytes little-endian
//   byte array   integer count, then that many bytes
//   integer array integer count, then that many integers
//   wide string  version 3 and later: integer L (0 no string, 1 empty, L >= 2: L - 1 characters
//                in UTF-8); before: 4-byte count N, then N UTF-16 code units little-endian
// Writing always produces the current form.

#include <optional>

#include "quorl/cache.h"
#include "quorl/cache_coding.h"

namespace quorl::trainingdata {

using OptionalWString = std::optional<WString>;

// Integers as every cache record stores them.
using coding::readCompactInt;
using coding::readInt;
using coding::writeCompactInt;

/// Characters beyond U+FFFF (surrogate pairs) are written as one four-byte sequence.
void writeWideString(vcCache& out, const OptionalWString& text);
/// Throws "EOF reading byte %d in string of length %d" when a character's lead byte is missing and
/// "EOF reading wchar_t additional bytes" for a short or impossible sequence. A sequence for a
/// character beyond U+FFFF gives its surrogate pair.
void readWideString(vcCache& cache, OptionalWString& text);

void writeByteArray(vcCache& out, const Array<unsigned char>& bytes);
void readByteArray(vcCache& cache, Array<unsigned char>& bytes);
void writeIntArray(vcCache& out, const Array<int>& items);
void readIntArray(vcCache& cache, Array<int>& items);

/// Appends a data record in the cache record encoding (class name, code, outcome, content flag,
/// properties and data node); the caller then calls SaveRecord.
void writeDataRecord(vcCache& out, iDataRecord* record);

/// Reads exactly count bytes or throws a quorl::Exception with the text given.
using coding::readExactly;

}  // namespace quorl::trainingdata
