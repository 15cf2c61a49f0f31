#pragma once
// CTextReader: turns plain text sources into records holding a whole file, a paragraph, a line or
// a block of lines between a beginning and an ending text; in binary mode, a source's bytes.

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"

class CTextReader final
    : public kex::Component<CTextReader, kex::Identity<quorl::CFileDataReader>, quorl::CFileDataReader> {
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

 private:
  quorl::ComponentState processBinary(quorl::iPropertyCollection* props, quorl::iDataRecord* record);
  quorl::ComponentState processText(quorl::iPropertyCollection* props, quorl::iDataRecord* record,
                                    quorl::ComponentState state);
  /// The held-back line when one is pending, else the line reader's next line. Within a record
  /// (first false) the end of a zip member ends the lines, so no record spans two members.
  const quorl::wchar* nextLine(bool first, unsigned& length);
  void appendLine(const quorl::wchar* line, std::size_t length);
  unsigned flushHeldLines();
  /// Fails naming the source (and the line reached, when above 0) and the maximum value size.
  [[noreturn]] void valueTooLarge(const char16_t* unit, long long line) const;

  quorl::WString propertyName_;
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
};
