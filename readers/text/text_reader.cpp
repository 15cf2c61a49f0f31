/*
 * Gives one record per onProcess call: a source's bytes in binary mode, else a line, paragraph,
 * delimited block or whole file as one text property. Lines come from one of two places, the base
 * class's line reader or a LineReadAhead on worker threads; endLines moves the reader to where the
 * read-ahead stopped, so the text goes on without a gap or a repeat. The per-source flags
 * linesTried_, contentTold_ and atLines_ are set on the first record and cleared by CloseSource. A
 * byte range is applied by reachLines, before the first line is read, and is read without the
 * read-ahead.
 */
#include "readers/text/text_reader.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <typeinfo>

#include "quorl/constants.h"
#include "quorl/content_signature.h"
#include "quorl/property_refill.h"
#include "quorl/util.h"
#include "quorl/value.h"
#include "quorl/worker_threads.h"
#include "readers/text/delimit_mode.h"
#include "readers/text/line_span_scan.h"

using namespace quorl;

KEX_COMPONENT_STATICS(CTextReader)

namespace {

// A name whose extension says the file holds markup (XML and its kinds, HTML).
bool namesMarkup(const std::string& name) {
  // The last dot of the whole path counts. If it lies in a directory name, as in a.xml/notes, the
  // extension becomes xml/notes and matches nothing in the list.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  // Only A to Z are lowered, by hand, so the result does not hang on the locale.
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* known : {"xml", "cml", "xsd", "xsl", "xslt", "svg", "html", "htm", "xhtml", "rss", "atom",
                            "kml", "gpx", "plist", "rdf"})
    if (extension == known) return true;
  return false;
}

// Both the size of one read in binary mode and the room kept free before it.
constexpr std::size_t kBinaryChunk = 5000;
constexpr std::size_t kDoublingLimit = 100000000;
constexpr std::size_t kLinearGrowth = 50000000;
constexpr unsigned kDefaultReserve = 2000;
// The lines read ahead: chunk, look-ahead (more for paragraphs, which run longer than lines:
// one running past it ends the read-ahead), and the least bytes worth it.
std::size_t chunkBytes = std::size_t{512} << 10;
// These are variables, not constants, because setReadAheadTuningForTests changes them for every
// reader in the process.
std::size_t lookAhead = std::size_t{64} << 10;
std::size_t paragraphLookAhead = std::size_t{256} << 10;
std::size_t minBytes = std::size_t{8} << 20;

}  // namespace

ComponentState CTextReader::onInitialize(iContext* ctx) {
  return wrap(KVR_FunctionNameOnInitialize, [&] {
    textCapacity_ = 0;
    iPropertyCollection* params = ctx->getParameters();
    binary_ = util::getBoolParam(params, W("Binary"), false);
    setBinarySource(binary_);

    // The read-ahead goes before the base class initialises: its workers read through the
    // descriptor of the source opened before.
    lines_.reset();
    linesTried_ = false;
    linesFault_ = nullptr;
    workers_ = parallel::workersFor(ctx->getHostSettings().threads);
    ComponentState state = CFileDataReader::onInitialize(ctx);
    // On these two states the parameters below are not read and keep their earlier values.
    if (state == kStateDone || state == kStateReaderStop) return state;

    lineHeldBack_ = false;
    heldBackLine_.clear();
    propertyName_ = util::getStringParam(params, W("PutTextInProperty"), WString());
    if (propertyName_.empty()) propertyName_ = W("Text");
    // The stamp goes with propertyName_ into the refill calls, so a new one is taken whenever the
    // name is read again.
    namesStamp_ = iPropertyRefill::newNamesStamp();

    beginningText_ = util::getStringParam(params, W("BeginningText"), WString());
    endingText_ = util::getStringParam(params, W("EndingText"), WString());
    // A length of 0 means the text was not given; the block logic in processText tests the lengths
    // for that.
    beginningLength_ = static_cast<unsigned>(beginningText_.size());
    endingLength_ = static_cast<unsigned>(endingText_.size());

    delimitMode_ = kex::kEndOfLine;
    if (const Value* v = util::parameterValue(params, W("DelimitUsing")))
      delimitMode_ = kex::parseDelimitMode(v->getString());

    keepEndOfLine_ = util::getBoolParam(params, W("KeepEndOfLine"), true);
    heldLines_.clear();
    return state;
  });
}

