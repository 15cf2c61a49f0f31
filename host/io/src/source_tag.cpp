/*
 * Turns the word of a source tag setting into its type, and builds the tag text for one source
 * from its path or its number.
 */
#include "quorl/source_tag.h"

#include "quorl/exception.h"
#include "quorl/file_source.h"

namespace quorl {

SourceTagType parseSourceTagType(const WString& text) {
  static constexpr const char* kWords[] = {"None",         "KeepCurrent", "Filename", "FilenameAndExtension",
                                           "FullFilename", "Number",      "Letter"};
  // The index of the word becomes the enum value, so kWords must keep the order of SourceTagType,
  // and the bound 7 must follow its length.
  for (int i = 0; i < 7; ++i)
    if (text.equalsAscii(kWords[i], true)) return static_cast<SourceTagType>(i);
  throw BadParameterException(W("SourceTag"), text);
}

WString sourceTagText(SourceTagType type, const WString& path, long long number) {
  WString out;
  switch (type) {
    case SourceTagType::kFilename:
    case SourceTagType::kFilenameAndExtension: {
      std::size_t slash = path.rfind(static_cast<wchar>(PATHSEP[0]));
      out = slash == WString::npos ? path : path.substr(slash + 1);
      if (type == SourceTagType::kFilename) {
        // Only the last extension goes: "a.tar.gz" gives "a.tar".
        std::size_t dot = out.rfind(static_cast<wchar>('.'));
        if (dot != WString::npos) out.resize(dot);
      }
      break;
    }
    case SourceTagType::kFullFilename:
      out = path;
      break;
    case SourceTagType::kNumber:
      out = W(std::to_string(number));
      break;
    case SourceTagType::kLetter:
      // The letter repeats once more after each 26: 1 gives "A", 26 "Z", 27 "AA" and 28 "BB". Zero
      // and below give an empty text.
      if (number > 0)
        out = WString(static_cast<std::size_t>((number - 1) / 26 + 1),
                      static_cast<wchar>('A' + (number - 1) % 26));
      break;
    // The types without a text of their own, kNone among them, give an empty one.
    default:
      break;
  }
  return out;
}

}  // namespace quorl
