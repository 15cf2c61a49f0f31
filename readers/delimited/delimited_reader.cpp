/*
 * Reads delimited text sources, plain or members of a zip archive, into records. onInitialize
 * reads the parameters, OpenSource attaches a source and checks its first lines, and each
 * onProcess call has ProcessDataLine read logical lines until one is stored, sending comment,
 * names and types lines to their own handlers by declared type. Once the head is read, a large
 * plain file may pass to a read-ahead body, and endBody gives the rest back to the line reader at
 * the right offset. State about one source is cleared by resetSourceShape, while parameters and
 * line types stay for the run.
 */
#include "readers/delimited/delimited_reader.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "quorl/constants.h"
#include "quorl/content_signature.h"
#include "quorl/context.h"
#include "quorl/util.h"
#include "quorl/worker_threads.h"
#include "readers/delimited/record_span_scan.h"
#include "readers/delimited/sheet_escapes.h"

KEX_COMPONENT_STATICS(CDelimitedReader)

using quorl::ComponentState;
using quorl::iPropertyCollection;
using quorl::wchar;
using quorl::WString;

namespace {

constexpr char16_t kDelimitedComments[] = u"DelimitedComments";

/// The reader base's line reader as the source of physical lines, counting those it gives.
class ReaderLines final : public delimited::PhysicalLines {
 public:
  // taken is held by reference, so the caller's count rises while a logical line is put together:
  // one made of three physical lines adds 3.
  ReaderLines(quorl::vcStringReader& reader, unsigned& taken) : reader_(reader), taken_(taken) {}
  const wchar* nextLine(unsigned& length) override {
    const wchar* line = reader_.GetLine(length);
    if (line) ++taken_;
    return line;
  }
  bool atMemberEnd() override { return reader_.AtZipEOF(); }

 private:
  quorl::vcStringReader& reader_;
  unsigned& taken_;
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
    // Read before the base starts, because CheckLegalFormat consults it when a source is opened.
    params_.checkSyntax = quorl::util::getBoolParam(params, WString(u"CheckSyntax"), true);
    ComponentState state = CFileDataReader::onInitialize(ctx);
    logicalLines_.setMaxLength(maxValueBytes());
    workers_ = quorl::parallel::workersFor(ctx->getHostSettings().threads);
    strict_ = ctx->getHostSettings().strict;
    if (stopsReader(state)) return state;

    resetSourceShape();
    // Line types belong to one run's parameters; a later run starts from its own.
    lineTypes_.clear();
    delimited::readShapeParameters(
        params, params_, lineTypes_,
        [this](std::size_t first, std::size_t last, int type) { DeclareLineTypes(first, last, type); });
    // Keeps the types as the parameters declare them apart from lineTypes_, which later
    // DeclareLineType calls can still change.
    runLineTypes_ = lineTypes_;
    verbose_ = ctx->getHostSettings().verbose;
    // appendComment adds to whatever the property holds, so comments of an earlier run would
    // otherwise come before this run's.
    if (params_.commentLinesDeclared)
      if (iPropertyCollection* globals = ctx->getGlobalProperties())
        globals->removeProperty(kDelimitedComments);
    return state;
  });
}

void CDelimitedReader::DeclareLineType(std::size_t line, int type) { DeclareLineTypes(line, line, type); }

void CDelimitedReader::DeclareLineTypes(std::size_t first, std::size_t last, int type) {
  wrap(u"DeclareLineType", [&] { lineTypes_.declare(first, last, type); });
}

// Columns count from 1. Declaring column 3 first makes columns 1 and 2 strings; column 0 is
// ignored.
void CDelimitedReader::DeclareColumnType(std::size_t column, int type) {
  wrap(u"DeclareColumnType",
       [&] { delimited::declareEntry(columnTypes_, column, type, quorl::kStringType); });
}

void CDelimitedReader::FigureOutDelimiter(const wchar* line, std::size_t length) {
  wrap(u"FigureOutDelimiter", [&] {
    delimiterSettled_ = true;
    if (sniffed_) return;  // the source's sniffed dialect stands
    params_.delimiter = delimited::settleDelimiter(params_.delimiterText, line, length);
    // A long delimiter such as " | " also has a space as its first character, but must not be
    // split by the rules for space-delimited text.
    params_.spaceDelimited = params_.delimiter == ' ' && params_.longDelimiter.empty();
  });
}