ComponentState CTextReader::onProcess(iContext* ctx, iDataRecord* record) {
  return wrap(KVR_FunctionNameOnProcess, [&] {
    iPropertyCollection* props = record->getProperties();
    ComponentState state = CFileDataReader::onProcess(ctx, record);
    if (state == kStateDone || state == kStateReaderStop) return state;

    text_.clear();
    // textCapacity_ is left alone: text_ keeps its storage from record to record.
    textLength_ = 0;
    // The size only serves as a first guess for the buffers, so the modes that gather little do
    // not ask for it.
    if (delimitMode_ == kex::kEndOfFile || binary_) sourceSize_ = vcFile::GetFileSize(currentSourcePath());
    if (binary_) return processBinary(props, record);
    return processText(props, record, state);
  });
}

ComponentState CTextReader::processBinary(iPropertyCollection* props, iDataRecord* record) {
  vcFile& file = sourceFile();
  // A zip member's own size is a better first guess than the archive's.
  long long size = file.isZipArchive() && file.streamSize() >= 0 ? file.streamSize() : sourceSize_;
  Array<unsigned char> bytes;
  // A size beyond the limit fails at the limit: the first guess holds no more than that.
  bytes.resize(size > 0 ? static_cast<std::size_t>(std::min<long long>(size, maxValueBytes() + 1))
                        : kBinaryChunk);
  std::size_t total = 0;
  const std::size_t limit = maxValueBytes();
  while (!file.endOfData()) {
    // Tested before each read, so an oversized source is given up at most one chunk past the
    // limit; the test after the loop catches the last read.
    if (total > limit) valueTooLarge(u"bytes", 0);
    // Each read asks for a full chunk, so that much room must be there first. With 12000 bytes and
    // full reads, those at 0 and 5000 fit, the one at 10000 needs 15000 and the buffer grows to
    // 24000; the resize after the loop cuts it to 12000.
    if (total + kBinaryChunk > bytes.size()) {
      std::size_t grown = bytes.size() <= kDoublingLimit ? bytes.size() * 2 : bytes.size() + kLinearGrowth;
      bytes.resize(std::max(grown, total + kBinaryChunk));
    }
    // Read straight into the buffer: the bytes are not copied per chunk.
    total += file.read(bytes.data() + total, kBinaryChunk);
  }
  if (total > limit) valueTooLarge(u"bytes", 0);
  bytes.resize(total);

  ByteArrayValue empty;
  // An empty value is stored first and the bytes are then moved into the value the property holds,
  // so a large array is not copied.
  iProperty* stored = props->setValue(propertyName_, &empty, 0);
  auto* value = as<ByteArrayValue>(stored->getStoredValue());
  if (!value)
    throw Exception(u"Cannot store the bytes of '%ls' in property '%ls'", currentSourcePath().c_str(),
                    propertyName_.c_str());
  value->getArray() = std::move(bytes);
  record->setOutcome(1);
  return kStateMore;
}

