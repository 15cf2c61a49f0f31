/*
 * Runs two components one after the other. Initialisation lets the spreadsheet component write its
 * text files, takes over their folder, moves the file lists out of the global properties and
 * starts the delimited text reader on them. Records, schema and index lookups then come from that
 * inner reader, called with its own parameters current in the context, and the source tag on each
 * record is rewritten to what the caller asked for. Sheets that could not be read are held back as
 * failures while the others are delivered. Finalising, initialising again and destruction all
 * delete the text files.
 */
#include "readers/xls/xls_reader.h"

#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/source_list.h"
#include "quorl/util.h"
#include "readers/xls/run_file_cleanup.h"
#include "readers/xls/sheet_source_tag.h"

KEX_COMPONENT_STATICS(CXLSReader)

using quorl::WString;

namespace {

const WString kSheetNameTag = u"SheetNameTag";
const WString kSourceTag = u"SourceTag";
const WString kDelimiter = u"Delimiter";
const WString kSortSources = u"SortSources";
const WString kFileNames = u"FileNames";
const WString kFileNamesSrc = u"FileNames-Src";
const WString kWorkSheetName = u"WorkSheetName";
const WString kDecodeSheetEscapes = u"DecodeSheetEscapes";

// Indexed by SourceTagType, so the words must stay in the order of the enum: index 2 is kFilename.
constexpr const char* kSourceTagWords[] = {"None",         "KeepCurrent", "Filename", "FilenameAndExtension",
                                           "FullFilename", "Number",      "Letter"};

// A missing property and one without a value both give an empty string, so callers can pass on the
// result of a lookup unchecked.
WString textOf(quorl::iProperty* p) {
  WString out;
  if (p && p->getValue()) p->getValue()->findString(out);
  return out;
}

}  // namespace

// Covers a reader that is destroyed without having been finalised.
CXLSReader::~CXLSReader() { deleteTextFiles(); }

quorl::ComponentState CXLSReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] { return initialize(ctx); });
}

quorl::ComponentState CXLSReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] { return process(ctx, record); });
}

void CXLSReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] { finalize(ctx); });
}

int CXLSReader::GetSourceTagType(quorl::iContext* ctx) {
  return wrap(u"GetSourceTagType", [&] {
    if (!ctx) quorl::throwNullDereference();
    quorl::iPropertyCollection* params = ctx->getParameters();
    quorl::iProperty* p = quorl::util::findParameter(params, kSourceTag);
    if (!p) return static_cast<int>(kNone);
    // The index of the matching word is the enum value returned. A parameter that is present but
    // empty matches no word and throws; only an absent one means None.
    const WString text = textOf(p);
    for (int type = kNone; type <= kLetter; ++type)
      if (text.equalsAscii(kSourceTagWords[type], true)) return type;
    throw quorl::Exception(u"Illegal value for parameter '%ls': %ls", kSourceTag.c_str(), text.c_str());
  });
}

void CXLSReader::GetSourceTagByFileIndex(long long n, WString& tag) {
  wrap(u"GetSourceTagByFileIndex", [&] {
    tag.clear();
    // File numbers start at 1 and sourceNames_ at 0. A number outside the list leaves the three
    // file name tags empty, while Number and Letter do not need the list.
    const bool listed = n >= 1 && static_cast<std::size_t>(n) <= sourceNames_.size();
    switch (sourceTagType_) {
      case kFilename:
        if (listed) {
          tag = xls::withoutDirectory(sourceNames_[static_cast<std::size_t>(n - 1)]);
          // Only the last dot is cut at, so book.v2.xlsx gives book.v2.
          const std::size_t dot = tag.rfind(u'.');
          if (dot != WString::npos) tag = tag.substr(0, dot);
        }
        break;
      case kFilenameAndExtension:
        if (listed) tag = xls::withoutDirectory(sourceNames_[static_cast<std::size_t>(n - 1)]);
        break;
      case kFullFilename:
        if (listed) tag = sourceNames_[static_cast<std::size_t>(n - 1)];
        break;
      case kNumber:
        tag.appendAscii(std::to_string(n));
        break;
      case kLetter:
        tag = xls::letterTag(n);
        break;
      // None and KeepCurrent leave the tag empty; tagRecord asks for neither.
      default:
        break;
    }
  });
}

