#include "readers/delimited/dialect_sniffer.h"

#include <string>

#include "quorl/exception.h"
#include "readers/delimited/dialect_splitter.h"

namespace delimited {

namespace {

// In the order preferred when candidates tie.
constexpr wchar kDelimiters[] = {',', '\t', ';', '|', ':', ' '};
constexpr wchar kQuotes[] = {'"', '\'', 0};
constexpr wchar kEscapes[] = {0, '\\'};

// Colon and space often stand inside values (times, words): they win only on agreement.
bool weakDelimiter(wchar d) { return d == ':' || d == ' '; }

struct Row {
  std::size_t line;  // logical line index, from 0
  quorl::Array<WString> values;
};

struct Trial {
  SniffedDialect dialect;
  bool valid = false;
  long long score = 0;
  std::size_t cleanQuotes = 0;  // quoted values whose closing quote ends the value
  std::size_t dirtyQuotes = 0;  // quoted values with text after the closing quote
  quorl::Array<Row> rows;
};

// Counts the quoted values of a logical line by how their closing quote stands.
void countQuotes(const WString& line, const SplitRules& rules, Trial& trial) {
  const std::size_t n = line.length();
  const wchar q = rules.quote, e = rules.escape;
  bool fieldStart = true;
  std::size_t i = 0;
  auto delimiterAt = [&](std::size_t k) { return line[k] == rules.delimiter; };
  while (i < n) {
    if (rules.spaceDelimited && fieldStart)
      while (i < n && line[i] == ' ') ++i;
    if (i >= n) break;
    if (fieldStart && q && line[i] == q) {
      ++i;
      bool closed = false;
      while (i < n) {
        if (e && line[i] == e) {
          i += 2;
          continue;
        }
        if (line[i] == q) {
          if (i + 1 < n && line[i + 1] == q) {
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        ++i;
      }
      if (!closed) return;
      if (i >= n || delimiterAt(i))
        ++trial.cleanQuotes;
      else
        ++trial.dirtyQuotes;
      fieldStart = false;
      continue;
    }
    if (delimiterAt(i)) {
      fieldStart = true;
      ++i;
      continue;
    }
    if (e && line[i] == e) ++i;
    fieldStart = false;
    ++i;
  }
}

void runTrial(const quorl::Array<WString>& lines, bool complete, Trial& trial) {
  const SniffedDialect& d = trial.dialect;
  SplitRules rules;
  rules.delimiter = d.delimiter;
  rules.spaceDelimited = d.delimiter == ' ';
  rules.quote = d.quote;
  rules.escape = d.escape;
  quorl::Array<LineValue> values;
  std::size_t logical = 0;
  for (std::size_t i = 0; i < lines.size(); ++logical) {
    WString line = lines[i++];
    bool open = quoteLeftOpen(line.c_str(), line.length(), rules, false);
    while (open && i < lines.size()) {
      line.push_back('\n');
      line.append(lines[i]);
      open = quoteLeftOpen(lines[i].c_str(), lines[i].length(), rules, true);
      ++i;
    }
    // A row cut off by the end of the sample says nothing.
    if (open && !complete) break;
    if (!complete && i == lines.size()) break;
    if (line.empty()) continue;
    countQuotes(line, rules, trial);
    WString buffer = line;
    try {
      splitDialect(buffer.data(), buffer.length(), rules, 0, line.c_str(), values);
    } catch (const quorl::Exception&) {
      trial.rows.push_back(Row{logical, {}});  // a row no count can match
      continue;
    }
    Row row{logical, {}};
    for (const LineValue& v : values) row.values.emplace_back(v.text, v.length);
    trial.rows.push_back(std::move(row));
  }
}

// Chooses the number of values most rows agree on, the rows before its first row the preamble.
void judge(Trial& trial) {
  SniffedDialect& d = trial.dialect;
  const quorl::Array<Row>& rows = trial.rows;
  std::size_t bestColumns = 0, bestAgree = 0;
  for (const Row& r : rows) {
    const std::size_t c = r.values.size();
    if (c == 0 || c == bestColumns) continue;
    std::size_t agree = 0;
    for (const Row& s : rows) agree += s.values.size() == c;
    if (agree > bestAgree || (agree == bestAgree && c > bestColumns)) {
      bestAgree = agree;
      bestColumns = c;
    }
  }
  d.columns = bestColumns ? bestColumns : 1;
  d.rowsAgreeing = bestAgree;
  std::size_t first = 0;
  while (first < rows.size() && rows[first].values.size() != bestColumns) ++first;
  d.preambleLines = first < rows.size() ? rows[first].line : 0;
  d.rows = rows.size() - (first < rows.size() ? first : rows.size());
  const std::size_t disagree = d.rows - bestAgree;
  trial.valid = bestColumns >= 2;
  trial.score = static_cast<long long>(bestAgree) - static_cast<long long>(disagree);
}

// Whether a trial beats the best so far (earlier candidates win ties).
bool better(const Trial& a, const Trial& b) {
  if (a.valid != b.valid) return a.valid;
  if (a.score != b.score) return a.score > b.score;
  const bool aWeak = weakDelimiter(a.dialect.delimiter), bWeak = weakDelimiter(b.dialect.delimiter);
  if (aWeak != bWeak) return !aWeak;
  if (a.dialect.columns != b.dialect.columns) return a.dialect.columns > b.dialect.columns;
  if (a.dirtyQuotes != b.dirtyQuotes) return a.dirtyQuotes < b.dirtyQuotes;
  return a.cleanQuotes > b.cleanQuotes;
}

enum class Kind { kEmpty, kNumber, kDate, kTruth, kText };

bool isDigit(wchar c) { return c >= '0' && c <= '9'; }

Kind kindOf(const WString& raw) {
  std::size_t b = 0, e = raw.length();
  while (b < e && (raw[b] == ' ' || raw[b] == '\t')) ++b;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t' || raw[e - 1] == '\r')) --e;
  if (b == e) return Kind::kEmpty;
  const WString v(raw.c_str() + b, e - b);
  if (v.equalsAscii("true", true) || v.equalsAscii("false", true)) return Kind::kTruth;
  // Numbers: sign, digits, a point, digits, an exponent.
  std::size_t i = 0;
  const std::size_t n = v.length();
  if (v[i] == '+' || v[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && isDigit(v[i])) ++i, ++digits;
  if (i < n && v[i] == '.') {
    ++i;
    while (i < n && isDigit(v[i])) ++i, ++digits;
  }
  if (digits && i < n && (v[i] == 'e' || v[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (v[j] == '+' || v[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < n && isDigit(v[j])) ++j, ++expDigits;
    if (expDigits) i = j;
  }
  if (digits && i == n) return Kind::kNumber;
  // Dates: digits and the separators of dates and times, starting with four or two digits.
  std::size_t run = 0;
  while (run < n && isDigit(v[run])) ++run;
  if ((run == 4 || run == 2 || run == 1) && run < n && (v[run] == '-' || v[run] == '/' || v[run] == '.')) {
    bool dateLike = true;
    for (std::size_t k = 0; k < n && dateLike; ++k) {
      const wchar c = v[k];
      dateLike = isDigit(c) || c == '-' || c == '/' || c == '.' || c == ':' || c == ' ' || c == 'T' ||
                 c == 'Z' || c == '+';
    }
    if (dateLike) return Kind::kDate;
  }
  return Kind::kText;
}

// The first row is a header when a column below it is typed and the row's value there is not.
bool looksLikeHeader(const quorl::Array<Row>& rows, std::size_t first, std::size_t columns) {
  if (first >= rows.size()) return false;
  const Row& head = rows[first];
  if (head.values.size() != columns) return false;
  if (first + 1 >= rows.size()) {
    // A lone row: names when none of its values is a number, date or truth value.
    for (const WString& v : head.values)
      if (kindOf(v) != Kind::kText) return false;
    return true;
  }
  bool typedColumn = false;
  for (std::size_t c = 0; c < columns; ++c) {
    Kind column = Kind::kEmpty;
    bool mixed = false;
    for (std::size_t r = first + 1; r < rows.size() && !mixed; ++r) {
      if (c >= rows[r].values.size()) continue;
      const Kind k = kindOf(rows[r].values[c]);
      if (k == Kind::kEmpty) continue;
      if (column == Kind::kEmpty)
        column = k;
      else if (k != column)
        mixed = true;
    }
    if (mixed || column == Kind::kText || column == Kind::kEmpty) continue;
    typedColumn = true;
    const Kind headKind = kindOf(head.values[c]);
    if (headKind != column && headKind != Kind::kEmpty) return true;
  }
  // Every column holds text: the first row names them unless it repeats a later row's shape of
  // empty values... a text-only table is taken to have names, as most such files do.
  if (!typedColumn) {
    for (const WString& v : head.values)
      if (kindOf(v) == Kind::kEmpty) return false;
    return true;
  }
  return false;
}

}  // namespace

SniffedDialect sniffDialect(const quorl::Array<WString>& physical, bool complete, const SniffHints& hints) {
  quorl::Array<WString> lines;
  lines.reserve(physical.size());
  for (const WString& l : physical) {
    std::size_t n = l.length();
    while (n > 0 && (l[n - 1] == '\n' || l[n - 1] == '\r')) --n;
    lines.emplace_back(l.c_str(), n);
  }
  Trial best;
  bool any = false;
  for (wchar q : kQuotes) {
    if (hints.quoteGiven && q != hints.quote) continue;
    for (wchar e : kEscapes) {
      if (hints.escapeGiven && e != hints.escape) continue;
      for (wchar d : kDelimiters) {
        Trial trial;
        trial.dialect.delimiter = d;
        trial.dialect.quote = q;
        trial.dialect.escape = e;
        runTrial(lines, complete, trial);
        judge(trial);
        if (!any || better(trial, best)) {
          best = std::move(trial);
          any = true;
        }
      }
    }
    // A quote the user gave that is none of the candidates.
  }
  if (!any) {
    Trial trial;
    trial.dialect.quote = hints.quoteGiven ? hints.quote : '"';
    trial.dialect.escape = hints.escapeGiven ? hints.escape : 0;
    for (wchar d : kDelimiters) {
      Trial t = trial;
      t.dialect.delimiter = d;
      runTrial(lines, complete, t);
      judge(t);
      if (!any || better(t, best)) {
        best = std::move(t);
        any = true;
      }
    }
  }
  SniffedDialect out = best.dialect;
  if (!best.valid) {
    // One column: no delimiter stands out; the lines are the values.
    out.delimiter = ',';
    out.preambleLines = 0;
    out.columns = 1;
  }
  if (!hints.headerGiven) {
    std::size_t first = 0;
    while (first < best.rows.size() && best.rows[first].line < out.preambleLines) ++first;
    out.header = looksLikeHeader(best.rows, first, out.columns);
  }
  return out;
}

std::string describeDialect(const SniffedDialect& d) {
  auto shown = [](wchar c) -> std::string {
    switch (c) {
      case 0:
        return "none";
      case '\t':
        return "tab";
      case ' ':
        return "space";
      default:
        break;
    }
    if (c < 0x80) return std::string("'") + static_cast<char>(c) + "'";
    return "U+" + std::to_string(static_cast<unsigned>(c));
  };
  std::string s =
      "delimiter " + shown(d.delimiter) + ", quote " + shown(d.quote) + ", escape " + shown(d.escape);
  s += ", " + std::to_string(d.preambleLines) + " preamble line" + (d.preambleLines == 1 ? "" : "s");
  s += d.header ? ", header" : ", no header";
  s += ", " + std::to_string(d.columns) + " column" + (d.columns == 1 ? "" : "s");
  return s;
}

}  // namespace delimited
