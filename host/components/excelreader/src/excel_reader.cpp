/*
 * Converts workbooks into delimited text files, one workbook per onProcess call. onInitialize
 * clears the previous run's state, reads the parameters and makes the temporary folder, so it has
 * to run before onProcess. Each onProcess call takes the source at next_, reads it, narrows its
 * sheets with selectSheets, writes the readable ones through writeSheetTextFile and collects their
 * paths in fileNames_. The call for the last source lets publish set the global properties.
 * onFinalize drops the sources but leaves the folder and the lists of sheets for the caller.
 */
#include "quorl/excel_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "quorl/constants.h"
#include "quorl/registered_class.h"
#include "quorl/sheet_selection.h"
#include "quorl/sheet_text_file.h"
#include "quorl/source_list.h"
#include "quorl/spreadsheet_workbook.h"
#include "quorl/util.h"

namespace quorl {

namespace {

const WString kFileNames = u"FileNames";
const WString kFileNamesSrc = u"FileNames-Src";
const WString kDelimiter = u"Delimiter";
const WString kSheets = u"Sheets";

// The comma expression runs the registration during static initialisation; the variable exists
// only to trigger it.
[[maybe_unused]] const bool g_registeredAtLoad = (registerExcelReader(), true);

void appendListed(WString& list, const WString& item) {
  if (!list.empty()) list += WString(u",");
  list += item;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A failure's message with the copy's path put as the user knows it.
std::string standardInputWords(const std::string& message, const std::string& copy) {
  // The quoted path goes first: replacing the bare path first would leave quotes around the words
  // "standard input".
  return replaceAll(replaceAll(message, "'" + copy + "'", "standard input"), copy, "standard input");
}

// Writes all of bytes; answers 0 or the error.
int writeAll(int fd, const char* bytes, std::size_t size) {
  // One write may take only part of the bytes, so the loop goes on with the rest. An interrupted
  // call is repeated, and a result of 0, which sets no errno, is answered as EIO.
  while (size > 0) {
    const ssize_t w = ::write(fd, bytes, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    bytes += w;
    size -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Copies standard input into a new private file of folder and answers its path.
std::string copyStandardInput(const std::string& folder, std::size_t fileNumber) {
  const std::string path = folder + "/" + std::to_string(fileNumber) + "-standard-input";
  // O_EXCL makes the call fail when the name exists already, so no existing file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw Exception(u"Run Excel Reader(on Server): cannot copy standard input to '%s': %s", path.c_str(),
                    std::strerror(error));
  }
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    // The loop ends at end of input (n is 0, error stays 0), on a read error, or on a failed
    // write, whose code the assignment keeps.
    if (n <= 0 || (error = writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) != 0) break;
  }
  // Closing can report a write error that came late; an error met earlier is kept instead.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) return path;
  ::unlink(path.c_str());
  throw Exception(u"Run Excel Reader(on Server): cannot copy standard input to '%s': %s", path.c_str(),
                  std::strerror(error));
}

}  // namespace

// The local static is constructed at the first call only, so further calls register nothing again.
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
  // The earlier run's folder goes first, unless its removal was handed on; its files are named
  // only in the lists cleared below.
  folder_.remove();
  sources_.clear();
  next_ = 0;
  fileNames_.clear();
  sheetFailures_.clear();
  writtenSheets_.clear();
  // Whatever an earlier run (or anybody else) left there does not describe this run.
  if (iPropertyCollection* globals = ctx->getGlobalProperties()) {
    globals->removeProperty(kFileNames);
    globals->removeProperty(kFileNamesSrc);
  }

  iPropertyCollection* params = ctx->getParameters();
  for (WString& s : sourceEntries(quorl::util::findParameter(params, KVR_Source))) sources_.add(std::move(s));
  delimiter_ = sheetTextDelimiter(toUtf8(util::getStringParam(params, kDelimiter, u"Comma")));
  sheetSelection_.clear();
  if (iProperty* sheets = quorl::util::findParameter(params, kSheets)) {
    Array<WString> named;
    util::expandTextValue(sheets, u",", named, true);
    // Empty texts are dropped. When nothing else was given, the selection stays empty, which
    // selects every sheet.
    for (const WString& s : named)
      if (!s.empty()) sheetSelection_.push_back(toUtf8(s));
  }
  // Without sources no folder is made, and onProcess answers kStateDone at once.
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
  // next_ moves on before the workbook is read, so a call after a failure takes the next source
  // rather than the same one.
  const WString& source = sources_[next_++];
  const bool standardInput = source == WString(u"-");
  // A workbook is read by its offsets, which a pipe has not: standard input is copied first.
  const std::string path = standardInput ? copyStandardInput(folder_.path(), fileNumber) : toUtf8(source);
  sheets::Workbook workbook;
  try {
    workbook = sheets::readWorkbook(path);
  } catch (const std::exception& e) {
    if (standardInput) ::unlink(path.c_str());
    throw Exception(u"Run Excel Reader(on Server): %s",
                    standardInput ? standardInputWords(e.what(), path).c_str() : e.what());
  }
  // The copy is removed whether or not reading succeeded, since the workbook is in memory by now
  // and the folder is meant for text files.
  if (standardInput) ::unlink(path.c_str());
  std::vector<std::string> names;
  for (const sheets::Sheet& sheet : workbook.sheets) names.push_back(sheet.name);
  std::vector<std::size_t> picked;
  try {
    // The names include sheets that could not be read, so each index answered is the sheet's place
    // in the workbook.
    picked = selectSheets(sheetSelection_, names, toUtf8(source));
  } catch (const std::invalid_argument& e) {
    throw Exception(u"Run Excel Reader(on Server): %s", e.what());
  }
  WString written;
  for (std::size_t i : picked) {
    sheets::Sheet& sheet = workbook.sheets[i];
    if (!sheet.error.empty()) {
      // The other sheets are still read; the failure is reported now and kept for the end.
      std::fprintf(stderr, "warning: Run Excel Reader(on Server): %s\n", sheet.error.c_str());
      sheetFailures_.push_back(sheet.error);
      continue;
    }
    // The number is the sheet's place in the workbook, not in the selection: with "Sheets" set to
    // "3,1" the files end in "-_-3.csv" and then "-_-1.csv".
    const std::string path = folder_.path() + "/" + sheetTextFileName(fileNumber, sheet.name, i + 1);
    writeSheetTextFile(path, sheet, delimiter_);
    // The name has to be copied here, before the sheet is reset on the next line.
    writtenSheets_.push_back({path, fileNumber, i + 1, sheet.name});
    sheet = sheets::Sheet{};  // its cells are in the file now
    appendListed(written, fromUtf8(path));
  }
  // A workbook of which no sheet was written adds nothing, so the list gets no empty entry.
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
  // Every source is listed, even one that gave no file, so file number 2 still means the second
  // entry.
  for (const WString& s : sources_) appendListed(workbooks, s);
  globals->setString(kFileNames, fileNames_);
  globals->setString(kFileNamesSrc, workbooks);
}

// The folder stays, so the caller can still take it after this call.
void CExcelReader::onFinalize(iContext*) {
  sources_.clear();
  next_ = 0;
}

}  // namespace quorl
