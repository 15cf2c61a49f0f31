/*
 * Collects records as sparse rows in a spill while columns and their widths grow, so a replay must
 * wait until the last add.
 */
#include "held_rows.h"

#include <algorithm>

namespace dravelin {

HeldRows::HeldRows(const std::vector<std::string>& first) {
  for (const std::string& name : first) column(name);
}

std::size_t HeldRows::column(const std::string& name) {
  // The index offered is the next free one; a known name keeps its old index.
  auto [it, added] = index_.try_emplace(name, columns_.size());
  if (added) {
    columns_.push_back(name);
    widths_.push_back(units(name));
  }
  return it->second;
}

void HeldRows::add(quorl::iDataRecord& record) {
  recordCells(record, cells_);
  row_.clear();
  for (auto& [name, text] : cells_) {
    const std::size_t c = column(name);
    widths_[c] = std::max(widths_[c], units(shown(text)));
    row_.emplace_back(c, std::move(text));
  }
  spill_.add(row_);
  ++rows_;
}

std::string HeldRows::shown(const std::string& s) {
  std::string t = s;
  for (char& c : t)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  return t;
}

std::size_t HeldRows::units(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so "é" counts 1, not 2.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace dravelin
