#include "record_output.h"

#include <algorithm>

#include "quorl/json_writer.h"

namespace dravelin {

std::string propertyText(const quorl::iProperty& p) {
  if (p.getValueCount() == 0) return {};
  if (p.getValueCount() == 1) {
    const quorl::Value* v = p.getValue();
    if (!v || v->isMissing() || v->isNull()) return {};
    if (v->getType() == quorl::kStringType || v->getType() == quorl::kIntegerType ||
        v->getType() == quorl::kDoubleType || v->getType() == quorl::kBooleanType)
      return quorl::toUtf8(v->getString());
    if (v->getType() == quorl::kDateTimeType)
      return quorl::toUtf8(static_cast<const quorl::DateTimeValue*>(v)->toIso());
    std::string out;
    quorl::json::appendValue(out, v);
    return out;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < p.getValueCount(); ++i) {
    if (i) out += ',';
    quorl::json::appendValue(out, p.getValueAt(i));
  }
  return out + "]";
}

namespace {

class JsonOutput : public RecordOutput {
 public:
  explicit JsonOutput(std::FILE* out) : out_(out) {}
  void write(quorl::iDataRecord& record) override {
    ++count_;
    std::string line = quorl::json::record(record);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }

 private:
  std::FILE* out_;
};

class CountOutput : public RecordOutput {
 public:
  explicit CountOutput(std::FILE* out) : out_(out) {}
  void write(quorl::iDataRecord&) override { ++count_; }
  void finish() override { std::fprintf(out_, "%lld\n", count_); }

 private:
  std::FILE* out_;
};

// The column set is the first record's property names; names that appear only later are added as
// columns on the right, and their earlier rows stay empty.
class ColumnCollector {
 public:
  std::vector<std::string> row(quorl::iDataRecord& record, bool& newColumns) {
    quorl::iPropertyCollection& props = *record.getProperties();
    std::vector<std::string> cells(columns_.size());
    newColumns = false;
    for (std::size_t i = 0; i < props.getCount(); ++i) {
      quorl::iProperty* p = props.getPropertyAt(i);
      std::string name = quorl::toUtf8(p->getName());
      auto it = std::find(columns_.begin(), columns_.end(), name);
      std::size_t col;
      if (it == columns_.end()) {
        columns_.push_back(name);
        cells.emplace_back();
        col = columns_.size() - 1;
        newColumns = true;
      } else {
        col = static_cast<std::size_t>(it - columns_.begin());
      }
      cells[col] = propertyText(*p);
    }
    return cells;
  }
  const std::vector<std::string>& columns() const { return columns_; }

 private:
  std::vector<std::string> columns_;
};

class DelimitedOutput : public RecordOutput {
 public:
  DelimitedOutput(std::FILE* out, char sep) : out_(out), sep_(sep) {}
  void write(quorl::iDataRecord& record) override {
    bool added = false;
    std::vector<std::string> cells = cols_.row(record, added);
    if (count_ == 0) {
      writeRow(cols_.columns());
    } else if (added && !warned_) {
      std::fprintf(stderr,
                   "dravelin: warning: record %lld has properties the header lacks; they are left out\n",
                   count_ + 1);
      warned_ = true;
    }
    ++count_;
    cells.resize(headerSize_);
    writeRow(cells);
  }

 private:
  void writeRow(const std::vector<std::string>& cells) {
    if (count_ == 0 && headerSize_ == 0) headerSize_ = cells.size();
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += sep_;
      line += sep_ == ',' ? csvField(cells[i]) : tsvField(cells[i]);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }
  static std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + '"';
  }
  static std::string tsvField(const std::string& s) {
    std::string t;
    for (char c : s) {
      switch (c) {
        case '\t':
          t += "\\t";
          break;
        case '\n':
          t += "\\n";
          break;
        case '\r':
          t += "\\r";
          break;
        case '\\':
          t += "\\\\";
          break;
        default:
          t += c;
      }
    }
    return t;
  }
  std::FILE* out_;
  char sep_;
  ColumnCollector cols_;
  std::size_t headerSize_ = 0;
  bool warned_ = false;
};

class TableOutput : public RecordOutput {
 public:
  explicit TableOutput(std::FILE* out) : out_(out) {}
  void write(quorl::iDataRecord& record) override {
    bool added = false;
    rows_.push_back(cols_.row(record, added));
    ++count_;
  }
  void finish() override {
    const auto& cols = cols_.columns();
    std::vector<std::size_t> width(cols.size());
    auto shown = [](const std::string& s) {
      std::string t;
      for (char c : s) t += (c == '\n' || c == '\t' || c == '\r') ? ' ' : c;
      return t;
    };
    auto units = [](const std::string& s) {
      std::size_t n = 0;
      for (unsigned char c : s) n += (c & 0xC0) != 0x80;
      return n;
    };
    for (std::size_t c = 0; c < cols.size(); ++c) width[c] = units(cols[c]);
    for (auto& r : rows_)
      for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], units(shown(r[c])));
    auto line = [&](const std::vector<std::string>& cells) {
      std::string out;
      for (std::size_t c = 0; c < cols.size(); ++c) {
        std::string t = c < cells.size() ? shown(cells[c]) : std::string();
        out += t;
        if (c + 1 < cols.size()) out += std::string(width[c] - units(t) + 2, ' ');
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), out_);
    };
    if (cols.empty()) return;
    line(cols);
    std::vector<std::string> rule;
    for (std::size_t c = 0; c < cols.size(); ++c) rule.push_back(std::string(width[c], '-'));
    line(rule);
    for (auto& r : rows_) line(r);
  }

 private:
  std::FILE* out_;
  ColumnCollector cols_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::unique_ptr<RecordOutput> RecordOutput::make(OutputFormat format, bool countOnly, std::FILE* out) {
  if (countOnly) return std::make_unique<CountOutput>(out);
  switch (format) {
    case OutputFormat::kTable:
      return std::make_unique<TableOutput>(out);
    case OutputFormat::kCsv:
      return std::make_unique<DelimitedOutput>(out, ',');
    case OutputFormat::kTsv:
      return std::make_unique<DelimitedOutput>(out, '\t');
    case OutputFormat::kJson:
      break;
  }
  return std::make_unique<JsonOutput>(out);
}

}  // namespace dravelin
