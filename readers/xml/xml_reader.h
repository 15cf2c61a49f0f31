#pragma once
// CXMLReader: XML into data records through the host XML library. File mode feeds the sources'
// bytes in 4096-byte chunks and emits one record per object completed ("XML Repeat Tag");
// calculate mode parses the XML held by one property of each incoming record ("CalculateMode",
// "FromProperty"); hierarchy mode ("Preserve Hierarchy") hands every call to the host's data
// model reader.

#include <cstdint>
#include <exception>
#include <memory>

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"
#include "quorl/xml_reader_functions.h"
#include "quorl/xml_writer_functions.h"
#include "readers/xml/xml_record_read_ahead.h"

class CXMLReader final
    : public kex::Component<CXMLReader, kex::Identity<quorl::CFileDataReader>, quorl::CFileDataReader,
                            quorl::CXMLReaderFunctions, quorl::CXMLWriterFunctions> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.XMLReader.1", u"XMLReader", "CXMLReader",
                                                u"Can't call CXMLReader(const CXMLReader&)"};
  CXMLReader();
  CXMLReader(const CXMLReader&) : CXMLReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcessCatch(quorl::iContext* ctx, quorl::Exception& e, quorl::iDataRecord* record,
                                       bool flag) override;
  /// With records read ahead: where those being handed out start.
  long long SourceGetPosition() override;

  /// Files at least this large are read on worker threads when the document allows it.
  static constexpr std::uint64_t kSmallestParallelFile = std::uint64_t{8} << 20;
  /// For tests: the chunk and look-ahead sizes of the parallel reading (0: the defaults) and the
  /// smallest file it takes.
  void tuneReadAheadForTests(std::size_t chunkBytes, std::size_t lookAhead, std::uint64_t smallestFile) {
    tuning_ = {chunkBytes, lookAhead};
    smallestParallelFile_ = smallestFile;
  }
  /// How many sources were read on worker threads (at least in part) since initialization.
  std::size_t readAheadsStarted() const noexcept { return readAheadsStarted_; }

 private:
  static constexpr std::size_t kChunkSize = 4096;

  quorl::ComponentState processCalculate(quorl::iDataRecord* record);
  quorl::ComponentState processFile(quorl::iContext* ctx, quorl::iDataRecord* record);
  /// The next bytes of the current source; null with count 0 at its end. The first read of a
  /// source is tried even when the stream already reports its end.
  unsigned char* ReadString(unsigned char* buffer, std::size_t size, std::size_t& count, bool firstRead);
  void AddObjectToDataRecord(quorl::iDataRecord* record, quorl::CountedObject* object,
                             quorl::iPropertyCollection* extraProperties);
  /// Sets a node made by the read-ahead (the object's copy as AddObjectToDataRecord makes it).
  void setMadeNode(quorl::iDataRecord* record, quorl::CountedObject* node,
                   quorl::iPropertyCollection* extraProperties);
  void forgetParsing();
  /// Starts reading the source just opened on worker threads, when it is a large plain file
  /// whose records can be split; else the serial path reads it.
  void startReadAhead(quorl::iContext* ctx);
  /// At the end of a document read with a repeat tag that no element of it has: a warning naming
  /// the tag and the document's element names nearest to it.
  void warnOfMissingRepeatTag();
  /// The next object from the read-ahead into parsedObjects_; at its end either the source is
  /// done (true) or the serial path carries on where it stopped (false).
  bool takeFromReadAhead();

  bool calculateMode_ = false;
  bool firstRead_ = true;
  quorl::WString sourcePropertyName_;
  quorl::WString repeatTag_;
  quorl::Array<std::int32_t> integerScratch_;
  quorl::Array<unsigned char> byteBuffer_;
  quorl::Array<quorl::Ptr<quorl::CountedObject>> parsedObjects_;
  std::size_t nextObject_ = 0;
  quorl::Ptr<quorl::iComponent> delegate_;
  int workers_ = 0;
  kex::XmlRecordReadAhead::Tuning tuning_;
  std::uint64_t smallestParallelFile_ = kSmallestParallelFile;
  quorl::XMLRecordSplit split_;
  std::unique_ptr<kex::XmlRecordReadAhead> readAhead_;
  std::size_t readAheadsStarted_ = 0;
  bool nodesMade_ = false;           // parsedObjects_ holds a node made by the read-ahead
  std::exception_ptr pendingFault_;  // raised once the objects completed before it are out
};
