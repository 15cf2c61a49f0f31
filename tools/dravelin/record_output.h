#pragma once
// Writes records in the runner's output forms: JSON Lines, csv, tsv, an aligned table, or only
// their number.
//
// JSON Lines, csv and tsv are encoded behind the caller on worker threads when threads are
// granted (EncodedWriteBehind), in the order the records came and to the same bytes as with one
// thread. csv and tsv write their header once they have seen the first records' columns and
// then stream their rows; a record with a column the header lacks starts a second section, held
// until the last record, under the union of all columns (the README's "Output forms" tells the
// form). The table holds every row until the last record, for its column widths.
//
// An output destroyed without finish() (a failure ended the run) writes what it took in, as far
// as it can: the records before the failure are not lost.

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

  /// The output for the options, writing to out (which must outlive it), with the threads the
  /// host grants (0: every processor the process may run on; 1: the caller's alone). Output to a
  /// terminal is encoded on the caller's thread, each record written as it comes.
  static std::unique_ptr<RecordOutput> make(const OutputOptions& options, OutputStream& out,
                                            unsigned threads = 1);

 protected:
  long long count_ = 0;
};

}  // namespace dravelin
