#include "readers/text/html_table_layout.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>

using quorl::HtmlRowGroup;
using quorl::HtmlTable;
using quorl::HtmlTableRow;
using quorl::WString;

namespace kex {

namespace {

// The characters Unicode counts as white space, within the basic plane.
bool isBlank(quorl::wchar c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isLineBreak(quorl::wchar c) { return c == '\r' || c == '\n'; }

using Texts = std::vector<WString>;

// Fills the spans of one row group: a cell's text repeated over its columns, and into the rows its
// row span covers, taking the column positions the cells had in the rows above.
std::vector<Texts> fillSpans(const std::vector<const HtmlTableRow*>& rows) {
  struct Pending {
    std::size_t column;
    WString text;
    unsigned rowsLeft;
  };
  std::vector<Texts> out;
  std::deque<Pending> pending;
  for (const HtmlTableRow* row : rows) {
    Texts texts;
    std::deque<Pending> next;
    std::size_t column = 0;
    auto takePending = [&] {
      Pending p = std::move(pending.front());
      pending.pop_front();
      texts.push_back(p.text);
      if (p.rowsLeft > 1) next.push_back({p.column, std::move(p.text), p.rowsLeft - 1});
      ++column;
    };
    for (const quorl::HtmlTableCell& cell : row->cells) {
      while (!pending.empty() && pending.front().column <= column) takePending();
      WString text = tidyCellText(cell.text);
      for (unsigned c = 0; c < cell.colSpan; ++c) {
        texts.push_back(text);
        if (cell.rowSpan > 1) next.push_back({column, text, cell.rowSpan - 1});
        ++column;
      }
    }
    while (!pending.empty()) takePending();
    out.push_back(std::move(texts));
    pending = std::move(next);
  }
  // Rows that only the spans of the rows above make.
  while (!pending.empty()) {
    Texts texts;
    std::deque<Pending> next;
    for (Pending& p : pending) {
      texts.push_back(p.text);
      if (p.rowsLeft > 1) next.push_back({p.column, std::move(p.text), p.rowsLeft - 1});
    }
    out.push_back(std::move(texts));
    pending = std::move(next);
  }
  return out;
}

bool allHeaderCells(const HtmlTableRow& row) {
  return std::all_of(row.cells.begin(), row.cells.end(), [](const auto& c) { return c.header; });
}

WString numberedName(std::size_t column) {
  WString name = quorl::W("Column");
  name.appendAscii(std::to_string(column + 1));
  return name;
}

// Makes every name different: a name seen before becomes name.1, name.2 ..., skipping any that is
// already taken, given names first so that the numbered ones cannot take theirs.
void makeNamesDistinct(std::vector<WString>& names, const std::vector<bool>& given, const WString& reserved) {
  std::map<WString, unsigned> counts;
  std::multiset<WString> taken(names.begin(), names.end());
  counts[reserved] = 1;
  taken.insert(reserved);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (given[i]) order.push_back(i);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!given[i]) order.push_back(i);
  for (std::size_t i : order) {
    const WString original = names[i];
    WString name = original;
    unsigned count = counts[name];
    while (count > 0) {
      counts[original] = count + 1;
      name = original;
      name.appendAscii("." + std::to_string(count));
      if (taken.count(name))
        ++count;
      else
        count = counts[name];
    }
    taken.erase(taken.find(names[i]));
    taken.insert(name);
    names[i] = name;
    counts[name] = count + 1;
  }
}

}  // namespace

WString tidyCellText(std::string_view utf8) {
  WString in = quorl::fromUtf8(utf8);
  std::size_t begin = 0, end = in.size();
  while (begin < end && isBlank(in[begin])) ++begin;
  while (end > begin && isBlank(in[end - 1])) --end;
  WString out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end;) {
    if (isLineBreak(in[i])) {
      while (i < end && isLineBreak(in[i])) ++i;
      out.push_back(' ');
    } else if (isBlank(in[i]) && i + 1 < end && isBlank(in[i + 1])) {
      while (i < end && isBlank(in[i])) ++i;
      out.push_back(' ');
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

HtmlTableLayout layOutHtmlTable(const HtmlTable& table, const WString& reservedName) {
  std::vector<const HtmlTableRow*> head, body, foot;
  for (const HtmlTableRow& row : table.rows)
    (row.group == HtmlRowGroup::kHead   ? head
     : row.group == HtmlRowGroup::kFoot ? foot
                                        : body)
        .push_back(&row);
  if (head.empty()) {
    std::size_t n = 0;
    while (n < body.size() && allHeaderCells(*body[n])) ++n;
    head.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<Texts> headRows = fillSpans(head);
  std::vector<Texts> rows = fillSpans(body);
  std::vector<Texts> footRows = fillSpans(foot);
  std::move(footRows.begin(), footRows.end(), std::back_inserter(rows));

  std::size_t columns = 0;
  for (const auto* group : {&headRows, &rows})
    for (const Texts& r : *group) columns = std::max(columns, r.size());

  // One header row names the columns even when it is empty; of several, the empty ones are left out.
  std::vector<const Texts*> naming;
  for (const Texts& r : headRows)
    if (headRows.size() == 1 || std::any_of(r.begin(), r.end(), [](const WString& t) { return !t.empty(); }))
      naming.push_back(&r);

  HtmlTableLayout layout;
  std::vector<bool> given(columns, false);
  for (std::size_t c = 0; c < columns; ++c) {
    WString name;
    WString previous;
    for (const Texts* r : naming) {
      if (c >= r->size() || (*r)[c].empty() || (*r)[c] == previous) continue;
      if (!name.empty()) name.push_back('_');
      name += (*r)[c];
      previous = (*r)[c];
    }
    given[c] = !name.empty();
    layout.names.push_back(given[c] ? name : numberedName(c));
  }
  makeNamesDistinct(layout.names, given, reservedName);

  for (Texts& r : rows) {
    r.resize(columns);
    // A one-column row with no text is a blank line, which is not a record.
    if (columns == 1 && r[0].empty()) continue;
    layout.rows.push_back(std::move(r));
  }
  return layout;
}

}  // namespace kex
