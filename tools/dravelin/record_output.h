#pragma once
// Writes records in the runner's output forms: JSON Lines, csv, tsv, an aligned table, or only
// their number. The column forms hold the rows (spilling to a temporary file) and write the union
// of every record's columns under one header once the last record is known.

#include <memory>
#include <string>

#include "output_stream.h"
#include "quorl/data_record.h"
#include "record_columns.h"

namespace dravelin {

enum class OutputFormat { kJson, kTable, kCsv, kTsv };

struct OutputOptions {
  OutputFormat format = OutputFormat::kJson;
  bool countOnly = false;   // print only the number of records
  bool inferTypes = false;  // JSON: texts that are numbers or booleans print as such
};

/// Reads "json", "jsonl", "table", "csv" or "tsv"; false for any other word.
bool parseOutputFormat(const std::string& word, OutputFormat& format);

class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual void write(quorl::iDataRecord& record) = 0;
  /// Called once after the last record; writes what was held and flushes.
  virtual void finish() = 0;
  long long count() const noexcept { return count_; }

  /// The output for the options, writing to out (which must outlive it).
  static std::unique_ptr<RecordOutput> make(const OutputOptions& options, OutputStream& out);

 protected:
  long long count_ = 0;
};

}  // namespace dravelin