// Splits the line like a data line and replaces the names. With several header lines this runs
// once for each of them and joinHeaderNames takes over the values. namesChanged_ makes the next
// stored record take a new names stamp.
void CDelimitedReader::ProcessColumnNames(const wchar* line, std::size_t length) {
  wrap(u"ProcessColumnNames", [&] {
    ProcessLineIntoValues(line, length);
    namesChanged_ = true;
    hadColumnNames_ = true;
    columnNames_.clear();
    if (params_.headerLines > 1) {
      joinHeaderNames();
      return;
    }
    for (const delimited::LineValue& v : lineValues_)
      columnNames_.push_back(delimited::columnNameFromHeader(v.text, v.length, columnNames_.size()));
    // Kept apart from columnNames_, because storing a wider row appends numbered names there and
    // the header's own count would be lost.
    headerColumns_ = columnNames_.size();
  });
}

// A blank entry makes its column a string; other texts are looked up as type names. Columns past
// the end of the line get no entry.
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
  // This and undefinedString point into params_, so the rules must not outlive it or be used
  // across a change of those texts. A null pointer means the single delimiter character applies.
  rules.longDelimiter = params_.longDelimiter.empty() ? nullptr : &params_.longDelimiter;
  rules.quote = params_.quote;
  rules.escape = params_.escape;
  rules.spaceDelimited = params_.spaceDelimited;
  rules.trimWhitespace = params_.trimWhitespace;
  rules.undefinedGiven = params_.undefinedGiven;
  rules.undefinedString = &params_.undefinedString;
  return rules;
}

// The result is left in lineValues_, which the names, types and data handlers share, so it stands
// until the next line is split. Decoding comes after splitting, so that a decoded character cannot
// act as a delimiter or quote.
void CDelimitedReader::ProcessLineIntoValues(const wchar* line, std::size_t length) {
  wrap(u"ProcessLineIntoValues", [&] {
    lineBuffer_.split(line, length, splitRules(), lineNumber_, lineValues_);
    if (params_.decodeSheetEscapes) delimited::decodeSheetEscapes(lineValues_, decodedValues_);
  });
}

std::size_t CDelimitedReader::ProcessSingleLine(iPropertyCollection* target, const wchar* line,
                                                std::size_t length) {
  return wrap(u"ProcessSingleLine", [&] {
    // A long line is taken over from the line reader and cut into values where it is: a line of
    // one value then hands its text on to the record, and is copied nowhere on its way.
    WString taken;
    if (lineReader().TakeLongText(line, length, taken)) {
      lineBuffer_.splitInPlace(taken.data(), taken.size(), splitRules(), lineNumber_, lineValues_);
      if (params_.decodeSheetEscapes) delimited::decodeSheetEscapes(lineValues_, decodedValues_);
    } else {
      ProcessLineIntoValues(line, length);
    }
    std::size_t stored = 0;
    // The taken text can become the record's value only if the single value lies inside it; a
    // decoded value may lie elsewhere. std::less_equal orders pointers into different buffers, for
    // which the built-in comparison gives no dependable result.
    const delimited::LineValue* only = lineValues_.size() == 1 ? &lineValues_[0] : nullptr;
    const std::less_equal<const wchar*> notAfter;
    if (only && !only->undefined() && !params_.parseArrayStrings && !params_.multipleValues &&
        !taken.empty() && notAfter(taken.data(), only->text) &&
        notAfter(only->text + only->length, taken.data() + taken.size())) {
      // For the text "abc" with its quotes, offset is 1 and units is 3: erasing one character and
      // cutting to 3 leaves abc. Both numbers are taken first, since only->text points into the
      // text being changed. The wide row check is not needed here, as one value cannot exceed a
      // header of one column or more.
      const std::size_t offset = static_cast<std::size_t>(only->text - taken.data()), units = only->length;
      if (offset) taken.str().erase(0, offset);
      taken.resize(units);
      stored = valueStore_.storeOwn(deref(target), std::move(taken), columnNames_, storageRules());
    } else {
      stored = storeLineValues(target);
    }
    // The values are the record's own now: a long line need not be held while the record goes on.
    lineReader().ReleaseLongLine();
    return stored;
  });
}

// Call this once per stored record: it clears namesChanged_, so a second call would report the
// names as unchanged. namesUnchanged is therefore set before the flag is cleared.
delimited::StorageRules CDelimitedReader::storageRules() {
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
  return rules;
}

