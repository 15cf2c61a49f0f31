#pragma once
// CTextReader: turns plain text sources into records holding a whole file, a paragraph, a line or
// a block of lines between a beginning and an ending text; in binary mode, a source's bytes.

#include <exception>
#include <memory>

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"
#include "quorl/record_ranges.h"
#include "readers/text/line_read_ahead.h"

class CTextReader final
    : public kex::Component<CTextReader, kex::Identity<quorl::CFileDataReader, quorl::iRecordRanges>,
                            quorl::CFileDataReader, quorl::iRecordRanges> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.TextReader.1", u"TextReader", "CTextReader",
                                                u"Can't call CTextReader(const CTextReader&)"};
  CTextReader() : Component(true) {}
  CTextReader(const CTextReader&) : CTextReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  /// A line held back for the next record is still to be read.
  bool SourceAtEOF() override;
  void CloseSource() override;
  /// With lines read ahead: how far the lines handed out reach.
  long long SourceGetPosition() override;
  // Reading one plain file by line in byte ranges (quorl::iRecordRanges), each range on the
  // caller's thread.
  bool recordExtent(std::uint64_t& begin, std::uint64_t& end, quorl::WString& why) override;
  quorl::RecordSpanScan scanRecordSpan(std::uint64_t from, std::uint64_t to) override;
  void setRecordRange(std::uint64_t begin, std::uint64_t end) override;

  /// For tests: the chunk size and look-ahead of the lines and paragraphs read ahead, and the least bytes for
  /// it (0 for each: the defaults).
  static void setReadAheadTuningForTests(std::size_t chunkBytes, std::size_t lookAhead, std::size_t minBytes);

 private:
  quorl::ComponentState processBinary(quorl::iPropertyCollection* props, quorl::iDataRecord* record);
  quorl::ComponentState processText(quorl::iPropertyCollection* props, quorl::iDataRecord* record,
                                    quorl::ComponentState state);
  /// A record of the paragraph read ahead next; one must be ready.
  quorl::ComponentState takeParagraph(quorl::iPropertyCollection* props, quorl::iDataRecord* record,
                                      quorl::ComponentState state);
  /// The held-back line when one is pending, else the line reader's next line. Within a record
  /// (first false) the end of a zip member ends the lines, so no record spans two members.
  const quorl::wchar* nextLine(bool first, unsigned& length);
  void appendLine(const quorl::wchar* line, std::size_t length);
  /// Stores one line as the record's text.
  void storeLine(quorl::iPropertyCollection* props, const quorl::wchar* line, std::size_t n);
  /// Starts reading lines (by paragraph: paragraphs) ahead on worker threads when the source suits
  /// it (by line or paragraph, a plain UTF-8 file).
  void maybeStartLines();
  /// Ends the read-ahead, putting the line reader where it ended.
  void endLines();
  unsigned flushHeldLines();
  /// Warns, once per source, when its first bytes say it is an archive, compressed data, a
  /// workbook or (under a name that does not say so) XML rather than text.
  void tellForeignContent();
  /// Fails naming the source (and the line reached, when above 0) and the maximum value size.
  [[noreturn]] void valueTooLarge(const char16_t* unit, long long line) const;

  quorl::WString propertyName_;
  std::uint64_t namesStamp_ = 0;  // for refilling the record's one property by its name
  quorl::WString beginningText_;
  unsigned beginningLength_ = 0;
  quorl::WString endingText_;
  unsigned endingLength_ = 0;
  int delimitMode_ = 2;
  quorl::WString heldBackLine_;
  quorl::WString text_;
  unsigned textCapacity_ = 0;
  unsigned textLength_ = 0;
  long long sourceSize_ = 0;
  bool lineHeldBack_ = false;
  bool binary_ = false;
  bool keepEndOfLine_ = false;
  quorl::Array<quorl::WString> heldLines_;
  std::size_t heldUnits_ = 0;  // the length of the held lines
  int workers_ = 0;
  bool linesTried_ = false;    // the read-ahead was considered for the current source
  bool contentTold_ = false;   // the current source's content was looked at
  long long linesBefore_ = 0;  // lines of the source before the read-ahead's first
  std::unique_ptr<kex::LineReadAhead> lines_;
  // Where the current source's lines begin and end once the first is asked for; why it cannot be
  // read in ranges (empty: it can); the range set, if any.
  bool atLines_ = false;
  std::uint64_t linesBegin_ = 0, linesEnd_ = 0;
  quorl::WString unsplittable_ = quorl::WString(u"the source was not opened yet");
  bool rangeSet_ = false;
  std::uint64_t rangeBegin_ = 0, rangeEnd_ = 0;
  /// Notes where the lines begin and, with a range set, moves to its start.
  void reachLines();
  bool pastRecordRange();
  std::exception_ptr linesFault_;
};
