#include "readers/delimited/delimited_reader.h"

#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/util.h"

KEX_COMPONENT_STATICS(CDelimitedReader)

using quorl::ComponentState;
using quorl::iPropertyCollection;
using quorl::wchar;
using quorl::WString;

namespace {

constexpr char16_t kDelimitedComments[] = u"DelimitedComments";

/// The reader base's line reader as the source of physical lines.
class ReaderLines final : public delimited::PhysicalLines {
 public:
  explicit ReaderLines(quorl::vcStringReader& reader) : reader_(reader) {}
  const wchar* nextLine(unsigned& length) override { return reader_.GetLine(length); }
  bool atMemberEnd() override { return reader_.AtZipEOF(); }

 private:
  quorl::vcStringReader& reader_;
};

/// Host objects handed in by pointer fail like an empty counted pointer when null.
template <class T>
T* deref(T* p) {
  if (!p) quorl::throwNullDereference();
  return p;
}

bool stopsReader(ComponentState state) {
  return state == quorl::kStateDone || state == quorl::kStateReaderStop;
}

}  // namespace

CDelimitedReader::CDelimitedReader() : Component(true), recordCache_(quorl::make<quorl::vcCache>()) {}

// ---- Parameters and file shape -------------------------------------------------------------

ComponentState CDelimitedReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] {
    iPropertyCollection* params = deref(ctx)->getParameters();
    params_.checkSyntax = quorl::util::getBoolParam(params, WString(u"CheckSyntax"), true);
    ComponentState state = CFileDataReader::onInitialize(ctx);
    if (stopsReader(state)) return state;

    resetSourceShape();
    // Line types belong to one run's parameters; a later run starts from its own.
    lineTypes_.clear();
    delimited::readShapeParameters(params, params_, lineTypes_,
                                   [this](std::size_t line, int type) { DeclareLineType(line, type); });
    if (params_.commentLinesDeclared)
      if (iPropertyCollection* globals = ctx->getGlobalProperties())
        globals->removeProperty(kDelimitedComments);
    return state;
  });
}

void CDelimitedReader::DeclareLineType(std::size_t line, int type) {
  wrap(u"DeclareLineType", [&] { delimited::declareEntry(lineTypes_, line, type, delimited::kDataLine); });
}

void CDelimitedReader::DeclareColumnType(std::size_t column, int type) {
  wrap(u"DeclareColumnType",
       [&] { delimited::declareEntry(columnTypes_, column, type, quorl::kStringType); });
}

void CDelimitedReader::FigureOutDelimiter(const wchar* line, std::size_t length) {
  wrap(u"FigureOutDelimiter", [&] {
    delimiterSettled_ = true;
    params_.delimiter = delimited::settleDelimiter(params_.delimiterText, line, length);
    params_.spaceDelimited = params_.delimiter == ' ';
  });
}

void CDelimitedReader::ProcessColumnNames(const wchar* line, std::size_t length) {
  wrap(u"ProcessColumnNames", [&] {
    ProcessLineIntoValues(line, length);
    namesChanged_ = true;
    columnNames_.clear();
    for (const delimited::LineValue& v : lineValues_)
      columnNames_.push_back(delimited::columnNameFromHeader(v.text, v.length, columnNames_.size()));
  });
}

void CDelimitedReader::ProcessColumnTypes(const wchar* line, std::size_t length) {
  wrap(u"ProcessColumnTypes", [&] {
    ProcessLineIntoValues(line, length);
    columnTypes_.clear();
    for (std::size_t j = 0; j < lineValues_.size(); ++j) {
      WString text = quorl::util::trimBlanks(WString(lineValues_[j].text, lineValues_[j].length));
      DeclareColumnType(j + 1, text.empty() ? quorl::kStringType : quorl::util::getVariableType(text));
    }
  });
}

// ---- Lines and values ----------------------------------------------------------------------

delimited::SplitRules CDelimitedReader::splitRules() const {
  delimited::SplitRules rules;
  rules.delimiter = params_.delimiter;
  rules.spaceDelimited = params_.spaceDelimited;
  rules.trimWhitespace = params_.trimWhitespace;
  rules.undefinedGiven = params_.undefinedGiven;
  rules.undefinedString = &params_.undefinedString;
  return rules;
}

void CDelimitedReader::ProcessLineIntoValues(const wchar* line, std::size_t length) {
  wrap(u"ProcessLineIntoValues",
       [&] { lineBuffer_.split(line, length, splitRules(), lineNumber_, lineValues_); });
}

std::size_t CDelimitedReader::ProcessSingleLine(iPropertyCollection* target, const wchar* line,
                                                std::size_t length) {
  return wrap(u"ProcessSingleLine", [&] {
    ProcessLineIntoValues(line, length);
    delimited::StorageRules rules;
    rules.parseArrayStrings = params_.parseArrayStrings;
    rules.multipleValues = params_.multipleValues;
    rules.addEmptyProperties = params_.addEmptyProperties;
    rules.itemDelimiter = &params_.itemDelimiter;
    rules.namesUnchanged = !namesChanged_;
    // The numbered names store appends change the names only by adding to them, which a
    // different count of values already tells apart.
    if (namesChanged_ || namesStamp_ == 0) namesStamp_ = quorl::iPropertyRefill::newNamesStamp();
    rules.namesStamp = namesStamp_;
    namesChanged_ = false;
    return valueStore_.store(deref(target), lineValues_, columnNames_, rules);
  });
}

