#pragma once
// CMultipleSourceReader: placeholder until its reading is built; every handler fails saying so.

#include "frame/pending/file_reader.h"

class CMultipleSourceReader
    : public kex::Component<CMultipleSourceReader, kex::Identity<quorl::ComponentObject>, CFileReader> {
  // Derives from the file reader, but answers neither its tag nor its index interface.
 public:
  static constexpr kex::ComponentValues kValues{
      "Korvath.MultipleSourceReader.1", u"CMultipleSourceReader", "CMultipleSourceReader",
      u"Cannot call 'CMultipleSourceReader(const CMultipleSourceReader&)'"};
  CMultipleSourceReader() = default;
  CMultipleSourceReader(const CMultipleSourceReader&) : CMultipleSourceReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
