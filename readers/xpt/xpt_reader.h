#pragma once
// CXPTReader: reads SAS transport files (version 5, and the layout of versions 8 and 9) and emits one record
// per observation, with one property per variable, or one record per variable describing it ("What to Read").

#include <memory>

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"
#include "quorl/record_ranges.h"
#include "quorl/schema.h"
#include "readers/xpt/xpt_observation_read_ahead.h"
#include "readers/xpt/xpt_property_writer.h"
#include "readers/xpt/xpt_what_to_read.h"
#include "xpt_file_reader.h"

class CXPTReader final
    : public kex::Component<CXPTReader,
                            kex::Identity<quorl::CFileDataReader, quorl::iSchemaSource, quorl::iRecordRanges>,
                            quorl::CFileDataReader, quorl::iSchemaSource, quorl::iRecordRanges> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.XPTReader.1", u"XPTReader", "CXPTReader",
                                                u"Can't call CXPTReader(const CXPTReader&)"};
  CXPTReader();
  CXPTReader(const CXPTReader&) : CXPTReader() { refuseCopy(); }
  ~CXPTReader() override;

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;

  /// Opens the source and starts reading it as a transport file of its own, headers first.
  bool OpenSource(const quorl::WString& path) override;
  /// The current source is used up once its last member has been read; the bytes the decoding
  /// layer has taken from the file but not yet decoded keep it open.
  bool SourceAtEOF() override;
  /// Stops any read-ahead of the source's observations before the source is closed.
  void CloseSource() override;

  /// One table per member of every source (and zip member): the member's name, label and dates,
  /// its writer, and each variable's name, type, length, label, format and informat. Reads the
  /// headers only; the source is used up afterwards.
  bool describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) override;
  // Reading the observations of a plain file's one member in byte ranges (quorl::iRecordRanges),
  // each range on the caller's thread.
  bool recordExtent(std::uint64_t& begin, std::uint64_t& end, quorl::WString& why) override;
  quorl::RecordSpanScan scanRecordSpan(std::uint64_t from, std::uint64_t to) override;
  void setRecordRange(std::uint64_t begin, std::uint64_t end) override;

 private:
  /// The first member's observations are about to be read: notes where they lie and, with a
  /// record range set, moves to its start.
  void reachObservations();
  /// Starts a transport file on the source file's current stream (the file, or a zip member).
  void startTransportFile();
  /// The library header and the first member's headers; produces no record.
  void readHeaders();
  /// Moves on to the next member's headers; false when the file holds no further member.
  bool nextMember();
  bool nextObservationRecord(quorl::iPropertyCollection& props);
  /// Adds the member just read to schema_.
  void describeMember();
  /// Tells the warnings the decoding layer found in the headers read so far (failures when strict).
  void reportWarnings();
  /// Starts decoding the current member's observations on worker threads when that pays: a plain
  /// file, threads granted, enough observations left.
  void startReadAhead();
  /// The read-ahead has stopped: the serial path carries on where it did.
  void finishReadAhead();
  bool nextVariableRecord(quorl::iPropertyCollection& props);
  /// The call made no record: outcome 0, and the record counter stepped back.
  void noRecord(quorl::iDataRecord& record);
  /// The base has moved the source file on to another zip member than the one being read.
  bool zipMemberChanged();
  /// Another source, or another zip member of this one, is still to be read.
  bool moreSourcesFollow();

  kex::XptWhatToRead whatToRead_;
  std::unique_ptr<xpt::XptFileReader> file_;
  long long fileZipMember_ = -1;  // the zip member file_ reads, -1 outside archives
  bool headersRead_ = false;
  bool haveMember_ = false;
  bool sourceDone_ = false;
  std::size_t variablePosition_ = 0;
  int workers_ = 0;          // worker threads beside the caller's for decoding observations
  bool strict_ = false;      // the host's warnings are failures
  bool describing_ = false;  // describeSchema walks the members: each goes to schema_
  std::vector<quorl::SchemaTable> schema_;
  kex::XptPropertyWriter writer_;
  std::unique_ptr<kex::XptObservationReadAhead> readAhead_;
  // Where the first member's observations lie, their length, and why the file cannot be read in
  // ranges (empty: it can); the range set, if any.
  std::uint64_t observationsBegin_ = 0, observationsEnd_ = 0;
  std::size_t observationLength_ = 0;
  quorl::WString unsplittable_ = quorl::WString(u"its headers were not read yet");
  bool rangeSet_ = false;
  std::uint64_t rangeBegin_ = 0, rangeEnd_ = 0;
};
