#pragma once
// CXMLReader: XML into data records through the host XML library. File mode feeds the sources'
// bytes in 4096-byte chunks and emits one record per object completed ("XML Repeat Tag");
// calculate mode parses the XML held by one property of each incoming record ("CalculateMode",
// "FromProperty"); hierarchy mode ("Preserve Hierarchy") hands every call to the host's data
// model reader.

#include <cstdint>

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"
#include "quorl/xml_reader_functions.h"
#include "quorl/xml_writer_functions.h"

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

 private:
  static constexpr std::size_t kChunkSize = 4096;

  quorl::ComponentState processCalculate(quorl::iDataRecord* record);
  quorl::ComponentState processFile(quorl::iContext* ctx, quorl::iDataRecord* record);
  /// The next bytes of the current source; null with count 0 at its end. The first read of a
  /// source is tried even when the stream already reports its end.
  unsigned char* ReadString(unsigned char* buffer, std::size_t size, std::size_t& count, bool firstRead);
  void AddObjectToDataRecord(quorl::iDataRecord* record, quorl::CountedObject* object,
                             quorl::iPropertyCollection* extraProperties);
  void forgetParsing();

  bool calculateMode_ = false;
  bool firstRead_ = true;
  quorl::WString sourcePropertyName_;
  quorl::WString repeatTag_;
  quorl::Array<std::int32_t> integerScratch_;
  quorl::Array<unsigned char> byteBuffer_;
  quorl::Array<quorl::Ptr<quorl::CountedObject>> parsedObjects_;
  std::size_t nextObject_ = 0;
  quorl::Ptr<quorl::iComponent> delegate_;
};
