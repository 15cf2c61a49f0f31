#pragma once
// The host's spreadsheet-reading component "Quorl.ExcelReader.1". It reads the workbooks named
// by "Source" (several values, or texts separated by ","; .xlsx and legacy .xls, told apart by
// content) and writes each worksheet as one delimited text file (see sheet_text_file.h), with
// the delimiter "Delimiter" names (default a comma), into a folder it makes for the run,
// readable by the current user only. One onProcess call converts one workbook and emits a
// record with "Source" (the workbook) and "FileNames" (its text files). After the last workbook
// it sets, in the pipeline's global properties, "FileNames" (every text file written, separated
// by ",") and "FileNames-Src" (the workbooks, separated by ",", file number 1 first); when no
// file was written neither is left there.
//
// The folder and its files are removed when the component is destroyed or initialised again,
// unless their removal was handed on with takeRunFolder() or takeFolder().
//
// "Sheets" (names or 1-based numbers, several values or texts separated by ",") writes only
// those sheets of each workbook, in the order named; a sheet a workbook lacks fails onProcess
// naming the workbook and its sheets.
//
// A workbook that is not whole, or of which no sheet can be read, fails onProcess with a
// message naming it. A sheet that cannot be read while others can is left out with a warning on
// stderr and listed in sheetFailures(), for the caller to fail the run once the rest is read.

#include <string>
#include <vector>

#include "quorl/component.h"
#include "quorl/context.h"
#include "quorl/private_temp_folder.h"

namespace quorl {

inline constexpr char kExcelReaderProgId[] = "Quorl.ExcelReader.1";

/// Registers the class object with the host class registry, as loading the library does; safe
/// to call again. Callers that create the component by ProgID call it to make sure the library
/// is loaded.
void registerExcelReader();

class CExcelReader : public ComponentObject {
 public:
  CExcelReader() = default;
  static const ClassTag& classTag();
  const ClassTag& getClassTag() const override { return classTag(); }
  void* _SeekClassIdentity(const ClassTag& tag) override;

  ComponentState onInitialize(iContext* ctx) override;
  ComponentState onProcess(iContext* ctx, iDataRecord* record) override;
  void onFinalize(iContext* ctx) override;

  /// The folder of the current run's text files (empty when none); the caller becomes
  /// responsible for removing it.
  std::string takeRunFolder() noexcept { return folder_.release(); }
  /// The folder of the current run's text files with its removal (at the holder's end, or when a
  /// signal ends the process); the component keeps none.
  PrivateTempFolder takeFolder() noexcept { return std::move(folder_); }
  const std::string& runFolder() const noexcept { return folder_.path(); }
  /// One message (naming the workbook and the sheet) per sheet of this run that could not be
  /// read; each was also written to stderr as a warning when it was met. The other sheets of
  /// its workbook are written as usual.
  const std::vector<std::string>& sheetFailures() const noexcept { return sheetFailures_; }

  /// A sheet written as a text file this run.
  struct WrittenSheet {
    std::string path;             ///< the text file
    std::size_t fileNumber = 0;   ///< the workbook's number among the sources, from 1
    std::size_t sheetNumber = 0;  ///< the sheet's number in its workbook, from 1
    std::string name;             ///< the sheet's name, UTF-8
  };
  /// Every sheet written this run, in the order of the text files.
  const std::vector<WrittenSheet>& writtenSheets() const noexcept { return writtenSheets_; }

 private:
  void publish(iContext* ctx);

  Array<WString> sources_;
  std::size_t next_ = 0;
  char delimiter_ = ',';
  PrivateTempFolder folder_;
  WString fileNames_;
  std::vector<std::string> sheetFailures_;
  std::vector<WrittenSheet> writtenSheets_;
  std::vector<std::string> sheetSelection_;  // "Sheets": names or numbers; empty reads every sheet
};

}  // namespace quorl
