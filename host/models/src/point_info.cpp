/*
 * Holds a point's entries and converts them to and from text with one line per entry: name, tab,
 * type. SetFromText replaces the entries held before.
 */
#include "quorl/point_info.h"

namespace quorl {

void vcPointInfo::SetFromText(const WString& text) {
  entries_.clear();
  std::size_t start = 0;
  // After a final newline start equals the size; that last empty line is skipped, and end + 1 then
  // ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(wchar('\n'), start);
    if (end == WString::npos) end = text.size();
    WString line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      // The last tab divides the line, so a name that holds tabs itself stays whole.
      std::size_t tab = line.rfind(wchar('\t'));
      if (tab == WString::npos)
        entries_.add(vcPointEntry(line, W("String")));
      else
        entries_.add(vcPointEntry(line.substr(0, tab), line.substr(tab + 1)));
    }
    start = end + 1;
  }
}

WString vcPointInfo::GetText() const {
  WString out;
  for (const vcPointEntry& e : entries_) {
    out += e.GetName();
    out += wchar('\t');
    out += e.GetType();
    out += wchar('\n');
  }
  return out;
}

const vcPointEntry& vcPointInfo::GetEntry(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
    throw InvalidIndexException(index, static_cast<long long>(entries_.size()));
  return entries_[static_cast<std::size_t>(index)];
}

}  // namespace quorl