quorl::ComponentState CXLSReader::initialize(quorl::iContext* ctx) {
  if (!ctx) quorl::throwNullDereference();
  // What an earlier run left is cleared before anything below can throw, so a failed
  // initialisation keeps no old tag type, sheet failures or inner reader.
  sourceTagType_ = kNone;
  sheetNameTag_ = false;
  sheetFailures_.clear();
  writtenSheets_.clear();
  deleteTextFiles();  // an earlier run that was not finalised
  innerReader_ = nullptr;
  quorl::iPropertyCollection* params = ctx->getParameters();
  if (!params) quorl::throwNullDereference();

  sheetNameTag_ = textOf(quorl::util::findParameter(params, kSheetNameTag)).equalsAscii("SheetName", true);
  sourceTagType_ = GetSourceTagType(ctx);

  runSpreadsheetComponent(ctx);

  quorl::iPropertyCollection* globals = ctx->getGlobalProperties();
  if (!globals || !globals->hasProperty(kFileNames)) return quorl::kStateDone;
  fileList_ = textOf(globals->getProperty(kFileNames));
  // Removed once copied. A later run that writes no files would otherwise find this list and set
  // out to read files already deleted.
  globals->removeProperty(kFileNames);
  sourceNames_.clear();
  if (globals->hasProperty(kFileNamesSrc)) {
    sourceNames_ = quorl::splitSourceList(textOf(globals->getProperty(kFileNamesSrc)));
    globals->removeProperty(kFileNamesSrc);
  }

  innerReader_ = quorl::vcRunComponent::newInstance();
  innerReader_->loadComponent(ctx, kDelimitedReaderIdentifier);
  quorl::iComponentInfo* info = innerReader_->getComponentInfo();
  if (!info)
    throw quorl::Exception(u"Could not find Delimited Text Reader component '%ls'",
                           kDelimitedReaderIdentifier);
  quorl::iPropertyCollection* target = info->getParameters();
  if (!target) throw quorl::Exception(u"Could not get Delimited Text Reader component parameters");
  // The caller's parameters go in first, so that the settings below replace any of the same name.
  passParameters(ctx, info, false);
  target->setString(quorl::KVR_Source, fileList_);
  // tagRecord gets the file number and the sheet name out of the text file's name, so the inner
  // reader has to supply that name whatever tag type the caller chose.
  if (sheetNameTag_ || sourceTagType_ != kNone) target->setString(kSourceTag, u"Filename");
  // Both components get the caller's delimiter. It is set here directly because passParameters
  // lets one that is not visible through to the spreadsheet component only.
  if (quorl::iProperty* own = quorl::util::findParameter(params, kDelimiter))
    target->setValue(kDelimiter, own->getValue(), 0);
  else
    target->setString(kDelimiter, u"Comma");
  // Sorting is switched off so that the text files are read in the order of the list.
  const quorl::BooleanValue noSorting(false);
  target->setValue(kSortSources, &noSorting, 0);
  // The text files escape what the line reader would change; the reader gives it back.
  const quorl::BooleanValue decodeEscapes(true);
  target->setValue(kDecodeSheetEscapes, &decodeEscapes, 0);

  quorl::ComponentState state;
  {
    // The inner reader must find its own parameters in the context, not those of this component.
    // The block ends right after the call, so the caller's are current again for what follows.
    quorl::ContextParamsPushPop current(ctx, info);
    state = innerReader_->getComponent()->onInitialize(ctx);
  }
  // Nothing more to read: a sheet left out fails the run now.
  if (state == quorl::kStateDone) failForUnreadSheets();
  return state;
}

// Runs the spreadsheet component to its end before the first record is read, then collects what
// later steps need from it: the folder, the failures and the list of written sheets.
void CXLSReader::runSpreadsheetComponent(quorl::iContext* ctx) {
  quorl::registerExcelReader();
  quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
  runner->loadComponent(ctx, kExcelReaderIdentifier);
  quorl::iComponentInfo* info = runner->getComponentInfo();
  if (!info)
    throw quorl::Exception(u"Could not find Run Excel Reader(on Server) component '%ls'",
                           kExcelReaderIdentifier);
  if (!info->getParameters())
    throw quorl::Exception(u"Could not get Run Excel Reader(on Server) component parameters");
  passParameters(ctx, info, true);

  // The steps need a record, but the text files are the output wanted here, so the node is dropped
  // after every step and once more after the last.
  quorl::Ptr<quorl::CDataRecord> scratch = quorl::CDataRecord::newInstance();
  while (runner->runStep(scratch.get())) scratch->setNode(nullptr);
  scratch->setNode(nullptr);
  // The text files outlive the component; their folder is this reader's to remove.
  if (auto* made = quorl::as<quorl::CExcelReader>(runner->getComponent())) {
    runFolder_ = made->takeFolder();
    // The failures are only stored at this point; throwing now would lose the sheets that can be
    // read.
    sheetFailures_ = made->sheetFailures();
    writtenSheets_ = made->writtenSheets();
  }
}