void CDelimitedReader::CheckLegalFormat() {
  wrap(u"CheckLegalFormat", [&] {
    quorl::vcStringReader& reader = lineReader();
    const bool zip = sourceFile().isZipArchive();
    if (!params_.checkSyntax) {
      // Step onto the next member now, so that its first line is the next one read.
      if (zip && reader.AtZipEOF())
        if (const wchar* line = reader.GetLine()) reader.PushBack(line);
      return;
    }
    quorl::Array<WString> lines;
    for (int n = 0; n < 100; ++n) {
      if (n > 0 && zip && reader.AtZipEOF()) break;
      unsigned length = 0;
      const wchar* line = reader.GetLine(length);
      if (!line) break;
      for (unsigned i = 0; i < length; ++i) {
        wchar c = line[i];
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
          throw quorl::Exception(u"Found binary character '%c' (%d) at line %d.", c, c, n);
      }
      lines.emplace_back(line, length);
    }
    // The line reader matches each pushed line with the newest line it handed out, so the
    // lines go back newest first and come out again in the order read.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reader.PushBack(*it);
  });
}

// ---- Record production ---------------------------------------------------------------------

ComponentState CDelimitedReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] {
    iPropertyCollection* target = deref(record)->getProperties();
    target->clearProperties();
    iPropertyCollection* globals = ctx ? ctx->getGlobalProperties() : nullptr;
    ComponentState state = CFileDataReader::onProcess(ctx, record);
    if (stopsReader(state)) {
      // Nothing was read into it: a host that looks at the record withholds it.
      record->setOutcome(0);
      return state;
    }

    bool stored = false;
    try {
      if (lineReader().AtZipEOF()) ResetForNewZipFile();
      stored = ProcessDataLine(globals, target);
    } catch (quorl::Exception& e) {
      addSourceContext(e);
      throw;
    }
    if (!stored) {
      if (recordLimit() != -1) --recordCounter();
      record->setOutcome(0);
    } else {
      record->setOutcome(1);
    }
    PostProcess(record);
    return state;
  });
}

bool CDelimitedReader::ProcessDataLine(iPropertyCollection* comments, iPropertyCollection* target) {
  return wrap(u"ProcessDataLine", [&] {
    bool stored = false;
    ReaderLines lines(lineReader());
    for (;;) {
      std::size_t length = 0;
      const wchar* line = logicalLines_.read(lines, params_.delimiter, lineNumber_, length);
      if (!line) break;
      const int type = delimited::lineTypeOf(lineTypes_, lineNumber_);
      if (!delimiterSettled_ && type != delimited::kCommentLine) FigureOutDelimiter(line, length);
      switch (type) {
        case delimited::kCommentLine:
          appendComment(comments, line, length);
          break;
        case delimited::kColumnNamesLine:
          ProcessColumnNames(line, length);
          break;
        case delimited::kColumnTypesLine:
          ProcessColumnTypes(line, length);
          break;
        default:
          ProcessSingleLine(target, line, length);
          stored = true;
          break;
      }
      if (stored && !params_.allLines) break;
    }
    return stored;
  });
}

void CDelimitedReader::appendComment(iPropertyCollection* comments, const wchar* line, std::size_t length) {
  if (!comments) return;
  WString text(line, length);
  const WString name(kDelimitedComments);
  if (quorl::iProperty* prop = comments->findProperty(name)) {
    // The stored array grows in place; a value of another kind is carried over as its text.
    if (auto* gathered = quorl::as<quorl::StringArrayValue>(prop->getStoredValue())) {
      gathered->getArray().push_back(std::move(text));
      return;
    }
    quorl::StringArrayValue array;
    if (const quorl::Value* old = prop->getValue()) array.getArray().push_back(old->getString());
    array.getArray().push_back(std::move(text));
    comments->setValue(name, &array, 0);
    return;
  }
  quorl::StringArrayValue array;
  array.getArray().push_back(std::move(text));
  comments->setValue(name, &array, 0);
}

bool CDelimitedReader::OpenSource(const WString& path) {
  return wrap(u"OpenSource", [&] {
    CloseIndexFile(-1);
    setCurrentSourcePath(path);
    try {
      lineReader().Detach();
      sourceFile().Open(path, 1, quorl::vcFileInterface::kDetect, true);
      resetSourceShape();
      indexFileName() = path + WString(u".idx");
      ResetKeyTable();
      // The reader base attaches the same file again afterwards, which keeps what is read here.
      if (sourceFile().isOpen()) {
        lineReader().Attach(&sourceFile());
        CheckLegalFormat();
      }
    } catch (quorl::Exception& e) {
      addSourceContext(e);
      throw;
    }
    return true;
  });
}

void CDelimitedReader::ResetForNewZipFile() {
  wrap(u"ResetForNewZipFile", [&] {
    resetSourceShape();
    CheckLegalFormat();
  });
}

void CDelimitedReader::resetSourceShape() {
  delimiterSettled_ = false;
  namesChanged_ = true;
  columnNames_.clear();
  columnTypes_.clear();
  lineNumber_ = 0;
}

void CDelimitedReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] {
    Cleanup();
    CFileDataReader::onFinalize(ctx);
  });
}

void CDelimitedReader::Cleanup() {
  wrap(u"Cleanup", [&] {
    logicalLines_.release();
    lineBuffer_.release();
    lookupRecord_.release();
    CIndexDataUtils::Cleanup();
  });
}

void CDelimitedReader::addSourceContext(quorl::Exception& e) {
  const WString& path = currentSourcePath();
  if (sourceFile().isOpen() && sourceFile().isZipArchive() && sourceFile().zipMemberIndex() >= 0)
    e.appendMessage(u"While reading \"%ls\", zip member \"%s\"", path.c_str(),
                    sourceFile().zipMemberName().c_str());
  else
    e.appendMessage(u"While reading \"%ls\"", path.c_str());
}
