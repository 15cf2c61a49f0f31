/*
 * Holds the rows of the chosen tables of one document and hands them out one by one. The selection
 * set by choose is applied by load, so it must be in place before the document is loaded; fill
 * then writes the row at the cursor and moves on. The cursor, table_ and row_, rests on an unread
 * row or past the last table, which is what pending reports.
 */
#include "readers/text/html_table_records.h"

#include <utility>

#include "quorl/exception.h"
#include "quorl/html_tables.h"
#include "quorl/value.h"

using quorl::WString;

namespace kex {

namespace {

// The text with each run of blanks made one space, for matching.
WString blanksAsOne(const WString& text) {
  // Blanks at the ends shrink to one space but are not dropped, so a match with a leading blank
  // needs a blank before it in the table.
  WString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    quorl::wchar c = text[i];
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0;
    if (!blank)
      out.push_back(c);
    else if (out.empty() || out.back() != ' ')
      out.push_back(' ');
  }
  return out;
}

}  // namespace

const WString& HtmlTableRecords::tableNumberName() {
  static const WString name = quorl::W("SourceTable");
  return name;
}

void HtmlTableRecords::choose(long long number, const WString& match) {
  number_ = number;
  match_ = blanksAsOne(match);
  clear();
}

void HtmlTableRecords::clear() noexcept {
  tables_.clear();
  table_ = 0;
  row_ = 0;
}

void HtmlTableRecords::load(std::string_view utf8, const WString& sourceName) {
  clear();
  std::vector<quorl::HtmlTable> tables = quorl::readHtmlTables(utf8);
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < tables.size(); ++i)
    if (match_.empty() || blanksAsOne(quorl::fromUtf8(tables[i].text)).find(match_) != WString::npos)
      chosen.push_back(i);
  if (!match_.empty() && chosen.empty())
    throw quorl::Exception(u"No table of '%ls' holds the text '%ls' (TableMatch)", sourceName.c_str(),
                           match_.c_str());
  if (number_ > 0) {
    if (number_ > static_cast<long long>(chosen.size())) {
      const long long count = static_cast<long long>(chosen.size());
      const WString plural = count == 1 ? WString() : quorl::W("s");
      if (match_.empty())
        throw quorl::Exception(u"'%ls' has %lld table%ls; there is no table %lld (TableNumber)",
                               sourceName.c_str(), count, plural.c_str(), number_);
      throw quorl::Exception(
          u"'%ls' has %lld table%ls holding the text '%ls'; there is no table %lld of them "
          u"(TableNumber)",
          sourceName.c_str(), count, plural.c_str(), match_.c_str(), number_);
    }
    // The number counts among the matching tables: if the match picks tables 2, 4 and 5, number 2
    // leaves index 3, reported as table 4. Hidden tables count too, and choosing one gives no rows
    // and no error.
    chosen = {chosen[static_cast<std::size_t>(number_ - 1)]};
  }
  for (std::size_t i : chosen) {
    // A table styled out of sight is not read, as it is not shown.
    if (tables[i].hidden) continue;
    // Reserving the name keeps a header cell "SourceTable" from clashing with the table number;
    // its column becomes SourceTable.1.
    tables_.push_back({static_cast<long long>(i) + 1, layOutHtmlTable(tables[i], tableNumberName())});
  }
  skipUsedUp();
}

void HtmlTableRecords::skipUsedUp() noexcept {
  // This is a loop because several tables in succession may have no rows.
  while (table_ < tables_.size() && row_ >= tables_[table_].layout.rows.size()) {
    ++table_;
    row_ = 0;
  }
}

void HtmlTableRecords::fill(quorl::iPropertyCollection* props) {
  const Chosen& table = tables_[table_];
  const std::vector<WString>& cells = table.layout.rows[row_];
  for (std::size_t c = 0; c < cells.size(); ++c) props->setString(table.layout.names[c], cells[c], 0);
  const quorl::IntegerValue number(table.number);
  props->setValue(tableNumberName(), &number, 0);
  ++row_;
  skipUsedUp();
}

}  // namespace kex
