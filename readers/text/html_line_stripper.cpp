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
  // One pass over the line: the text between tags is copied out, each tag dropped or replaced,
  // so that a line of many tags costs its length, not its length for every tag.
  const WString& in = line;
  WString out;
  out.str().reserve(in.size());
  std::size_t copied = 0;  // the text before this position is out
  std::size_t p = insideTag_ ? 0 : in.find(kOpen);
  while (p != WString::npos) {
    if (!insideTag_) {
      if (p + 1 < in.size() && in[p + 1] == ' ') {
        // "< " is text, not a tag.
        p = in.find(kOpen, p + 1);
        continue;
      }
      if (startsWithAt(in, p + 1, "table")) {
        ++tableDepth_;
        rowStart_ = true;
      } else if (startsWithAt(in, p + 1, "/table") && tableDepth_ > 0) {
        --tableDepth_;
      }
    }
    out.str().append(in.str(), copied, p - copied);
    const std::size_t close = in.find(kClose, p);
    if (close == WString::npos) {
      copied = in.size();  // the rest of the line is an unfinished tag
      insideTag_ = true;
      break;
    }
    insideTag_ = false;
    if (tableDepth_ > 0) {
      if (startsWithAt(in, p + 1, "tr")) rowStart_ = true;
      if (startsWithAt(in, p + 1, "td") || startsWithAt(in, p + 1, "th")) {
        // dropped
      } else if (rowStart_) {
        rowStart_ = false;
      } else {
        out.append(separator_);
      }
    }
    copied = close + 1;
    p = in.find(kOpen, copied);
  }
  out.str().append(in.str(), copied, WString::npos);
  line = std::move(out);
}

}  // namespace kex
