#include "record_output.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "quorl/json_writer.h"
#include "row_spill.h"

namespace dravelin {

bool parseOutputFormat(const std::string& f, OutputFormat& format) {
  if (f == "json" || f == "jsonl")
    format = OutputFormat::kJson;
  else if (f == "table")
    format = OutputFormat::kTable;
  else if (f == "csv")
    format = OutputFormat::kCsv;
  else if (f == "tsv")
    format = OutputFormat::kTsv;
  else
    return false;
  return true;
}

namespace {

class JsonOutput : public RecordOutput {
 public:
  JsonOutput(OutputStream& out, bool inferTypes) : out_(out) { options_.inferTypes = inferTypes; }
  void write(quorl::iDataRecord& record) override {
    ++count_;
    line_ = quorl::json::record(record, options_);
    line_ += '\n';
    out_.write(line_);
  }
  void finish() override { out_.flush(); }

 private:
  OutputStream& out_;
  quorl::json::Options options_;
  std::string line_;
};

class CountOutput : public RecordOutput {
 public:
  explicit CountOutput(OutputStream& out) : out_(out) {}
  void write(quorl::iDataRecord&) override { ++count_; }
  void finish() override {
    out_.write(std::to_string(count_) + "\n");
    out_.flush();
  }

 private:
  OutputStream& out_;
};

// Column names in the order first seen, and each held row as (column, text) pairs.
class HeldRows {
 public:
  void add(quorl::iDataRecord& record) {
    recordCells(record, cells_);
    row_.clear();
    for (auto& [name, text] : cells_) {
      auto [it, added] = index_.try_emplace(name, columns_.size());
      if (added) {
        columns_.push_back(name);
        widths_.push_back(units(name));
      }
      widths_[it->second] = std::max(widths_[it->second], units(shown(text)));
      row_.emplace_back(it->second, std::move(text));
    }
    spill_.add(row_);
  }
  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<std::size_t>& widths() const { return widths_; }
  /// Calls each with every held row spread over all columns (absent ones empty).
  template <class F>
  void replay(F&& each) {
    std::vector<std::string> full;
    spill_.replay([&](SpilledRow& row) {
      full.assign(columns_.size(), std::string());
      for (auto& [column, text] : row) full[column] = std::move(text);
      each(full);
    });
  }

  // The table form shows a line break or tab as a blank.
  static std::string shown(const std::string& s) {
    std::string t = s;
    for (char& c : t)
      if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    return t;
  }
  // Characters, not bytes, for aligning columns of UTF-8 text.
  static std::size_t units(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  }

 private:
  std::vector<NamedCell> cells_;
  SpilledRow row_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> columns_;
  std::vector<std::size_t> widths_;
  RowSpill spill_;
};

class DelimitedOutput : public RecordOutput {
 public:
  DelimitedOutput(OutputStream& out, char sep) : out_(out), sep_(sep) {}
  void write(quorl::iDataRecord& record) override {
    ++count_;
    rows_.add(record);
  }
  void finish() override {
    // Records without a single value give no columns, and so nothing to write.
    if (!rows_.columns().empty()) {
      writeRow(rows_.columns());
      rows_.replay([&](const std::vector<std::string>& cells) { writeRow(cells); });
    }
    out_.flush();
  }

 private:
  void writeRow(const std::vector<std::string>& cells) {
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line_ += sep_;
      if (sep_ == ',')
        appendCsvField(cells[i]);
      else
        appendTsvField(cells[i]);
    }
    // A line of one empty field would read as no line at all.
    if (line_.empty()) line_ = "\"\"";
    line_ += '\n';
    out_.write(line_);
  }
  void appendCsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
      line_ += s;
      return;
    }
    line_ += '"';
    for (char c : s) {
      if (c == '"') line_ += '"';
      line_ += c;
    }
    line_ += '"';
  }
  void appendTsvField(const std::string& s) {
    for (char c : s) {
      switch (c) {
        case '\t':
          line_ += "\\t";
          break;
        case '\n':
          line_ += "\\n";
          break;
        case '\r':
          line_ += "\\r";
          break;
        case '\\':
          line_ += "\\\\";
          break;
        default:
          line_ += c;
      }
    }
  }
  OutputStream& out_;
  char sep_;
  HeldRows rows_;
  std::string line_;
};

class TableOutput : public RecordOutput {
 public:
  explicit TableOutput(OutputStream& out) : out_(out) {}
  void write(quorl::iDataRecord& record) override {
    ++count_;
    rows_.add(record);
  }
  void finish() override {
    const auto& cols = rows_.columns();
    if (!cols.empty()) {
      const auto& width = rows_.widths();
      auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t c = 0; c < cols.size(); ++c) {
          std::string t = HeldRows::shown(cells[c]);
          out += t;
          if (c + 1 < cols.size()) out += std::string(width[c] - HeldRows::units(t) + 2, ' ');
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        out_.write(out);
      };
      line(cols);
      std::vector<std::string> rule;
      for (std::size_t c = 0; c < cols.size(); ++c) rule.push_back(std::string(width[c], '-'));
      line(rule);
      rows_.replay(line);
    }
    out_.flush();
  }

 private:
  OutputStream& out_;
  HeldRows rows_;
};

}  // namespace

std::unique_ptr<RecordOutput> RecordOutput::make(const OutputOptions& options, OutputStream& out) {
  if (options.countOnly) return std::make_unique<CountOutput>(out);
  switch (options.format) {
    case OutputFormat::kTable:
      return std::make_unique<TableOutput>(out);
    case OutputFormat::kCsv:
      return std::make_unique<DelimitedOutput>(out, ',');
    case OutputFormat::kTsv:
      return std::make_unique<DelimitedOutput>(out, '\t');
    case OutputFormat::kJson:
      break;
  }
  return std::make_unique<JsonOutput>(out, options.inferTypes);
}

}  // namespace dravelin
