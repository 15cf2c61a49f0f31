#include "readers/text/html_line_stripper.h"

#include "readers/text/html_character_references.h"

namespace kex {

namespace {

using quorl::WString;

// The text at from starts with the ASCII word, A to Z compared without regard to case.
bool startsWithAt(const WString& s, std::size_t from, const char* word) {
  for (std::size_t i = 0; word[i]; ++i) {
    if (from + i >= s.size()) return false;
    if (quorl::foldAsciiCase(s[from + i]) != quorl::foldAsciiCase(static_cast<quorl::wchar>(word[i])))
      return false;
  }
  return true;
}

}  // namespace

void HtmlLineStripper::reset() {
  separator_ = quorl::W(",");
  tableDepth_ = 0;
  rowStart_ = false;
  insideTag_ = false;
}

void HtmlLineStripper::strip(WString& line) {
  removeTags(line);
  // References are decoded in what is left, so that a decoded "<" is text, never a tag.
  decodeHtmlCharacterReferences(line);
}

void HtmlLineStripper::removeTags(WString& line) {
  constexpr quorl::wchar kOpen = '<', kClose = '>';
  if (!insideTag_ && line.find(kOpen) == WString::npos) return;
  WString work = line;
  std::size_t p = insideTag_ ? 0 : work.find(kOpen);
  if (p == WString::npos) return;
  for (;;) {
    if (!insideTag_) {
      if (p + 1 < work.size() && work[p + 1] == ' ') {
        // "< " is text, not a tag.
        p = work.find(kOpen, p + 1);
        if (p == WString::npos) break;
        continue;
      }
      if (startsWithAt(work, p + 1, "table")) {
        ++tableDepth_;
        rowStart_ = true;
      } else if (startsWithAt(work, p + 1, "/table") && tableDepth_ > 0) {
        --tableDepth_;
      }
    }
    std::size_t close = work.find(kClose, p);
    if (close == WString::npos) {
      work.resize(p);  // the rest of the line is an unfinished tag
      insideTag_ = true;
      break;
    }
    insideTag_ = false;
    std::size_t tagLength = close - p + 1;
    if (tableDepth_ > 0) {
      if (startsWithAt(work, p + 1, "tr")) rowStart_ = true;
      if (startsWithAt(work, p + 1, "td") || startsWithAt(work, p + 1, "th")) {
        work.str().erase(p, tagLength);
      } else if (rowStart_) {
        rowStart_ = false;
        work.str().erase(p, tagLength);
      } else {
        work.str().replace(p, tagLength, separator_.str());
      }
    } else {
      work.str().erase(p, tagLength);
    }
    p = work.find(kOpen, p == 0 ? 0 : p - 1);
    if (p == WString::npos) break;
  }
  line = std::move(work);
}

}  // namespace kex
