#pragma once
// Runs the XLS reader over a component database as the host does, and a stand-in for the
// spreadsheet component that reports whatever text files a test names.

#include <map>
#include <string>
#include <vector>

#include "quorl/component_database.h"
#include "quorl/context.h"
#include "readers/xls/xls_reader.h"

namespace xlstest {

inline constexpr char kFakeSpreadsheetProgId[] = "Test.FakeSpreadsheet.1";
inline constexpr char kExcelIdentifier[] = "{DD58067F-AEDC-583B-9B37-FFECE13099F5}";
inline constexpr char kDelimitedIdentifier[] = "{1669D4F8-DE83-51E4-8F30-3967C30C8096}";

/// What the stand-in reports and what it was given; shared by its instances.
struct FakeSpreadsheet {
  std::string fileNames = "<none>";  // "<none>": reports no "FileNames"
  std::string sources;
  quorl::Ptr<quorl::CPropertyCollection> params;  // parameters current at its onInitialize
  int runs = 0;
  static FakeSpreadsheet& state();
  static void registerClass();
};

using Record = std::map<std::string, std::string>;  // property name to text

/// The text of a definition file of the bundled database ("Readers/XLS Reader.xml" ...).
std::string bundledDefinition(const std::string& relative);

class Harness {
 public:
  explicit Harness(quorl::CComponentDatabase* db);
  void set(const char* name, const std::string& value);
  quorl::CContext& context() { return *ctx_; }
  quorl::Ptr<CXLSReader> makeReader();
  /// Initialises, reads every record (their properties as texts) and finalises.
  std::vector<Record> readAll(CXLSReader& reader);
  /// The same, keeping the records read before a failure, whose message goes to failure
  /// ("no error" when none); the reader is finalised either way.
  std::vector<Record> readUntilFailure(CXLSReader& reader, std::string& failure);
  /// The run folder seen while reading, by readAll.
  std::string lastRunFolder;
  /// The message of the failure of the call, "no error" when none.
  template <class F>
  static std::string failure(F&& call) {
    try {
      call();
    } catch (const quorl::Exception& e) {
      return e.utf8();
    }
    return "no error";
  }

 private:
  quorl::Ptr<quorl::CComponentDatabase> db_;
  quorl::Ptr<quorl::CContext> ctx_;
};

}  // namespace xlstest
