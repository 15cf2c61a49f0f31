#pragma once
// CMultipleSourceReader: the file reader under its own identifier, for reading several files.
// It derives from the file reader but answers neither its tag nor its index interface.

#include "readers/file/file_reader.h"

class CMultipleSourceReader
    : public kex::Component<CMultipleSourceReader, kex::Identity<quorl::ComponentObject>, CFileReader> {
 public:
  static constexpr kex::ComponentValues kValues{
      "Korvath.MultipleSourceReader.1", u"CMultipleSourceReader", "CMultipleSourceReader",
      u"Cannot call 'CMultipleSourceReader(const CMultipleSourceReader&)'"};
  CMultipleSourceReader() = default;
  CMultipleSourceReader(const CMultipleSourceReader&) : CMultipleSourceReader() { refuseCopy(); }

  // Each runs the file reader's wrapped handler inside this class's own wrapping.
  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
