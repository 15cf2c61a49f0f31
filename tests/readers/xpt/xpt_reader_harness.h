#pragma once
// Runs CXPTReader over files written at test time, the way the host drives a source component,
// and collects every call's record with its properties as the tests compare them.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quorl/context.h"
#include "quorl/data_record.h"
#include "readers/xpt/xpt_reader.h"
#include "tests/support/temp_folder.h"

namespace xpt_reader_test {

/// A property's first value: its host type, its text (getString) and, for date-time values,
/// the ISO form and the display pattern.
struct Cell {
  int type = -1;  // -1: the property is absent or holds no value
  std::string text;
  std::string iso;
  std::string pattern;
  double number = 0;  // getDouble for integers and doubles
};

struct Record {
  std::vector<std::string> names;  // in the order the properties were set
  std::vector<Cell> cells;
  int outcome = -1;
  quorl::ComponentState state = quorl::kStateDone;  // what onProcess answered for it
  long long counterAfter = 0;                       // the base's record counter after the call
  /// The named property (type -1 when absent).
  Cell operator[](const std::string& name) const;
};

using Params = std::vector<std::pair<std::string, std::string>>;

struct ReaderRun {
  quorl::ComponentState initialState = quorl::kStateDone;
  std::vector<Record> calls;  // one per onProcess call, the last one included
  /// The records passed on (outcome 1).
  std::vector<Record> records() const;
};

/// A reader made the way the host makes it, through its class object.
quorl::Ptr<CXPTReader> newReader();

/// How the calls get their records.
enum class RecordUse {
  kFresh,     ///< a new record for every call
  kRefilled,  ///< one record, reset before every call, as the runner does
  kMeddled,   ///< kRefilled, and between calls the record's user changes or keeps hold of its
              ///< values: replaces some by values of another class, edits date-times and
              ///< missing values in place, holds a property and a value over the next call
};

/// onInitialize with the parameters, onProcess with a fresh record while it answers 2, then
/// onFinalize, collecting into `result` as it goes. Failures pass to the caller as
/// quorl::Exception.
void run(CXPTReader& reader, const Params& params, ReaderRun& result);
/// run with the host's settings (the threads granted, say) on the context.
void run(CXPTReader& reader, const Params& params, ReaderRun& result, const quorl::HostSettings& settings,
         RecordUse use = RecordUse::kFresh);
ReaderRun run(const Params& params);

/// The records passed on by a run over one file in the given mode ("" for the default).
std::vector<Record> readFile(const std::string& path, const std::string& whatToRead = "");

/// The failure message of a run, or "" when it did not fail; `partial` (when given) receives
/// the calls made before the failure.
std::string failureOf(const Params& params, ReaderRun* partial = nullptr);

/// A folder per test, removed with its files afterwards.
class ScratchDir {
 public:
  std::string write(const std::string& name, const std::string& bytes) const;
  /// A zip archive of the members (name, bytes), in order.
  std::string writeZip(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& members) const;

 private:
  testsupport::TempFolder folder_{"xpt-reader"};
};

}  // namespace xpt_reader_test
