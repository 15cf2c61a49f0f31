#include "record_output.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "encoded_write_behind.h"
#include "field_encoding.h"
#include "held_rows.h"
#include "json_capture.h"
#include "quorl/worker_threads.h"
#include "row_capture.h"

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

// Writes what the output holds when it is left without finish(); its own failure is not the
// one to tell.
template <class F>
void salvage(bool finished, F&& writeHeld) noexcept {
  if (finished) return;
  try {
    writeHeld();
  } catch (...) {
  }
}

class JsonOutput : public RecordOutput {
 public:
  JsonOutput(OutputStream& out, bool inferTypes, int workers)
      : out_(out), capture_(options(inferTypes)), behind_(out, capture_.form(), workers) {}
  ~JsonOutput() override {
    salvage(finished_, [&] {
      behind_.drain();
      out_.flush();
    });
  }
  void write(quorl::iDataRecord& record) override {
    ++count_;
    capture_.capture(record, behind_.rows());
    behind_.recordTaken();
  }
  void finish() override {
    finished_ = true;
    behind_.drain();
    out_.flush();
  }

 private:
  static quorl::json::Options options(bool inferTypes) {
    quorl::json::Options o;
    o.inferTypes = inferTypes;
    return o;
  }
  OutputStream& out_;
  JsonCapture capture_;
  bool finished_ = false;
  EncodedWriteBehind behind_;  // last: its workers stop before the rest goes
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

// csv and tsv. The first records are held until kShapeRecords of them have given their columns
// (a workbook's sheets or the members of a transport file, when small, give one table); the
// header is then written, the held rows under it, and every later row as it comes while its
// columns are among the header's. From the first record with a column the header lacks on, the
// rows are held again and written after a blank line under the union of all columns, the
// header's first.
class DelimitedOutput : public RecordOutput {
 public:
  static constexpr std::size_t kShapeRecords = 1024;

  DelimitedOutput(OutputStream& out, char sep, int workers)
      : out_(out), sep_(sep), behind_(out, sep == ',' ? TextForm::kCsv : TextForm::kTsv, workers) {}
  ~DelimitedOutput() override {
    salvage(finished_, [&] {
      writeHeld();
      out_.flush();
    });
  }
  void write(quorl::iDataRecord& record) override {
    ++count_;
    if (streaming_) {
      if (streaming_->capture(record, behind_.rows())) {
        behind_.recordTaken();
        return;
      }
      // A new column: the rows from here on go under the union of the columns.
      held_.emplace(header_);
      streaming_.reset();
    }
    held_->add(record);
    if (header_.empty() && held_->size() >= kShapeRecords && !held_->columns().empty()) startStreaming();
  }
  void finish() override {
    finished_ = true;
    writeHeld();
    out_.flush();
  }

 private:
  void startStreaming() {
    header_ = held_->columns();
    writeRow(header_);
    held_->replay([&](const std::vector<std::string>& cells) { writeRow(cells); });
    held_.reset();
    streaming_.emplace(header_, sep_);
  }
  void writeHeld() {
    if (streaming_) {
      behind_.drain();
      return;
    }
    // Records without a single value give no columns, and so nothing to write.
    if (!held_ || held_->columns().empty()) return;
    if (!header_.empty()) {
      behind_.drain();
      out_.write("\n");
    }
    writeRow(held_->columns());
    held_->replay([&](const std::vector<std::string>& cells) { writeRow(cells); });
    held_.reset();
  }
  void writeRow(const std::vector<std::string>& cells) {
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line_ += sep_;
      if (sep_ == ',')
        appendCsvField(line_, cells[i]);
      else
        appendTsvField(line_, cells[i]);
    }
    // A line of one empty field would read as no line at all.
    if (line_.empty()) line_ = "\"\"";
    line_ += '\n';
    out_.write(line_);
  }

  OutputStream& out_;
  const char sep_;
  std::vector<std::string> header_;  // once written
  std::optional<HeldRows> held_{std::in_place};
  std::optional<RowCapture> streaming_;  // while the rows go out as they come
  std::string line_;
  bool finished_ = false;
  EncodedWriteBehind behind_;  // last: its workers stop before the rest goes
};

class TableOutput : public RecordOutput {
 public:
  explicit TableOutput(OutputStream& out) : out_(out) {}
  ~TableOutput() override {
    salvage(finished_, [&] {
      writeHeld();
      out_.flush();
    });
  }
  void write(quorl::iDataRecord& record) override {
    ++count_;
    rows_.add(record);
  }
  void finish() override {
    finished_ = true;
    writeHeld();
    out_.flush();
  }

 private:
  void writeHeld() {
    const auto& cols = rows_.columns();
    if (cols.empty()) return;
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

  OutputStream& out_;
  HeldRows rows_;
  bool finished_ = false;
};

// The workers encoding beside the caller: none for a terminal, where each record is to show as
// it comes and speed does not matter.
int encodingWorkers(OutputStream& out, unsigned threads) {
  if (out.stream() && ::isatty(::fileno(out.stream()))) return 0;
  return quorl::parallel::workersFor(threads);
}

}  // namespace

std::unique_ptr<RecordOutput> RecordOutput::make(const OutputOptions& options, OutputStream& out,
                                                 unsigned threads) {
  if (options.countOnly) return std::make_unique<CountOutput>(out);
  switch (options.format) {
    case OutputFormat::kTable:
      return std::make_unique<TableOutput>(out);
    case OutputFormat::kCsv:
      return std::make_unique<DelimitedOutput>(out, ',', encodingWorkers(out, threads));
    case OutputFormat::kTsv:
      return std::make_unique<DelimitedOutput>(out, '\t', encodingWorkers(out, threads));
    case OutputFormat::kJson:
      break;
  }
  return std::make_unique<JsonOutput>(out, options.inferTypes, encodingWorkers(out, threads));
}

}  // namespace dravelin
