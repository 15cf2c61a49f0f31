/*
 * Handles names as plain text: it takes a source tag apart at its first two separators, turns a
 * file number into repeated letters, and strips the directories from a path.
 */
#include "readers/xls/sheet_source_tag.h"

#include "quorl/util.h"

namespace xls {

using quorl::WString;

SheetTag parseSheetTag(const WString& tag) {
  static const WString separator(u"-_-");
  static const WString encodedComma(u"%2C");
  SheetTag out;
  const std::size_t first = tag.find(separator);
  if (first == WString::npos) return out;
  out.fileNumber = quorl::util::stringToInteger(tag.substr(0, first));
  const WString rest = tag.substr(first + separator.size());
  const std::size_t second = rest.find(separator);
  const WString encoded = second == WString::npos ? rest : rest.substr(0, second);
  // For "A%2CB" the loop copies A, finds the escape at index 1, adds a comma, jumps to index 4 and
  // copies B.
  for (std::size_t i = 0; i < encoded.size();) {
    if (encoded.substr(i, encodedComma.size()) == encodedComma) {
      out.sheetName += u',';
      i += encodedComma.size();
    } else {
      out.sheetName += encoded[i++];
    }
  }
  return out;
}

WString letterTag(long long fileNumber) {
  if (fileNumber < 1) return WString();
  // File number 28 gives 27 % 26 = 1, the letter B, and 27 / 26 + 1 = 2 copies of it, so BB.
  const auto letter = static_cast<quorl::wchar>(u'A' + (fileNumber - 1) % 26);
  return WString(static_cast<std::size_t>((fileNumber - 1) / 26 + 1), letter);
}

WString withoutDirectory(const WString& path) {
  const std::size_t slash = path.rfind(u'/');
  const std::size_t backslash = path.rfind(u'\\');
  std::size_t cut = WString::npos;
  if (slash != WString::npos) cut = slash;
  if (backslash != WString::npos && (cut == WString::npos || backslash > cut)) cut = backslash;
  return cut == WString::npos ? path : path.substr(cut + 1);
}

}  // namespace xls