std::size_t CDelimitedReader::storeLineValues(iPropertyCollection* target) {
  if (lineValues_.size() > headerColumns_ && headerColumns_ > 0)
    tellWideRow(lineValues_.data(), lineValues_.size());
  return valueStore_.store(deref(target), lineValues_, columnNames_, storageRules());
}

// Speaks up at the first row wider than the header and stays silent for the rest of the source,
// until resetSourceShape clears raggedTold_. Strict runs throw instead of warning. The template
// serves both the split values and the body's text spans.
template <class Value>
void CDelimitedReader::tellWideRow(const Value* values, std::size_t count) {
  if (raggedTold_) return;
  raggedTold_ = true;
  // The line as its values give it, cut short: enough to find it by.
  constexpr std::size_t kShown = 60;
  WString shown;
  // The loop stops once the text is over 60 characters, and the cut below then leaves 60 and adds
  // dots. A value with null text shows as nothing between its delimiters.
  for (std::size_t i = 0; i < count && shown.size() <= kShown; ++i) {
    if (i) shown.push_back(params_.delimiter);
    if (values[i].text) shown.append(values[i].text, values[i].length);
  }
  if (shown.size() > kShown) {
    shown.resize(kShown);
    shown.appendAscii("...");
  }
  // With a header of 3 columns the surplus values start at Column4.
  const WString numbered = delimited::numberedColumnName(headerColumns_ + 1);
  if (strict_)
    throw quorl::Exception(u"Line %u has %zu values, more than the %zu columns its header names: %ls",
                           physicalLines_, count, headerColumns_, shown.c_str());
  std::fprintf(stderr,
               "warning: line %u of '%s' has %zu values, more than the %zu columns its header names; the "
               "values beyond them are stored as %s and on (the first such line: %s)\n",
               physicalLines_, quorl::toUtf8(currentSourcePath()).c_str(), count, headerColumns_,
               quorl::toUtf8(numbered).c_str(), quorl::toUtf8(shown).c_str());
}

std::string CDelimitedReader::foreignContentNote() {
  quorl::vcFile& file = sourceFile();
  const quorl::ContentKind kind = quorl::contentKindOf(lineReader().StreamHead());
  // A zip archive holding this member is an office document, so the note is about the file as a
  // whole; for other archives it names the member being read. Plain text outside an office
  // document gives an empty note.
  bool office = false;
  if (file.isZipArchive())
    for (long long i = 0; i < file.zipMemberCount() && !office; ++i)
      office = file.zipMemberNameAt(i) == "[Content_Types].xml";
  if (kind == quorl::ContentKind::kText && !office) return {};
  std::string source = "'" + quorl::toUtf8(currentSourcePath()) + "'";
  if (file.isZipArchive() && !office) source = "member '" + file.zipMemberName() + "' of " + source;
  return quorl::foreignContentNote(source, kind, office, "delimited text");
}

void CDelimitedReader::tellForeignContent() {
  // The flag is cleared in OpenSource and not for each zip member, so an archive is examined once.
  if (std::exchange(contentTold_, true)) return;
  const std::string note = foreignContentNote();
  if (!note.empty()) std::fprintf(stderr, "warning: %s\n", note.c_str());
}

// Reads up to 100 lines ahead, refuses control codes below 32 other than tab, line feed and
// carriage return, and then pushes the lines back, so that reading starts at the first line again.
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
      // The end of a member is not tested before the first line, because the reader may still
      // stand at the end of the previous member and that read steps onto the next one. Later it
      // keeps the check within one member.
      if (n > 0 && zip && reader.AtZipEOF()) break;
      unsigned length = 0;
      const wchar* line = reader.GetLine(length);
      if (!line) break;
      for (unsigned i = 0; i < length; ++i) {
        wchar c = line[i];
        // The code alone: the character itself (a NUL above all) would garble the message.
        if (c < 32 && c != '\t' && c != '\n' && c != '\r') {
          quorl::Exception e(u"Found binary character (code %d) at line %d.", static_cast<int>(c), n + 1);
          const std::string note = foreignContentNote();
          if (!note.empty()) e.appendMessage(u"%s", note.c_str());
          throw e;
        }
      }
      lines.push_back(reader.KeepText(line, length));
    }
    // The line reader matches each pushed line with the newest line it handed out, so the
    // lines go back newest first and come out again in the order read; they are handed over,
    // not copied, so that a long line is held twice at most.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reader.PushBack(std::move(*it));
  });
}