void CXLSReader::failForUnreadSheets() {
  if (sheetFailures_.empty()) return;
  std::string listed;
  for (const std::string& failure : sheetFailures_) listed += (listed.empty() ? "" : "; ") + failure;
  // Counted before the list is cleared, and cleared before the throw, so one run reports its
  // unread sheets once. Two failures a and b are listed as "a; b".
  const std::size_t count = sheetFailures_.size();
  sheetFailures_.clear();
  throw quorl::Exception(u"%zu sheet(s) could not be read, so the workbooks were not read whole: %s", count,
                         listed.c_str());
}

// Copies this component's parameters to target under the same names. Only visible ones are passed,
// except that the spreadsheet component also gets Delimiter when it is not visible.
void CXLSReader::passParameters(quorl::iContext* ctx, quorl::iComponentInfo* target,
                                bool toSpreadsheetComponent) {
  quorl::iPropertyCollection* own = ctx->getParameters();
  quorl::iComponentInfo* ownInfo = ctx->getComponentInfo();
  quorl::iPropertyCollection* targetParams = target->getParameters();
  WString type, help, identifier;
  for (std::size_t i = 0; i < own->getCount(); ++i) {
    quorl::iProperty* p = own->getPropertyAt(i);
    const WString name = p->getName();
    unsigned flags = 0;
    // Without a definition of its own (a component made straight from its ProgID) every
    // parameter given counts as visible.
    if (ownInfo) {
      // A parameter that this component's own definition does not describe is left out.
      if (!ownInfo->getParameterInfo(name, type, flags, help, identifier)) continue;
    } else {
      flags = quorl::kParamVisible;
    }
    const bool pass =
        (flags & quorl::kParamVisible) || (toSpreadsheetComponent && name.equalsAscii("Delimiter", true));
    if (!pass) continue;
    unsigned targetFlags = 0;
    target->getParameterInfo(name, type, targetFlags, help, identifier);
    quorl::util::setParameter(targetParams, name, p->getValue());
  }
}

quorl::ComponentState CXLSReader::process(quorl::iContext* ctx, quorl::iDataRecord* record) {
  // There is no inner reader before initialisation, nor after one that found no list of text
  // files, and then the call throws.
  if (!innerReader_) quorl::throwNullDereference();
  quorl::ComponentState state;
  {
    quorl::ContextParamsPushPop current(ctx, innerReader_->getComponentInfo());
    state = innerReader_->getComponent()->onProcess(ctx, record);
  }
  if (record && record->getProperties()) tagRecord(record->getProperties());
  // Every other sheet has been read: the run fails now, so it does not pass as whole.
  if (state == quorl::kStateDone) failForUnreadSheets();
  return state;
}

// Turns the inner reader's tag into what the caller asked for. The tag is parsed before it is
// replaced or removed, because the file number and the sheet name both come from it.
void CXLSReader::tagRecord(quorl::iPropertyCollection* props) {
  // These are members reused from record to record; without clearing, a record that has no tag
  // would take the sheet name of the one before.
  fileNumberText_.clear();
  tagText_.clear();
  sheetName_.clear();
  long long fileNumber = -1;
  quorl::iProperty* tag = props->findProperty(kSourceTag);
  if (tag) tagText_ = textOf(tag);
  if (!tagText_.empty()) {
    const xls::SheetTag parsed = xls::parseSheetTag(tagText_);
    fileNumber = parsed.fileNumber;
    sheetName_ = parsed.sheetName;
  }
  if (sheetNameTag_ && !sheetName_.empty()) props->setString(kWorkSheetName, sheetName_);
  if (sourceTagType_ == kNone) {
    // The inner reader may have been told to set a tag just for the sheet name; a caller who chose
    // None must not see it.
    if (tag) props->removeProperty(kSourceTag);
  } else if (sourceTagType_ != kKeepCurrent && fileNumber > 0) {
    // The tag "2-_-Q1%2CQ2-_-x" becomes "2" under Number and "B" under Letter, while its sheet
    // name is "Q1,Q2". A tag without a positive file number stays as it is.
    GetSourceTagByFileIndex(fileNumber, tagText_);
    props->setString(kSourceTag, tagText_);
  }
}

