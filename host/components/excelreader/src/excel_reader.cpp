#include "quorl/excel_reader.h"

#include <cstdio>
#include <exception>

#include "quorl/constants.h"
#include "quorl/registered_class.h"
#include "quorl/sheet_text_file.h"
#include "quorl/spreadsheet_workbook.h"
#include "quorl/util.h"

namespace quorl {

namespace {

const WString kFileNames = u"FileNames";
const WString kFileNamesSrc = u"FileNames-Src";
const WString kDelimiter = u"Delimiter";

[[maybe_unused]] const bool g_registeredAtLoad = (registerExcelReader(), true);

void appendListed(WString& list, const WString& item) {
  if (!list.empty()) list += WString(u",");
  list += item;
}

}  // namespace

void registerExcelReader() { static RegisteredClass<CExcelReader> classObject; }

const ClassTag& CExcelReader::classTag() {
  static const ClassTagDecl tag(kExcelReaderProgId);
  return tag;
}

void* CExcelReader::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == classTag()) return this;
  return ComponentObject::_SeekClassIdentity(tag);
}

ComponentState CExcelReader::onInitialize(iContext* ctx) {
  if (!ctx) throwNullDereference();
  folder_.remove();
  sources_.clear();
  next_ = 0;
  fileNames_.clear();
  sheetFailures_.clear();
  // Whatever an earlier run (or anybody else) left there does not describe this run.
  if (iPropertyCollection* globals = ctx->getGlobalProperties()) {
    globals->removeProperty(kFileNames);
    globals->removeProperty(kFileNamesSrc);
  }

  iPropertyCollection* params = ctx->getParameters();
  Array<WString> listed;
  if (iProperty* source = quorl::util::findParameter(params, KVR_Source))
    util::expandTextValue(source, u",", listed, true);
  for (const WString& s : listed)
    if (!s.empty()) sources_.add(s);
  delimiter_ = sheetTextDelimiter(toUtf8(util::getStringParam(params, kDelimiter, u"Comma")));
  if (sources_.empty()) return kStateDone;
  folder_ = PrivateTempFolder::create("dravelin-sheets-");
  return kStateMore;
}

ComponentState CExcelReader::onProcess(iContext* ctx, iDataRecord* record) {
  if (next_ >= sources_.size()) {
    if (record) record->setOutcome(0);
    return kStateDone;
  }
  const std::size_t fileNumber = next_ + 1;
  const WString& source = sources_[next_++];
  sheets::Workbook workbook;
  try {
    workbook = sheets::readWorkbook(toUtf8(source));
  } catch (const std::exception& e) {
    throw Exception(u"Run Excel Reader(on Server): %s", e.what());
  }
  WString written;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    sheets::Sheet& sheet = workbook.sheets[i];
    if (!sheet.error.empty()) {
      // The other sheets are still read; the failure is reported now and kept for the end.
      std::fprintf(stderr, "warning: Run Excel Reader(on Server): %s\n", sheet.error.c_str());
      sheetFailures_.push_back(sheet.error);
      continue;
    }
    const std::string path = folder_.path() + "/" + sheetTextFileName(fileNumber, sheet.name, i + 1);
    writeSheetTextFile(path, sheet, delimiter_);
    sheet = sheets::Sheet{};  // its cells are in the file now
    appendListed(written, fromUtf8(path));
  }
  if (!written.empty()) appendListed(fileNames_, written);
  if (record) {
    record->getProperties()->setString(KVR_Source, source);
    record->getProperties()->setString(kFileNames, written);
    record->setOutcome(1);
  }
  if (next_ < sources_.size()) return kStateMore;
  publish(ctx);
  return kStateDone;
}

void CExcelReader::publish(iContext* ctx) {
  iPropertyCollection* globals = ctx ? ctx->getGlobalProperties() : nullptr;
  if (!globals || fileNames_.empty()) return;
  WString workbooks;
  for (const WString& s : sources_) appendListed(workbooks, s);
  globals->setString(kFileNames, fileNames_);
  globals->setString(kFileNamesSrc, workbooks);
}

void CExcelReader::onFinalize(iContext*) {
  sources_.clear();
  next_ = 0;
}

}  // namespace quorl
