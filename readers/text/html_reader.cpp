/*
 * Turns a text source into records in one of two ways, picked at initialization. In line mode
 * onProcess pulls lines through nextLine, which strips them when asked, and the delimit mode
 * decides which of them addLine puts into the record and which one ends it. In tables mode
 * processTableRow hands out one table row per call and loads another document once the rows run
 * out; neither stripping nor the delimit mode applies there. A held-back line or unread rows
 * outlive a call, so SourceAtEOF counts them as input left.
 */
#include "readers/text/html_reader.h"

#include "quorl/constants.h"
#include "quorl/exception.h"
#include "quorl/util.h"
#include "readers/text/delimit_mode.h"

using namespace quorl;

KEX_COMPONENT_STATICS(CHTMLReader)

ComponentState CHTMLReader::onInitialize(iContext* ctx) {
  return wrap(KVR_FunctionNameOnInitialize, [&] {
    ComponentState state = CFileDataReader::onInitialize(ctx);
    if (state == kStateDone || state == kStateReaderStop) return state;

    iPropertyCollection* params = ctx->getParameters();
    // Each text is cleared before its parameter is looked up, so an absent one does not keep the
    // value of an earlier initialization.
    propertyName_.clear();
    if (const Value* v = util::parameterValue(params, W("PutTextInProperty"))) propertyName_ = v->getString();
    beginningText_.clear();
    if (const Value* v = util::parameterValue(params, W("BeginningText"))) beginningText_ = v->getString();
    endingText_.clear();
    if (const Value* v = util::parameterValue(params, W("EndingText"))) endingText_ = v->getString();
    // A length of zero stands for a text not given; onProcess tests the lengths to tell which ends
    // of a block are in use.
    beginningLength_ = static_cast<unsigned>(beginningText_.size());
    endingLength_ = static_cast<unsigned>(endingText_.size());

    if (const Value* v = util::parameterValue(params, W("DelimitUsing")))
      delimitMode_ = kex::parseDelimitMode(v->getString());
    if (const Value* v = util::parameterValue(params, W("Conversion"))) {
      WString conversion = v->getString();
      if (conversion.equalsAscii("None", true)) {
        stripHtml_ = false;
      } else if (conversion.equalsAscii("StripHTML", true)) {
        stripHtml_ = true;
      } else {
        throw BadParameterException(W("Conversion"), conversion);
      }
    }
    stripper_.reset();
    lineHeldBack_ = false;
    readTables_ = util::getBoolParam(params, W("Tables"), false);
    tables_.choose(util::getIntParam(params, W("TableNumber"), 0, 1, 0x7FFFFFFF),
                   util::getStringParam(params, W("TableMatch"), WString()));
    return state;
  });
}

bool CHTMLReader::nextLine(bool first) {
  // The held-back line was stripped when first read. It returns before the stripper is reached,
  // since a second pass would decode it again: "&amp;amp;" became "&amp;" and would now become
  // "&".
  if (lineHeldBack_) {
    lineHeldBack_ = false;
    lineText_ = heldBackLine_;
    return true;
  }
  if (!first && lineReader().AtZipEOF()) return false;
  unsigned length = 0;
  const wchar* line = lineReader().GetLine(length);
  if (!line) return false;
  std::size_t cut = 0;
  while (cut < length && line[cut] != '\n') ++cut;
  lineText_.str().assign(line, cut);
  if (stripHtml_) {
    stripper_.strip(lineText_);
    // The depth is the one the line leaves open: 1000 passes, 1001 throws.
    if (stripper_.tableDepth() > kex::HtmlLineStripper::kMaxTableDepth)
      throw Exception(u"HTML tables nested deeper than the limit of %d in '%ls' at line %lld",
                      kex::HtmlLineStripper::kMaxTableDepth, currentSourcePath().c_str(),
                      static_cast<long long>(lineReader().LinesRead()));
  }
  return true;
}

// The first line of a record restarts the sum, so nothing carries over from the record before. A
// sum equal to the limit still passes.
void CHTMLReader::addLine(iPropertyCollection* props, unsigned& linesAdded) {
  // The lines of one record are its text: together they hold no more than the maximum value size.
  recordUnits_ = linesAdded == 0 ? lineText_.size() : recordUnits_ + lineText_.size();
  if (recordUnits_ > maxValueBytes())
    throw Exception(
        u"The text of the record that reaches line %lld of '%ls' is longer than the maximum value size of "
        u"%llu characters",
        lineReader().LinesRead(), currentSourcePath().c_str(),
        static_cast<unsigned long long>(maxValueBytes()));
  ++linesAdded;
  util::appendOrDefine(props, propertyName_, lineText_);
}