// ---- Record production ---------------------------------------------------------------------

ComponentState CDelimitedReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  // Clears the record, lets the base pick the source, then reads until one record is stored.
  // Outcome 1 means the record holds data; outcome 0 marks a call that found none, such as one on
  // a source with a header alone.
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
      // The next zip member has a header of its own, so the old names, types and line count must
      // go before its first line is read.
      if (lineReader().AtZipEOF()) ResetForNewZipFile();
      // Describing reads the head serially and gathers no comments.
      sequentialCall_ = !describing_;
      stored = ProcessDataLine(describing_ ? nullptr : globals, target);
      sequentialCall_ = false;
      if (describing_) {
        schema_->push_back(describeStream());
        streamDescribed_ = true;
        // The rest of a zip member is passed over to reach the next one.
        quorl::vcStringReader& reader = lineReader();
        if (sourceFile().isZipArchive())
          while (!reader.AtZipEOF() && reader.GetLine()) {
          }
      }
    } catch (quorl::Exception& e) {
      sequentialCall_ = false;
      addSourceContext(e);
      throw;
    } catch (...) {
      sequentialCall_ = false;
      throw;
    }
    if (!stored) {
      // A call that stored nothing must not use up the record limit, so one is taken off the
      // counter; a limit of -1 leaves it alone.
      if (recordLimit() != -1) --recordCounter();
      record->setOutcome(0);
    } else {
      record->setOutcome(1);
    }
    PostProcess(record);
    return state;
  });
}