ComponentState CTextReader::processText(iPropertyCollection* props, iDataRecord* record,
                                        ComponentState state) {
  // Lines read ahead do not pass through nextLine, the other place that looks at the content, so
  // the look is taken here before any are handed out.
  if (!contentTold_) tellForeignContent();
  unsigned length = 0;
  const wchar* line = nullptr;
  const bool byParagraph = delimitMode_ == kex::kEndOfParagraph;
  // Must come before the first line is read: reachLines takes the reader's present position as the
  // place where the lines begin.
  if (!atLines_ && (rangeSet_ || delimitMode_ == kex::kEndOfLine)) reachLines();
  if (rangeSet_ && pastRecordRange()) {
    // This turn yields no record, so with a record limit in force the counter goes down by one.
    if (recordLimit() != -1) --recordCounter();
    record->setOutcome(0);
    return state;
  }
  if ((delimitMode_ == kex::kEndOfLine || byParagraph) && !lineHeldBack_) {
    if (!linesTried_) maybeStartLines();
    if (lines_) {
      // A fault SourceAtEOF met while peeking is raised here, in the call that would have read the
      // line. The exchange empties linesFault_, so it is thrown once.
      if (linesFault_) std::rethrow_exception(std::exchange(linesFault_, nullptr));
      if (byParagraph) {
        if (lines_->ready()) return takeParagraph(props, record, state);
        // The read-ahead is over but the source may not be: the line reader now stands at the
        // resume offset and this same call goes on to gather the paragraph serially.
        endLines();
      } else {
        std::size_t n = 0;
        line = lines_->next(n);
        length = static_cast<unsigned>(n);
        // Null ends the read-ahead, not necessarily the file; the read below then fetches this
        // record's line from the line reader.
        if (!line) endLines();
      }
    }
  }
  if (!line) line = nextLine(true, length);
  if (!line) {
    if (recordLimit() != -1) --recordCounter();
    record->setOutcome(0);
    return state;
  }
  if (delimitMode_ == kex::kEndOfLine) {
    // A record of one line: its value is made from the line reader's text at once.
    std::size_t n = length;
    // Just the one line feed is dropped. An empty line becomes an empty text and still makes a
    // record.
    if (!keepEndOfLine_ && n > 0 && line[n - 1] == '\n') --n;
    storeLine(props, line, n);
    PostProcess(record);
    record->setOutcome(1);
    return state;
  }

  // Counts the lines stored in text_; 0 at the end means no record was made.
  unsigned linesCounted = 0;
  bool inBlock = true;
  if (delimitMode_ == kex::kDelimitText) {
    heldLines_.clear();
    heldUnits_ = 0;
    // With an ending text alone a block is open from the first line. With a beginning text it
    // opens at the first line that starts with it.
    inBlock = endingLength_ > 0 && beginningLength_ == 0;
  }
  bool done = false;
  bool heldThisTurn = false;
  while (!done && line) {
    bool empty = line[0] == '\n';
    bool skip = false;
    switch (delimitMode_) {
      case kex::kEndOfFile:
        break;
      case kex::kEndOfParagraph:
        // The empty line closes the paragraph and is stored with it: the lines a and b followed by
        // an empty one give a, b and a second line feed. Another empty line after that is a record
        // of its own.
        done = empty;
        break;
      case kex::kEndOfLine:
        done = true;
        break;
      default:
        // With an ending text the lines are held, not stored, until the ending line shows that
        // they form a block.
        if (inBlock && endingLength_ > 0) {
          heldUnits_ += length;
          // Held lines count along with the stored ones, so a block that never ends cannot gather
          // more than the maximum value size.
          if (textLength_ + heldUnits_ > maxValueBytes())
            valueTooLarge(u"characters", lineReader().LinesRead());
          heldLines_.add(WString(line, length));
          heldThisTurn = true;
          if (kex::lineStartsWith(line, endingText_, endingLength_)) {
            done = true;
            inBlock = false;
            linesCounted += flushHeldLines();
          }
        } else if (inBlock) {
          // Without an ending text a block runs up to the next beginning line, which opens the
          // next record. With the beginning text ID and the lines ID 1, a, ID 2, the first record
          // gets ID 1 and a, and ID 2 is held back for nextLine to return first.
          if (beginningLength_ > 0 && kex::lineStartsWith(line, beginningText_, beginningLength_)) {
            WString copy(line, length);
            heldBackLine_ = std::move(copy);
            lineHeldBack_ = true;
            done = true;
            inBlock = false;
          }
        } else if (beginningLength_ > 0 && kex::lineStartsWith(line, beginningText_, beginningLength_)) {
          // The beginning line belongs to the block: inBlock is now true, so the line is appended
          // below.
          inBlock = true;
        } else {
          // A line outside any block is passed over and goes into no record.
          skip = true;
        }
        break;
    }
    if (done && delimitMode_ == kex::kDelimitText && heldThisTurn) break;
    if (!skip) {
      if (inBlock && !heldThisTurn) {
        ++linesCounted;
        appendLine(line, length);
      }
      if (done) break;
    }
    line = nextLine(false, length);
    heldThisTurn = false;
    // The lines ended inside a block. One opened by a beginning line is kept without its ending
    // line; with an ending text alone, the lines left over are no block and are not stored.
    if (!line && delimitMode_ == kex::kDelimitText && (beginningLength_ > 0 || endingLength_ == 0) &&
        !heldLines_.empty())
      linesCounted += flushHeldLines();
  }

  // Lines were read but none was stored, for instance because no beginning line turned up. That is
  // outcome 2, while no line at all gives 0.
  if (linesCounted == 0) {
    record->setOutcome(2);
    return state;
  }
  if (!keepEndOfLine_ && delimitMode_ == kex::kEndOfLine && textLength_ > 0 &&
      text_[textLength_ - 1] == '\n') {
    --textLength_;
    text_.resize(textLength_);
  }
  if (delimitMode_ == kex::kEndOfFile) {
    StringValue empty;
    iProperty* stored = props->setValue(propertyName_, &empty, 0);
    auto* value = as<StringValue>(stored->getStoredValue());
    if (!value) throw Exception(u"Cannot store the text in property '%ls'", propertyName_.c_str());
    value->adoptString(std::move(text_));
    text_ = WString();
    // The storage has gone to the value. appendLine takes textCapacity_ for the room text_ has, so
    // 0 makes it reserve afresh.
    textCapacity_ = 0;
  } else if (delimitMode_ == kex::kEndOfLine) {
    // A line is short: the value gets a text of its own size and the accumulator keeps its storage.
    props->adoptValue(propertyName_, make<StringValue>(WString(text_.data(), textLength_)));
  } else {
    props->setString(propertyName_, text_, 0);
  }
  PostProcess(record);
  record->setOutcome(1);
  return state;
}

