/*
 * Tells a source's format from its first bytes and words the message for content a reader cannot
 * take. contentKindOf compares the head with fixed signatures; foreignContentNote names the kind
 * found, through describeContentKind, and adds advice on how to read it.
 */
#include "quorl/content_signature.h"

#include <string>

namespace quorl {

namespace {

// substr stops at the end of s, so a head shorter than the prefix compares unequal instead of
// being read past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// The sv literals carry their length, so the zero bytes inside the UTF-16 prefixes are compared
// too. A head that matches no signature, an empty one included, counts as text.
ContentKind contentKindOf(std::string_view head) noexcept {
  using namespace std::string_view_literals;
  // An archive without entries starts directly with its end record, PK 5 6, hence the second
  // signature.
  if (startsWith(head, "PK\3\4"sv) || startsWith(head, "PK\5\6"sv)) return ContentKind::kZip;
  if (startsWith(head, "\x1f\x8b"sv)) return ContentKind::kGzip;
  if (startsWith(head, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv)) return ContentKind::kCompoundFile;
  // An XML declaration, in UTF-8 (with or without its byte-order mark) or UTF-16.
  if (startsWith(head, "<?xml"sv) || startsWith(head, "\xef\xbb\xbf<?xml"sv) ||
      startsWith(head, "\xff\xfe<\0?\0x\0"sv) || startsWith(head, "\xfe\xff\0<\0?\0x"sv))
    return ContentKind::kXml;
  return ContentKind::kText;
}

const char* describeContentKind(ContentKind kind) noexcept {
  switch (kind) {
    case ContentKind::kZip:
      return "a zip archive";
    case ContentKind::kGzip:
      return "gzip data";
    case ContentKind::kCompoundFile:
      return "a compound file (an XLS workbook, say)";
    case ContentKind::kXml:
      return "XML";
    case ContentKind::kText:
      break;
  }
  return nullptr;
}

std::string foreignContentNote(const std::string& source, ContentKind kind, bool officePackage,
                               const char* expected) {
  std::string note = source + " looks like ";
  // An XLSX workbook is itself a zip archive, so the flag has to decide before kind does.
  if (officePackage) {
    note += "an XLSX workbook (a zip archive of XML parts), not ";
    note += expected;
    return note +
           "; the XLS reader reads it, and the file reader picks that reader for a name ending in .xlsx";
  }
  note += describeContentKind(kind);
  note += ", not ";
  note += expected;
  switch (kind) {
    case ContentKind::kXml:
      return note +
             "; the XML reader reads it, and the file reader picks that reader for a name ending in .xml";
    case ContentKind::kCompoundFile:
      return note +
             "; the XLS reader reads it, and the file reader picks that reader for a name ending in .xls";
    case ContentKind::kZip:
    case ContentKind::kGzip:
      return note + " (compressed once more): the readers undo one gzip compression by the content, so " +
             "decompress it once (gunzip) and read what comes out";
    case ContentKind::kText:
      break;
  }
  return note;
}

}  // namespace quorl
