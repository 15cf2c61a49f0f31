#pragma once
// What a source holds by its first bytes, for the text readers to say so when they are given
// an archive, a compressed stream, a workbook or an XML document they were not meant to read.

#include <string>
#include <string_view>

namespace quorl {

enum class ContentKind { kText, kZip, kGzip, kCompoundFile, kXml };

/// The kind the first bytes of a stream (as read, before decoding; 8 are enough) announce;
/// kText when they announce none of the others.
ContentKind contentKindOf(std::string_view head) noexcept;

/// "a zip archive", "gzip data", "a compound file (an XLS workbook, say)", "XML"; null for kText.
const char* describeContentKind(ContentKind kind) noexcept;

/// What a reader of `expected` (such as "delimited text") says of a source whose content is of
/// kind (not kText): "<source> looks like <kind>, not <expected>; <which reader reads it>".
/// officePackage: the source is a zip archive of an office document's parts (it holds
/// "[Content_Types].xml"), whose parts are XML.
std::string foreignContentNote(const std::string& source, ContentKind kind, bool officePackage,
                               const char* expected);

}  // namespace quorl