ComponentState CTextReader::takeParagraph(iPropertyCollection* props, iDataRecord* record,
                                          ComponentState state) {
  // Its lines were joined on a worker, and it is no longer than the maximum value size; the
  // record's text value takes it over. An emptied record's property and value from the record
  // before are used again.
  StringValue* value = nullptr;
  // An emptied record can give back the property and value it had before; a record that already
  // holds properties has the value set by name instead.
  if (props->getCount() == 0) {
    iProperty* kept = nullptr;
    appendForRefill(*props, &propertyName_, 1, &kept, namesStamp_);
    Value* v = kept->getValues().single();
    // The text is about to be changed in place, so the value is reused only when nothing else
    // holds a reference to it, and only when it is exactly a StringValue, not a derived type.
    if (v && v->refCount() == 1 && typeid(*v) == typeid(StringValue)) {
      value = static_cast<StringValue*>(v);
    } else {
      Ptr<StringValue> made = make<StringValue>();
      value = made.get();
      kept->clearValues();
      kept->adoptValue(std::move(made));
    }
  } else {
    StringValue empty;
    iProperty* stored = props->setValue(propertyName_, &empty, 0);
    value = as<StringValue>(stored->getStoredValue());
    if (!value) throw Exception(u"Cannot store the text in property '%ls'", propertyName_.c_str());
  }
  // The result is not tested: the caller has already had true from ready(), so a paragraph is
  // there.
  lines_->nextInto(value->str());
  PostProcess(record);
  record->setOutcome(1);
  return state;
}

void CTextReader::storeLine(iPropertyCollection* props, const wchar* line, std::size_t n) {
  if (props->getCount() == 0) {
    // The host's record comes back emptied: the property and text value kept from the record
    // before are refilled in place, so a line costs no new objects.
    const TextSpan text{line, n};
    appendNewTexts(*props, &propertyName_, &text, 1, namesStamp_);
    return;
  }
  props->adoptValue(propertyName_, make<StringValue>(WString(line, n)));
}

const wchar* CTextReader::nextLine(bool first, unsigned& length) {
  if (lineHeldBack_) {
    // Only the flag is cleared. The text stays in heldBackLine_, so the returned pointer holds
    // until another line is held back.
    lineHeldBack_ = false;
    length = static_cast<unsigned>(heldBackLine_.size());
    return heldBackLine_.c_str();
  }
  // The test is left out for a record's first line, so a new record may start in the next zip
  // member.
  if (!first && lineReader().AtZipEOF()) return nullptr;
  const wchar* line = lineReader().GetLine(length);
  // A compressed source has no head to look at until something was read from it, so the look is
  // tried again after each line until it succeeds.
  if (!contentTold_) tellForeignContent();
  return line;
}