// Returns true when a data line was stored and false at the end of the source or range. With
// AllLines the loop goes on after a data line, so all of them are stored into the same target.
bool CDelimitedReader::ProcessDataLine(iPropertyCollection* comments, iPropertyCollection* target) {
  return wrap(u"ProcessDataLine", [&] {
    bool stored = false;
    ReaderLines lines(lineReader(), physicalLines_);
    // The dialect must be known before the first logical line is read, since quote and escape
    // characters decide where such a line ends.
    if (!sniffTried_) SniffDialect();
    if (sequentialCall_) {
      if (!bodyTried_) maybeStartBody();
      // When the body has run out, control falls through to the loop, with the line reader already
      // placed behind the last record taken.
      if (body_ && takeBodyRecord(target)) return true;
    }
    for (;;) {
      if (!atRecords_ && lineNumber_ >= lineTypes_.lastDeclared()) reachRecords();
      if (rangeSet_ && pastRecordRange()) break;
      std::size_t length = 0;
      const wchar* line = logicalLines_.read(lines, splitRules(), lineNumber_, length);
      if (!line) break;
      if (lineNumber_ == 1 && !contentTold_) tellForeignContent();
      const int type = lineTypes_.typeOf(lineNumber_);
      // Comments are passed over, so that punctuation in a title cannot settle the delimiter.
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

void CDelimitedReader::maybeStartBody() {
  // What the head may still change: the delimiter and the declared lines. Lines pushed back are
  // the file's own, at the positions the line reader answers, so the body may start among them.
  if (!delimiterSettled_ || lineNumber_ < lineTypes_.lastDeclared()) return;
  bodyTried_ = true;
  // A record range is read on the caller's thread: its processes already share the cores.
  if (workers_ <= 0 || params_.allLines || rangeSet_) return;
  const wchar delimiter = params_.delimiter;
  // The body is given its delimiter as one char, so a character outside ASCII cannot be passed on.
  if (delimiter >= 0x80 || delimiter == '"' || delimiter == '\n' || delimiter == '\r' || delimiter == 0)
    return;
  if (!dialectSuitsBody()) return;
  quorl::vcFile& file = sourceFile();
  const int fd = file.plainFileDescriptor();
  if (fd < 0 || file.isZipArchive() || file.encoding() != quorl::vcFileInterface::kDetect) return;
  quorl::vcStringReader& reader = lineReader();
  if (reader.HoldsWholeSource()) return;
  const long long size = file.streamSize();
  const long long begin = reader.GetPosition();
  // A short remainder, or one of unknown size, stays with the line reader.
  if (size < 0 || begin < 0 || size - begin < static_cast<long long>(delimited::bodyTuning().minBytes))
    return;
  // UTF-16 text is the line reader's to decode.
  unsigned char mark[2] = {0, 0};
  // pread leaves the descriptor's file position alone, so the line reader is not disturbed. The
  // byte pairs are the two UTF-16 byte order marks.
  if (::pread(fd, mark, 2, 0) != 2 || (mark[0] == 0xFF && mark[1] == 0xFE) ||
      (mark[0] == 0xFE && mark[1] == 0xFF))
    return;

  delimited::BodyReadAhead::Setup setup;
  setup.fd = fd;
  setup.path = currentSourcePath();
  setup.begin = static_cast<std::uint64_t>(begin);
  setup.end = static_cast<std::uint64_t>(size);
  setup.delimiter = static_cast<char>(delimiter);
  setup.rules = splitRules();
  setup.maxLineBytes = reader.maxLineBytes();
  setup.maxJoinedUnits = maxValueBytes();
  setup.workers = workers_;
  try {
    body_ = std::make_unique<delimited::BodyReadAhead>(std::move(setup));
  } catch (const std::bad_alloc&) {
    body_.reset();  // no memory for it: the serial path reads on
  }
}

bool CDelimitedReader::takeBodyRecord(iPropertyCollection* target) {
  // SourceAtEOF may have caught this error while looking ahead. The exchange empties the slot
  // before the throw, so it is raised once.
  if (bodyFault_) std::rethrow_exception(std::exchange(bodyFault_, nullptr));
  if (!body_->ready()) {
    endBody();
    return false;
  }
  unsigned lines = 0;
  // Decoding works on line values, so this branch goes through lineValues_ rather than the batch's
  // text spans.
  if (params_.decodeSheetEscapes) {
    body_->take(lineValues_, lines);
    // A record is one logical line but may span several physical ones, so the two counts advance
    // differently: a record over three lines adds 1 here and 3 below.
    ++lineNumber_;
    physicalLines_ += lines;
    delimited::decodeSheetEscapes(lineValues_, decodedValues_);
    storeLineValues(target);
    return true;
  }
  // The values go from the worker's batch to the record's properties in one copy.
  std::size_t count = 0;
  const quorl::TextSpan* texts = body_->takeTexts(count, lines);
  ++lineNumber_;
  physicalLines_ += lines;
  if (count > headerColumns_ && headerColumns_ > 0) tellWideRow(texts, count);
  valueStore_.store(deref(target), texts, count, columnNames_, storageRules());
  return true;
}

// The line reader did not move while the body read, so it is sent to the first byte not taken and
// told the line count, which keeps line numbers in messages right. The offset must be fetched
// before the body is destroyed.
void CDelimitedReader::endBody() {
  if (!body_) return;
  const std::uint64_t at = body_->resumeOffset();
  body_.reset();
  quorl::vcStringReader& reader = lineReader();
  reader.Seek(static_cast<long long>(at));
  reader.CountLinesFrom(physicalLines_);
}

// Unlike endBody this does not move the line reader, so the caller has to place it. Setting
// bodyTried_ keeps a new body from starting on this source.
void CDelimitedReader::abandonBody() {
  body_.reset();
  bodyFault_ = nullptr;
  bodyTried_ = true;
}

long long CDelimitedReader::SourceGetPosition() {
  // While the body reads, the line reader still stands where the body began, so the position comes
  // from the records consumed.
  if (body_) return static_cast<long long>(body_->consumedOffset());
  return CFileDataReader::SourceGetPosition();
}

bool CDelimitedReader::SourceAtEOF() {
  // A plain source described is done with; a zip archive goes on with its next member.
  if (describing_ && streamDescribed_ && !sourceFile().isZipArchive()) return true;
  if (rangeSet_ && !body_ && pastRecordRange()) return true;
  if (body_) {
    try {
      // ready() may raise an error of the record to come. Answering false makes the caller ask for
      // that record, and takeBodyRecord then throws the error.
      if (body_->ready()) return false;
    } catch (...) {
      // Raised by the call that would read the record, after every record before it.
      bodyFault_ = std::current_exception();
      return false;
    }
    // The base judges by the line reader, which has to be moved past the body's records first.
    endBody();
  }
  return CFileDataReader::SourceAtEOF();
}

void CDelimitedReader::CloseSource() {
  // The body reads through the source's file descriptor, so it has to go before the base closes
  // the file.
  body_.reset();
  bodyFault_ = nullptr;
  CFileDataReader::CloseSource();
}

// Adds one line to the global comments property. Without a collection, as when a stream is being
// described, the line is dropped.
void CDelimitedReader::appendComment(iPropertyCollection* comments, const wchar* line, std::size_t length) {
  if (!comments) return;
  WString text(line, length);
  if (params_.decodeSheetEscapes) delimited::decodeSheetEscapes(text);
  const WString name(kDelimitedComments);
  if (quorl::iProperty* prop = comments->findProperty(name)) {
    // The stored array grows in place; a value of another kind is carried over as its text.
    if (auto* gathered = quorl::as<quorl::StringArrayValue>(prop->getStoredValue())) {
      gathered->getArray().push_back(std::move(text));
      return;
    }
    // A property that holds the plain text "a" becomes the array "a", "b" when the line "b"
    // arrives, so the earlier value is kept.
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
    // Set before the try block, so that a failure to open is reported with the new path.
    setCurrentSourcePath(path);
    try {
      // The line reader lets go of the old source before the file object it reads from is opened
      // on another.
      lineReader().Detach();
      sourceFile().Open(path, 1, quorl::vcFileInterface::kDetect, true);
      resetSourceShape();
      indexFileName() = path + WString(u".idx");
      contentTold_ = false;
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

// lineTypes_ is left alone, so each member has its comment and header lines at the same declared
// numbers, counted again from its own first line.
void CDelimitedReader::ResetForNewZipFile() {
  wrap(u"ResetForNewZipFile", [&] {
    resetSourceShape();
    CheckLegalFormat();
  });
}

// Puts back what belongs to one source or zip member. Parameters, line types, the record range and
// contentTold_ are not touched, since they last longer. namesChanged_ starts as true so that the
// first record stored takes a fresh names stamp.
void CDelimitedReader::resetSourceShape() {
  body_.reset();
  bodyFault_ = nullptr;
  bodyTried_ = false;
  physicalLines_ = 0;
  delimiterSettled_ = false;
  namesChanged_ = true;
  atRecords_ = false;
  hadColumnNames_ = false;
  columnNames_.clear();
  columnTypes_.clear();
  headerTexts_.clear();
  namesLinesRead_ = 0;
  sniffTried_ = false;
  sniffed_ = false;
  lineNumber_ = 0;
  headerColumns_ = 0;
  raggedTold_ = false;
  streamDescribed_ = false;
}

void CDelimitedReader::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] {
    Cleanup();
    CFileDataReader::onFinalize(ctx);
  });
}

void CDelimitedReader::Cleanup() {
  wrap(u"Cleanup", [&] {
    body_.reset();
    bodyFault_ = nullptr;
    logicalLines_.release();
    lineBuffer_.release();
    // Swapping with an empty temporary gives the memory back, where clear() could keep the
    // capacity.
    quorl::Array<WString>().swap(decodedValues_);
    lookupRecord_.release();
    CIndexDataUtils::Cleanup();
  });
}

void CDelimitedReader::addSourceContext(quorl::Exception& e) {
  const WString& path = currentSourcePath();
  // The member is named only when one is current; an open archive with a negative index gets the
  // path alone.
  if (sourceFile().isOpen() && sourceFile().isZipArchive() && sourceFile().zipMemberIndex() >= 0)
    e.appendMessage(u"While reading \"%ls\", zip member \"%s\"", path.c_str(),
                    sourceFile().zipMemberName().c_str());
  else
    e.appendMessage(u"While reading \"%ls\"", path.c_str());
}

// ---- Declared columns and record ranges ----------------------------------------------------

bool CDelimitedReader::getDeclaredColumns(quorl::Array<WString>& names) {
  names.clear();
  // The flag is tested rather than the list, because storing records without a header fills
  // columnNames_ with numbered names.
  if (!hadColumnNames_) return false;
  names = columnNames_;
  return true;
}

// Runs once per source, just before its first record: it notes where the records begin and end and
// why they cannot be split, if so, then applies a requested range. An empty unsplittable_ means
// byte ranges are possible.
void CDelimitedReader::reachRecords() {
  atRecords_ = true;
  quorl::vcStringReader& reader = lineReader();
  quorl::vcFile& file = sourceFile();
  const long long position = reader.GetPosition();
  const long long size = file.streamSize();
  unsplittable_.clear();
  if (file.plainFileDescriptor() < 0 || file.isZipArchive() || size < 0 || position < 0)
    unsplittable_ = u"it is not one plain file (compressed, an archive or a pipe)";
  else if (file.encoding() != quorl::vcFileInterface::kDetect)
    unsplittable_ = u"its encoding is given";
  else if (params_.allLines)
    unsplittable_ = u"AllLines reads it whole";
  else if (params_.quote != '"' || params_.escape || !params_.longDelimiter.empty() || params_.sniff)
    // The range scan knows the double quote alone.
    unsplittable_ =
        u"its dialect (QuoteCharacter, EscapeCharacter, a delimiter of several characters or Sniff) "
        u"is read whole";
  if (unsplittable_.empty()) {
    unsigned char mark[2] = {0, 0};
    if (::pread(file.plainFileDescriptor(), mark, 2, 0) == 2 &&
        ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)))
      unsplittable_ = u"it is UTF-16 text";
  }
  recordsBegin_ = position < 0 ? 0 : static_cast<std::uint64_t>(position);
  recordsEnd_ = size < 0 ? recordsBegin_ : static_cast<std::uint64_t>(size);
  // Without a range the reason is merely kept for recordExtent to report; with one it is an error.
  if (!rangeSet_) return;
  if (!unsplittable_.empty())
    throw quorl::Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(),
                           unsplittable_.c_str());
  // With records beginning at byte 40, a range from 20 is refused, one from 40 reads on at once,
  // and one from 90 seeks there below.
  if (rangeBegin_ < recordsBegin_)
    throw quorl::Exception(u"Cannot read \"%ls\" from byte %llu: its records begin at byte %llu",
                           currentSourcePath().c_str(), static_cast<unsigned long long>(rangeBegin_),
                           static_cast<unsigned long long>(recordsBegin_));
  if (!delimiterSettled_) {
    // The delimiter is found from the first record, as the whole file's read finds it.
    unsigned length = 0;
    if (const wchar* line = reader.GetLine(length)) {
      // The line feed is left out of the text examined. The whole line is pushed back afterwards,
      // as it is the first record of a range starting here.
      const std::size_t n = length > 0 && line[length - 1] == '\n' ? length - 1 : length;
      FigureOutDelimiter(line, n);
      reader.PushBack(line);
    }
  }
  if (rangeBegin_ > recordsBegin_) reader.Seek(static_cast<long long>(rangeBegin_));
}

// A record belongs to the range its first byte lies in: with an end of 100, one starting at byte
// 99 is read whole and one starting at 100 is not. The head is read in full whatever the range, so
// the answer is false until the records are reached.
bool CDelimitedReader::pastRecordRange() {
  if (!atRecords_) return false;
  const long long position = lineReader().GetPosition();
  return position < 0 || static_cast<std::uint64_t>(position) >= rangeEnd_;
}

// Meaningful once reachRecords has run for the source. The bounds are filled in even when the
// answer is false, and why then says what stands against splitting.
bool CDelimitedReader::recordExtent(std::uint64_t& begin, std::uint64_t& end, WString& why) {
  why = unsplittable_;
  if (convertedToCache_ && why.empty()) why = u"several sources are read as one";
  begin = recordsBegin_;
  end = recordsEnd_;
  return why.empty();
}

quorl::RecordSpanScan CDelimitedReader::scanRecordSpan(std::uint64_t from, std::uint64_t to) {
  quorl::RecordSpanScan scan;
  wrap(u"scanRecordSpan", [&] {
    WString why;
    std::uint64_t begin = 0, end = 0;
    if (!recordExtent(begin, end, why))
      throw quorl::Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(),
                             why.c_str());
    const wchar delimiter = params_.delimiter;
    // The scan takes its delimiter as one char, so this is tested before the cast below.
    if (delimiter >= 0x80 || delimiter == '\n' || delimiter == '\r' || delimiter == 0)
      throw quorl::Exception(u"Cannot read \"%ls\" in byte ranges: its delimiter is not one ASCII character",
                             currentSourcePath().c_str());
    // A source the run has read to its end without a record is closed: no record begins.
    if (!sourceFile().isOpen()) return;
    scan = delimited::scanRecordSpan(sourceFile().plainFileDescriptor(), currentSourcePath(), begin, end,
                                     from, to, static_cast<char>(delimiter));
  });
  return scan;
}

// Stores the range as begin inclusive and end exclusive, without checking it. reachRecords checks
// it and seeks, so the call has to come before the source's first record is reached.
void CDelimitedReader::setRecordRange(std::uint64_t begin, std::uint64_t end) {
  rangeSet_ = true;
  rangeBegin_ = begin;
  rangeEnd_ = end;
}
