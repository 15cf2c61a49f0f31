#pragma once
// CDelimitedReader: the source component for delimited text. Each data line of a source (or of
// each zip member) becomes one record whose properties are named by the column names; title and
// comment lines are gathered into the global "DelimitedComments".

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kex/component_base.h"
#include "quorl/cache.h"
#include "quorl/declared_columns.h"
#include "quorl/file_data_reader.h"
#include "quorl/index_data_utils.h"
#include "quorl/record_ranges.h"
#include "quorl/schema.h"
#include "readers/delimited/body_read_ahead.h"
#include "readers/delimited/delimited_parameters.h"
#include "readers/delimited/dialect_sniffer.h"
#include "readers/delimited/line_splitter.h"
#include "readers/delimited/lookup_record.h"
#include "readers/delimited/value_storage.h"

class CDelimitedReader
    : public kex::Component<
          CDelimitedReader,
          kex::Identity<quorl::CFileDataReader, quorl::iIndexData, quorl::iIndexDataIterator,
                        quorl::iSchemaSource, quorl::iDeclaredColumns, quorl::iRecordRanges>,
          quorl::CFileDataReader, quorl::iIndexData, quorl::iIndexDataIterator, quorl::iSchemaSource,
          quorl::CIndexDataUtils, quorl::iDeclaredColumns, quorl::iRecordRanges> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.DelimitedReader.1", u"DelimitedReader",
                                                "CDelimitedReader",
                                                u"Can't call CDelimitedReader(const CDelimitedReader&)"};
  CDelimitedReader();
  CDelimitedReader(const CDelimitedReader&) : CDelimitedReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  bool OpenSource(const quorl::WString& path) override;
  void CloseSource() override;
  /// Also true while records read ahead are left.
  bool SourceAtEOF() override;
  /// With the body read ahead: how far the records handed out reach.
  long long SourceGetPosition() override;

  /// One table per source (and zip member): the column names of its header, or the numbered
  /// names of its first data line without one, all text, and the dialect in force (found by
  /// Sniff or given). Reads each source up to its first data line only (a zip member to its end,
  /// which closing it does anyway); the sources are used up afterwards (delimited_schema.cpp).
  bool describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) override;
  /// Fails on a control character in the first 100 lines of the current source or zip member.
  virtual void CheckLegalFormat();
  /// With "Delimiter" Sniff: finds the dialect, preamble and header of the current source or zip
  /// member from its first lines, before any is read (delimited_sniff.cpp).
  void SniffDialect();

  // Keyed lookup (delimited_keyed_lookup.cpp): an index from key texts to line positions of a
  // single source, or to record numbers of the record cache when there are several sources.
  void createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool, const quorl::ClassTag&, bool,
                   bool) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  int resetKey() override;
  int getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) override;
  long long getDataCountByKey(quorl::iPropertyCollection* key) override;

  /// The column names line of the source read last (false without one).
  bool getDeclaredColumns(quorl::Array<quorl::WString>& names) override;

  // Reading one plain file in byte ranges (quorl::iRecordRanges): the records begin after the
  // head (titles, column names and types, comments declared), and a range is read as the whole
  // file would be from the range's first record on, on the caller's thread (the processes that
  // read the ranges already share the cores).
  bool recordExtent(std::uint64_t& begin, std::uint64_t& end, quorl::WString& why) override;
  quorl::RecordSpanScan scanRecordSpan(std::uint64_t from, std::uint64_t to) override;
  void setRecordRange(std::uint64_t begin, std::uint64_t end) override;

  /// The column names of the current source, as read so far.
  const quorl::Array<quorl::WString>& columnNames() const noexcept { return columnNames_; }
  const quorl::Array<int>& columnTypes() const noexcept { return columnTypes_; }
  const delimited::DelimitedParameters& parameters() const noexcept { return params_; }

 protected:
  void DeclareLineType(std::size_t line, int type);
  /// Declares lines first to last (from 1) of a type, whatever their count.
  void DeclareLineTypes(std::size_t first, std::size_t last, int type);
  void DeclareColumnType(std::size_t column, int type);
  void FigureOutDelimiter(const quorl::wchar* line, std::size_t length);
  void ProcessColumnNames(const quorl::wchar* line, std::size_t length);
  void ProcessColumnTypes(const quorl::wchar* line, std::size_t length);
  /// Splits a logical line into the line values.
  void ProcessLineIntoValues(const quorl::wchar* line, std::size_t length);
  /// How lines are cut into values, from the parameters.
  delimited::SplitRules splitRules() const;
  std::size_t ProcessSingleLine(quorl::iPropertyCollection* target, const quorl::wchar* line,
                                std::size_t length);
  /// Reads lines up to and including the next data line (every line with "AllLines"); comment
  /// lines go to "DelimitedComments" of comments when given. Answers whether a data line was stored.
  bool ProcessDataLine(quorl::iPropertyCollection* comments, quorl::iPropertyCollection* target);
  void ResetForNewZipFile();
  void Cleanup();
  /// Copies every record of every source into the record cache.
  void ConvertMultipleFilesToCache(quorl::iContext* ctx);
  /// The line (single source) or cached record (several sources) at an index position.
  void getDataAtPosition(long long position, quorl::Ptr<quorl::iDataRecord>& out);

 private:
  void resetSourceShape();
  /// The column names of the header lines read so far, joined (delimited_dialect.cpp).
  void joinHeaderNames();
  /// The quote, escape and delimiter are ASCII and apart from the line ends (delimited_dialect.cpp).
  bool dialectSuitsBody() const;
  void appendComment(quorl::iPropertyCollection* comments, const quorl::wchar* line, std::size_t length);
  /// The table of the current source or zip member, from its head as read (delimited_schema.cpp).
  quorl::SchemaTable describeStream();
  /// Names the source file (and zip member) in a failure passing through.
  void addSourceContext(quorl::Exception& e);
  /// The key columns of index creation, from the key names; fails naming a key name not found.
  quorl::Array<std::uint32_t> findKeyColumns(const quorl::Array<quorl::WString>& keyNames);
  void indexSingleSource(const quorl::Array<std::uint32_t>& keyColumns);
  void indexRecordCache();

  // The body of a large plain source read ahead on worker threads (body_read_ahead.h).
  /// Starts the read-ahead when the head is read and the source suits it.
  void maybeStartBody();
  /// Stores the next record read ahead into target; false when the read-ahead is over (the line
  /// reader then goes on where it ended).
  bool takeBodyRecord(quorl::iPropertyCollection* target);
  /// Ends the read-ahead, putting the line reader where it ended.
  void endBody();
  /// Drops the read-ahead for good in this source (look-ups move the line reader about).
  void abandonBody();
  /// The head of the current source is read: notes where its records begin and, when a record
  /// range is set, moves there.
  void reachRecords();
  /// A record range is set and its records are all read.
  bool pastRecordRange();
  /// Stores lineValues_ into target as a data line.
  std::size_t storeLineValues(quorl::iPropertyCollection* target);
  /// A data line with more values than the header names columns: a warning for the first of a
  /// source, or an error when the host asks for strictness.
  template <class Value>
  void tellWideRow(const Value* values, std::size_t count);
  /// What the current stream's first bytes say it is when that is not text (a zip archive, gzip
  /// data, a workbook, XML), as a sentence naming the source and the reader for it; else empty.
  std::string foreignContentNote();
  /// Warns of such content once per source.
  void tellForeignContent();
  /// How values are stored now (the names stamp taken anew when the names changed).
  delimited::StorageRules storageRules();

  delimited::DelimitedParameters params_;
  delimited::LineTypes lineTypes_;
  delimited::LineTypes runLineTypes_;         // as the parameters declare them, before a source's sniffing
  quorl::Array<quorl::WString> headerTexts_;  // per column, the header lines' texts joined
  std::size_t namesLinesRead_ = 0;            // column names lines of the current source read
  bool verbose_ = false;                      // say what was sniffed
  bool sniffed_ = false;                      // the current source's dialect was sniffed
  bool sniffTried_ = false;                   // SniffDialect ran for the current source
  delimited::SniffedDialect sniffedDialect_;
  bool describing_ = false;       // describeSchema runs: each stream's head is read, then passed over
  bool streamDescribed_ = false;  // the current source or zip member went into the schema
  std::vector<quorl::SchemaTable>* schema_ = nullptr;  // where describeSchema gathers the tables
  quorl::Array<quorl::WString> columnNames_;
  quorl::Array<int> columnTypes_;
  quorl::Array<delimited::LineValue> lineValues_;
  quorl::Array<quorl::WString> decodedValues_;  // texts of values with sheet escapes
  delimited::LogicalLineReader logicalLines_;
  delimited::LineBuffer lineBuffer_;
  delimited::ValueStore valueStore_;
  bool delimiterSettled_ = false;
  // The column names changed since the value store last saw them.
  bool namesChanged_ = true;
  std::uint64_t namesStamp_ = 0;  // stamps columnNames_ for refilling records (see ValueStore)
  unsigned lineNumber_ = 0;
  quorl::Ptr<quorl::vcCache> recordCache_;
  bool convertedToCache_ = false;
  quorl::WString keyText_;

  std::size_t headerColumns_ = 0;  // the columns the source's header line names; 0 without one
  bool raggedTold_ = false;        // a line with more values than that was told of
  bool contentTold_ = false;       // content that is no text was told of (once per source)
  bool strict_ = false;            // the host's strictness: doubtful input is an error
  int workers_ = 0;                // worker threads beside the caller's, from the host's grant
  bool sequentialCall_ = false;    // ProcessDataLine runs for onProcess (not a look-up)
  bool bodyTried_ = false;         // the read-ahead was considered for the current source
  // Where the current source's records begin and end once its head is read, and why it cannot be
  // read in ranges (empty: it can).
  bool atRecords_ = false;
  bool hadColumnNames_ = false;
  std::uint64_t recordsBegin_ = 0, recordsEnd_ = 0;
  quorl::WString unsplittable_ = quorl::WString(u"the source's head was not read yet");
  bool rangeSet_ = false;
  std::uint64_t rangeBegin_ = 0, rangeEnd_ = 0;
  unsigned physicalLines_ = 0;  // physical lines of the current source taken so far
  std::unique_ptr<delimited::BodyReadAhead> body_;
  std::exception_ptr bodyFault_;  // a read fault met while asking whether records are left

  // Keyed lookup: the answer record, filled again in place once the caller let go of it.
  delimited::LookupRecord lookupRecord_;
};