void CTextReader::tellForeignContent() {
  vcFile& file = sourceFile();
  std::string head;
  if (const int fd = file.plainFileDescriptor(); fd >= 0) {
    char bytes[8];
    // pread leaves the descriptor's own position alone, so the line reader is not disturbed. A
    // failed read gives an empty head.
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    head.assign(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
  } else if (lineReader().StreamHead().empty()) {
    return;  // a compressed stream or archive member not read yet: told with its first line
  } else {
    head = lineReader().StreamHead();
  }
  contentTold_ = true;
  bool office = false;
  // A member of this name marks an Office Open XML package, such as a workbook, which by its first
  // bytes alone is just a zip archive.
  if (file.isZipArchive())
    for (long long i = 0; i < file.zipMemberCount() && !office; ++i)
      office = file.zipMemberNameAt(i) == "[Content_Types].xml";
  const ContentKind kind = contentKindOf(head);
  if (kind == ContentKind::kText && !office) return;
  // XML in a file whose name says so is text the user means to read.
  const std::string path = toUtf8(currentSourcePath());
  // Inside an archive the member's name decides whether markup is expected, not the archive's.
  const std::string named = file.isZipArchive() ? file.zipMemberName() : path;
  if (kind == ContentKind::kXml && !office && namesMarkup(named)) return;
  std::string source = "'" + path + "'";
  if (file.isZipArchive() && !office) source = "member '" + named + "' of " + source;
  std::fprintf(stderr, "warning: %s\n", foreignContentNote(source, kind, office, "plain text").c_str());
}

void CTextReader::valueTooLarge(const char16_t* unit, long long line) const {
  // The cast is needed because sourceFile() is not const; the file is only asked for its names.
  const vcFile& file = const_cast<CTextReader*>(this)->sourceFile();
  const std::string member = file.isZipArchive() ? file.zipMemberName() : std::string();
  const WString where = member.empty()
                            ? format(u"'%ls'", currentSourcePath().c_str())
                            : format(u"member '%s' of '%ls'", member.c_str(), currentSourcePath().c_str());
  if (line > 0)
    throw Exception(
        u"The text of the record that reaches line %lld of %ls is longer than the maximum value size of %llu "
        u"%ls",
        line, where.c_str(), static_cast<unsigned long long>(maxValueBytes()), unit);
  throw Exception(u"The content of %ls is longer than the maximum value size of %llu %ls", where.c_str(),
                  static_cast<unsigned long long>(maxValueBytes()), unit);
}

void CTextReader::appendLine(const wchar* line, std::size_t n) {
  // One value gathers the lines of a paragraph, a block or the whole file: it holds no more than
  // the host's maximum value size.
  if (textLength_ + n > maxValueBytes()) valueTooLarge(u"characters", lineReader().LinesRead());
  // The extra unit leaves room for a terminator. From the default reserve of 2000, a first line of
  // 4500 units needs 4501, so the capacity doubles to 4000 and then to 8000.
  if (textLength_ + n + 1 >= textCapacity_) {
    if (textCapacity_ == 0) {
      // For plain UTF-8 the size in bytes is never below the count of UTF-16 units, so it serves
      // as a reserve for the whole file. It is capped just above the maximum value size.
      const long long first = std::min<long long>(sourceSize_, static_cast<long long>(maxValueBytes()) + 1);
      textCapacity_ =
          first > 0 ? static_cast<unsigned>(std::min<long long>(first, 0x7fffffff)) : kDefaultReserve;
      text_.clear();
      textLength_ = 0;
    }
    while (textLength_ + n + 1 >= textCapacity_) textCapacity_ *= 2;
    text_.reserve(textCapacity_);
  }
  text_.append(line, n);
  textLength_ += static_cast<unsigned>(n);
}

// Moves the held lines to text_ in order and returns how many there were, for the caller's line
// count. heldUnits_ goes back to 0 with them, or the size test would count them twice.
unsigned CTextReader::flushHeldLines() {
  unsigned count = static_cast<unsigned>(heldLines_.size());
  for (const WString& held : heldLines_) appendLine(held.c_str(), held.size());
  heldLines_.clear();
  heldUnits_ = 0;
  return count;
}

void CTextReader::onFinalize(iContext* ctx) {
  wrap(KVR_FunctionNameOnFinalize, [&] {
    (void)ctx;
    // The workers read through the source's descriptor, so they must be gone before it is closed.
    lines_.reset();
    CloseSource();
  });
}

bool CTextReader::SourceAtEOF() {
  if (lineHeldBack_) return false;
  // A range can end long before the file does; the source then counts as read out once the next
  // line would begin at or past the range's end.
  if (rangeSet_ && !lines_ && pastRecordRange()) return true;
  if (lines_) {
    try {
      if (lines_->ready()) return false;
    } catch (...) {
      // Raised by the call that would read the line, after every line before it.
      linesFault_ = std::current_exception();
      // False makes the host ask for another record, and that call throws the stored fault.
      return false;
    }
    // The line reader still stands where the read-ahead began, so it must be moved before the base
    // class judges the end by it.
    endLines();
  }
  return CFileDataReader::SourceAtEOF();
}

long long CTextReader::SourceGetPosition() {
  // The line reader does not move while lines are read ahead, so its own position would lag
  // behind.
  if (lines_) return static_cast<long long>(lines_->consumedOffset());
  return CFileDataReader::SourceGetPosition();
}

void CTextReader::CloseSource() {
  // The flags cleared here make the next source be looked at afresh. A held-back line, the range
  // and the noted line extent are kept; recordExtent can still answer after the close.
  contentTold_ = false;
  atLines_ = false;
  lines_.reset();
  linesFault_ = nullptr;
  linesTried_ = false;
  CFileDataReader::CloseSource();
}

void CTextReader::setReadAheadTuningForTests(std::size_t chunk, std::size_t ahead, std::size_t least) {
  // A change affects read-aheads started from now on, as each one copies the sizes into its setup.
  chunkBytes = chunk ? chunk : std::size_t{512} << 10;
  lookAhead = ahead ? ahead : std::size_t{64} << 10;
  paragraphLookAhead = ahead ? ahead : std::size_t{256} << 10;
  minBytes = least ? least : std::size_t{8} << 20;
}

void CTextReader::maybeStartLines() {
  // Set before any test, so a source that does not qualify is not considered again for every line.
  linesTried_ = true;
  if (workers_ <= 0 || binary_ || rangeSet_) return;
  // A lone worker finding paragraphs, plus the hand-over, costs more than the caller reading them.
  if (delimitMode_ == kex::kEndOfParagraph && workers_ < 2) return;
  vcFile& file = sourceFile();
  const int fd = file.plainFileDescriptor();
  // The workers read by offset and decode UTF-8, so the source must be an uncompressed plain file
  // with no encoding given.
  if (fd < 0 || file.isZipArchive() || file.encoding() != vcFileInterface::kDetect) return;
  vcStringReader& reader = lineReader();
  if (reader.HoldsWholeSource()) return;
  const long long size = file.streamSize();
  // The read-ahead takes over at the line reader's place, which must be a line start; here no line
  // is pending, as the reader hands out whole lines.
  const long long begin = reader.GetPosition();
  const long long before = reader.LinesRead();
  if (size < 0 || begin < 0 || before < 0 || size - begin < static_cast<long long>(minBytes)) return;
  unsigned char mark[2] = {0, 0};
  // FF FE and FE FF are the byte order marks of UTF-16, which the workers do not decode. A file
  // too short for two bytes is left to the line reader as well.
  if (::pread(fd, mark, 2, 0) != 2 || (mark[0] == 0xFF && mark[1] == 0xFE) ||
      (mark[0] == 0xFE && mark[1] == 0xFF))
    return;
  kex::LineReadAhead::Setup setup;
  setup.fd = fd;
  setup.path = currentSourcePath();
  setup.begin = static_cast<std::uint64_t>(begin);
  setup.end = static_cast<std::uint64_t>(size);
  setup.maxLineBytes = reader.maxLineBytes();
  setup.keepEndOfLine = true;  // the line reader's way; the record drops it when asked
  setup.paragraphs = delimitMode_ == kex::kEndOfParagraph;
  // A longer paragraph ends the read-ahead at its start, so the serial path meets it and
  // appendLine raises the error with the line number.
  setup.maxParagraphUnits = maxValueBytes();
  setup.workers = workers_;
  setup.chunkBytes = chunkBytes;
  setup.lookAhead = setup.paragraphs ? paragraphLookAhead : lookAhead;
  try {
    lines_ = std::make_unique<kex::LineReadAhead>(std::move(setup));
    linesBefore_ = before;
  } catch (const std::bad_alloc&) {
    lines_.reset();  // no memory for it: the line reader reads on
  }
}

void CTextReader::endLines() {
  if (!lines_) return;
  // Offset and count belong to the read-ahead, so both are taken before it is destroyed. With 3
  // lines read before it and 1000 taken from it, the reader goes on counting from 1003.
  const std::uint64_t at = lines_->resumeOffset();
  const long long counted = linesBefore_ + static_cast<long long>(lines_->linesTaken());
  lines_.reset();
  lineReader().Seek(static_cast<long long>(at));
  lineReader().CountLinesFrom(counted);
}

// ---- Record ranges ---------------------------------------------------------------------------

void CTextReader::reachLines() {
  atLines_ = true;
  vcFile& file = sourceFile();
  vcStringReader& reader = lineReader();
  const long long position = reader.GetPosition();
  const long long size = file.streamSize();
  // The first reason that applies is kept. Without a range it is only noted for recordExtent; with
  // one it becomes the error below.
  unsplittable_.clear();
  if (binary_ || delimitMode_ != kex::kEndOfLine)
    unsplittable_ = u"only records of one line each can be read in ranges (DelimitUsing EndOfLine)";
  else if (file.plainFileDescriptor() < 0 || file.isZipArchive() || size < 0 || position < 0)
    unsplittable_ = u"it is not one plain file (compressed, an archive or a pipe)";
  else if (file.encoding() != vcFileInterface::kDetect)
    unsplittable_ = u"its encoding is given";
  if (unsplittable_.empty()) {
    unsigned char mark[2] = {0, 0};
    if (::pread(file.plainFileDescriptor(), mark, 2, 0) == 2 &&
        ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)))
      unsplittable_ = u"it is UTF-16 text";
  }
  linesBegin_ = position < 0 ? 0 : static_cast<std::uint64_t>(position);
  linesEnd_ = size < 0 ? linesBegin_ : static_cast<std::uint64_t>(size);
  if (!rangeSet_) return;
  if (!unsplittable_.empty())
    throw Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(),
                    unsplittable_.c_str());
  if (rangeBegin_ < linesBegin_)
    throw Exception(u"Cannot read \"%ls\" from byte %llu: its lines begin at byte %llu",
                    currentSourcePath().c_str(), static_cast<unsigned long long>(rangeBegin_),
                    static_cast<unsigned long long>(linesBegin_));
  // The reader goes straight to this byte without looking for a line start, so a range must begin
  // where a line does, as the offsets found by scanRecordSpan do.
  if (rangeBegin_ > linesBegin_) reader.Seek(static_cast<long long>(rangeBegin_));
}