ComponentState CHTMLReader::onProcess(iContext* ctx, iDataRecord* record) {
  return wrap(KVR_FunctionNameOnProcess, [&] {
    iPropertyCollection* props = record->getProperties();
    ComponentState state = CFileDataReader::onProcess(ctx, record);
    if (state == kStateDone || state == kStateReaderStop) return state;
    if (readTables_) return processTableRow(record, state);

    bool haveLine = nextLine(true);
    if (!haveLine) {
      if (recordLimit() != -1) --recordCounter();
      record->setOutcome(0);
      return state;
    }
    unsigned linesAdded = 0;
    bool inBlock = true;
    // Delimiting by text starts inside a block only when an ending text stands alone. With a
    // beginning text, lines are skipped until one starts with it.
    if (delimitMode_ == kex::kDelimitText) inBlock = endingLength_ > 0 && beginningLength_ == 0;
    bool done = false;
    while (!done && haveLine) {
      const wchar* line = lineText_.c_str();
      switch (delimitMode_) {
        case kex::kEndOfFile:
          addLine(props, linesAdded);
          break;
        case kex::kEndOfParagraph:
          addLine(props, linesAdded);
          // The empty line is added before it ends the record. The test sees the stripped line, so
          // a line of nothing but tags outside a table also ends a paragraph.
          done = lineText_.empty();
          break;
        case kex::kEndOfLine:
          addLine(props, linesAdded);
          done = true;
          break;
        default:
          if (inBlock && endingLength_ > 0) {
            addLine(props, linesAdded);
            if (kex::lineStartsWith(line, endingText_, endingLength_)) {
              done = true;
              inBlock = false;
            }
          } else if (inBlock) {
            if (beginningLength_ > 0 && kex::lineStartsWith(line, beginningText_, beginningLength_)) {
              // Without an ending text, the next beginning line closes the block but belongs to
              // the following record. For beginning text "A" and lines A1, x, A2, the first record
              // gets A1 and x; the next call gets A2 back first and opens its block with it.
              heldBackLine_ = lineText_;
              lineHeldBack_ = true;
              done = true;
              inBlock = false;
            } else {
              addLine(props, linesAdded);
            }
          } else if (beginningLength_ > 0 && kex::lineStartsWith(line, beginningText_, beginningLength_)) {
            // The opening line is not tested against the ending text, so it does not close the
            // block even when it starts with both.
            inBlock = true;
            addLine(props, linesAdded);
          }
          break;
      }
      if (!done) haveLine = nextLine(false);
    }
    if (linesAdded == 0) {
      // Outcome 2 means lines were read but none was kept; outcome 0 above means there was no line
      // at all.
      record->setOutcome(2);
      return state;
    }
    PostProcess(record);
    record->setOutcome(1);
    return state;
  });
}

void CHTMLReader::onFinalize(iContext* ctx) {
  wrap(KVR_FunctionNameOnFinalize, [&] {
    (void)ctx;
    CloseSource();
  });
}

bool CHTMLReader::SourceAtEOF() {
  return !lineHeldBack_ && !tables_.pending() && CFileDataReader::SourceAtEOF();
}

void CHTMLReader::loadTables() {
  // The document is the rest of the source, or of the current zip member.
  WString text;
  unsigned length = 0;
  while (const wchar* line = lineReader().GetLine(length)) {
    if (text.size() + length > maxValueBytes())
      throw Exception(
          u"'%ls' is longer than the maximum value size of %llu characters, the most the Tables "
          u"form reads as one document",
          currentSourcePath().c_str(), static_cast<unsigned long long>(maxValueBytes()));
    text.append(line, length);
    // Checked after the append, so the last line of a zip member still belongs to its document.
    if (lineReader().AtZipEOF()) break;
  }
  tables_.load(toUtf8(text), currentSourcePath());
}

ComponentState CHTMLReader::processTableRow(iDataRecord* record, ComponentState state) {
  if (!tables_.pending()) loadTables();
  if (!tables_.pending()) {
    if (recordLimit() != -1) --recordCounter();
    record->setOutcome(0);
    return state;
  }
  tables_.fill(record->getProperties());
  PostProcess(record);
  record->setOutcome(1);
  return state;
}