bool CXLSReader::describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) {
  return wrap(u"describeSchema", [&] {
    if (!innerReader_) return true;  // no sheet was written
    auto* inner = quorl::as<quorl::iSchemaSource>(innerReader_->getComponent());
    if (!inner) return false;
    std::vector<quorl::SchemaTable> texts;
    {
      quorl::ContextParamsPushPop current(ctx, innerReader_->getComponentInfo());
      if (!inner->describeSchema(ctx, texts)) return false;
    }
    failForUnreadSheets();
    // Each text file's table becomes its sheet's; the text files' dialect is the reader's own.
    for (quorl::SchemaTable& table : texts) {
      // The path of the text file links a table to its sheet. A table that matches no written
      // sheet is handed on unchanged.
      for (const quorl::CExcelReader::WrittenSheet& sheet : writtenSheets_) {
        if (sheet.path != table.source) continue;
        if (sheet.fileNumber >= 1 && sheet.fileNumber <= sourceNames_.size())
          table.source = quorl::toUtf8(sourceNames_[sheet.fileNumber - 1]);
        table.name = sheet.name;
        table.details = {{"sheet", std::to_string(sheet.sheetNumber)}};
        break;
      }
      tables.push_back(std::move(table));
    }
    return true;
  });
}

void CXLSReader::finalize(quorl::iContext* ctx) {
  // The inner reader is finalised before its text files are deleted. It is not released here, so
  // getDeclaredColumns can still ask it afterwards.
  if (innerReader_) {
    quorl::ContextParamsPushPop current(ctx, innerReader_->getComponentInfo());
    innerReader_->getComponent()->onFinalize(ctx);
  }
  deleteTextFiles();
}

bool CXLSReader::getDeclaredColumns(quorl::Array<WString>& names) {
  names.clear();
  auto* inner = innerReader_ ? quorl::as<quorl::iDeclaredColumns>(innerReader_->getComponent()) : nullptr;
  return inner && inner->getDeclaredColumns(names);
}

void CXLSReader::deleteTextFiles() {
  // The folder's path is needed for the deletion, so the release has to come second. With the list
  // cleared as well, finalising and then destroying the reader does not delete twice.
  xls::deleteRunFiles(fileList_, runFolder_.path());
  runFolder_.release();  // deleteRunFiles removed it
  fileList_.clear();
}

void CXLSReader::createIndex(quorl::iContext* ctx, const quorl::Array<WString>& keyNames, bool caseSensitive,
                             const quorl::ClassTag& keyType, bool flag, bool listType) {
  // Starts the run itself, so no separate initialisation is needed before indexing. A run that
  // ends up without an inner reader cannot be indexed and throws.
  onInitialize(ctx);
  if (!innerReader_) quorl::throwNullDereference();
  quorl::iIndexData* index = innerReader_->getIndexData();
  if (!index) quorl::throwNullDereference();
  // The text reader builds its index from its own parameters (the sheet files), made current in ctx.
  quorl::ContextParamsPushPop current(ctx, innerReader_->getComponentInfo());
  index->createIndex(ctx, keyNames, caseSensitive, keyType, flag, listType);
  // Checked after the build because an index that lacks the unread sheets must not pass as
  // complete.
  failForUnreadSheets();
}

int CXLSReader::getDataByKey(quorl::iPropertyCollection* key,
                             quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  if (!innerReader_) quorl::throwNullDereference();
  quorl::iIndexData* index = innerReader_->getIndexData();
  if (!index) quorl::throwNullDereference();
  // The caller hands over no context here, so the one held by the inner reader is used to make its
  // parameters current.
  quorl::ContextParamsPushPop current(innerReader_->getContext(), innerReader_->getComponentInfo());
  return index->getDataByKey(key, out);
}