bool CTextReader::pastRecordRange() {
  // Until reachLines has run, the position says nothing about the range.
  if (!atLines_) return false;
  const long long position = lineReader().GetPosition();
  // A line belongs to the range it begins in. With an end of 100, a line starting at byte 99 is
  // read whole, even past the end, and one starting at 100 is left to the next range. An unknown
  // position counts as past.
  return position < 0 || static_cast<std::uint64_t>(position) >= rangeEnd_;
}

bool CTextReader::recordExtent(std::uint64_t& begin, std::uint64_t& end, WString& why) {
  // Before the first record is asked for, this is the initial text saying that the source was not
  // opened yet, so the answer is false.
  why = unsplittable_;
  if (binary_ || delimitMode_ != kex::kEndOfLine)
    why = u"only records of one line each can be read in ranges (DelimitUsing EndOfLine)";
  begin = linesBegin_;
  end = linesEnd_;
  return why.empty();
}

quorl::RecordSpanScan CTextReader::scanRecordSpan(std::uint64_t from, std::uint64_t to) {
  quorl::RecordSpanScan scan;
  wrap(u"scanRecordSpan", [&] {
    WString why;
    std::uint64_t begin = 0, end = 0;
    if (!recordExtent(begin, end, why))
      throw Exception(u"Cannot read \"%ls\" in byte ranges: %ls", currentSourcePath().c_str(), why.c_str());
    // A source the run has read to its end without a record is closed: no record begins.
    if (!sourceFile().isOpen()) return;
    // The span may reach beyond the lines: scanLineSpan clips it to begin and end.
    scan = kex::scanLineSpan(sourceFile().plainFileDescriptor(), currentSourcePath(), begin, end, from, to);
  });
  return scan;
}

void CTextReader::setRecordRange(std::uint64_t begin, std::uint64_t end) {
  // Set the range before the source's first record: reachLines moves to its start once per source,
  // and a range set later would only have its end observed. It also stays set for the sources that
  // follow.
  rangeSet_ = true;
  rangeBegin_ = begin;
  rangeEnd_ = end;
}
