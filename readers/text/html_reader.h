#pragma once
// CHTMLReader: reads text sources line by line, optionally strips HTML markup (table cells
// become comma-separated text) and groups the lines into records as the text reader does, each
// line a separate value of one property. With "Tables" it reads each source's tables instead,
// one record per table row.

#include "kex/component_base.h"
#include "quorl/file_data_reader.h"
#include "readers/text/html_line_stripper.h"
#include "readers/text/html_table_records.h"

class CHTMLReader final
    : public kex::Component<CHTMLReader, kex::Identity<quorl::CFileDataReader>, quorl::CFileDataReader> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.HTMLReader.1", u"HTMLReader", "CHTMLReader",
                                                u"Can't call CHTMLReader(const CHTMLReader&)"};
  CHTMLReader() : Component(true) {}
  CHTMLReader(const CHTMLReader&) : CHTMLReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  /// A line held back for the next record is still to be read.
  bool SourceAtEOF() override;

 private:
  /// Puts the next line (without its line feed, stripped when asked) into the line text; false
  /// at the end of the source. Within a record (first false) the end of a zip member ends the
  /// lines, so no record spans two members.
  bool nextLine(bool first);
  void addLine(quorl::iPropertyCollection* props, unsigned& linesAdded);
  /// Tables mode: the next table row as a record, reading the rest of the source (or zip member)
  /// as one document when the rows read so far are used up.
  quorl::ComponentState processTableRow(quorl::iDataRecord* record, quorl::ComponentState state);
  void loadTables();

  quorl::WString propertyName_;
  quorl::WString lineText_;
  quorl::WString beginningText_;
  unsigned beginningLength_ = 0;
  quorl::WString endingText_;
  unsigned endingLength_ = 0;
  int delimitMode_ = 2;  // EndOfLine until "DelimitUsing" says otherwise
  quorl::WString heldBackLine_;
  bool lineHeldBack_ = false;
  bool stripHtml_ = false;
  kex::HtmlLineStripper stripper_;
  std::size_t recordUnits_ = 0;  // the characters of the lines of the record being made
  bool readTables_ = false;
  kex::HtmlTableRecords tables_;
};
