#pragma once
// CXLSReader: reads spreadsheet workbooks without parsing them itself. It has the host's
// spreadsheet component write every sheet as a delimited text file, reads those files through
// the delimited text reader component (both found in the component database by identifier),
// tags each record with facts about its workbook and sheet, and deletes the text files at the end.

#include <string>
#include <vector>

#include "kex/component_base.h"
#include "quorl/component_info.h"
#include "quorl/declared_columns.h"
#include "quorl/excel_reader.h"
#include "quorl/private_temp_folder.h"
#include "quorl/run_component.h"
#include "quorl/schema.h"

class CXLSReader final : public kex::Component<CXLSReader,
                                               kex::Identity<quorl::ComponentObject, quorl::iIndexData,
                                                             quorl::iSchemaSource, quorl::iDeclaredColumns>,
                                               quorl::ComponentObject, quorl::iIndexData,
                                               quorl::iSchemaSource, quorl::iDeclaredColumns> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.XLSReader.1", u"CXLSReader", "CXLSReader",
                                                u"Can't call CXLSReader(const CXLSReader&)"};
  /// Database identifiers of the two components the reader drives.
  static constexpr char16_t kExcelReaderIdentifier[] = u"{DD58067F-AEDC-583B-9B37-FFECE13099F5}";
  static constexpr char16_t kDelimitedReaderIdentifier[] = u"{1669D4F8-DE83-51E4-8F30-3967C30C8096}";

  enum SourceTagType : int {
    kNone = 0,
    kKeepCurrent,
    kFilename,
    kFilenameAndExtension,
    kFullFilename,
    kNumber,
    kLetter
  };

  CXLSReader() = default;
  CXLSReader(const CXLSReader&) : CXLSReader() { refuseCopy(); }
  ~CXLSReader() override;

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& keyNames, bool caseSensitive,
                   const quorl::ClassTag& keyType, bool flag, bool listType) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;

  /// One table per sheet read (those "Sheets" names, or every one), workbook by workbook: the
  /// workbook, the sheet's name and number, and its header row's column names as the text
  /// reader gives them (numbered names without a header). Fails, as reading does, when a sheet
  /// could not be read.
  bool describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) override;
  /// The header row of the sheet read last, as the delimited text reader read it.
  bool getDeclaredColumns(quorl::Array<quorl::WString>& names) override;

  /// The type named by "SourceTag" (None when absent).
  int GetSourceTagType(quorl::iContext* ctx);
  /// The tag text of a file number under the current source tag type.
  void GetSourceTagByFileIndex(long long fileNumber, quorl::WString& tag);

  const quorl::WString& fileList() const noexcept { return fileList_; }
  /// The folder of the current run's text files; empty when the spreadsheet component made none.
  const std::string& runFolder() const noexcept { return runFolder_.path(); }

 private:
  quorl::ComponentState initialize(quorl::iContext* ctx);
  quorl::ComponentState process(quorl::iContext* ctx, quorl::iDataRecord* record);
  void finalize(quorl::iContext* ctx);
  void runSpreadsheetComponent(quorl::iContext* ctx);
  void passParameters(quorl::iContext* ctx, quorl::iComponentInfo* target, bool toSpreadsheetComponent);
  void tagRecord(quorl::iPropertyCollection* props);
  void deleteTextFiles();
  /// Throws, naming every sheet the spreadsheet component could not read, when there was one.
  void failForUnreadSheets();

  quorl::Ptr<quorl::vcRunComponent> innerReader_;
  quorl::WString fileList_;
  int sourceTagType_ = kNone;
  quorl::Array<quorl::WString> sourceNames_;
  bool sheetNameTag_ = false;
  quorl::WString fileNumberText_, tagText_, sheetName_;
  quorl::PrivateTempFolder runFolder_;
  std::vector<std::string> sheetFailures_;
  std::vector<quorl::CExcelReader::WrittenSheet> writtenSheets_;
};
