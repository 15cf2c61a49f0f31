#pragma once

#include <map>
#include <string>
#include <vector>

#include "xml_stream_parser.h"

namespace quorl::sheets {

struct XlsxRelationship {
  std::string type;    // full relationship type URI
  std::string target;  // as written in the part
  bool external = false;
};

// A relationships part (*.rels): relationships by id, in document order.
class XlsxRelationshipsParser : public XmlStreamParser {
 public:
  std::vector<std::pair<std::string, XlsxRelationship>> relationships;

 protected:
  void onStart(std::string_view localName, Attributes attributes) override;
  void onEnd(std::string_view) override {}
};

struct XlsxSheetEntry {
  std::string name;
  std::string relationshipId;
};

// workbook.xml: the sheet list in workbook order and the date system.
class XlsxWorkbookParser : public XmlStreamParser {
 public:
  std::vector<XlsxSheetEntry> sheets;
  bool date1904 = false;

 protected:
  void onStart(std::string_view localName, Attributes attributes) override;
  void onEnd(std::string_view) override {}
};

// sharedStrings.xml: each item's text (plain or rich-text runs; phonetic hints left out).
class XlsxSharedStringsParser : public XmlStreamParser {
 public:
  std::vector<std::string> strings;

 protected:
  void onStart(std::string_view localName, Attributes attributes) override;
  void onEnd(std::string_view localName) override;
  void onText(std::string_view text) override;

 private:
  bool inItem_ = false;
  int phoneticDepth_ = 0;
  bool inText_ = false;
  std::string current_;
};

// styles.xml: for each cell format (cellXfs entry), whether its number format shows a date.
class XlsxStylesParser : public XmlStreamParser {
 public:
  std::vector<bool> dateStyles() const;

 protected:
  void onStart(std::string_view localName, Attributes attributes) override;
  void onEnd(std::string_view localName) override;

 private:
  std::map<unsigned, std::string> customFormats_;
  std::vector<unsigned> cellFormatIds_;
  bool inCellXfs_ = false;
};

}  // namespace quorl::sheets
