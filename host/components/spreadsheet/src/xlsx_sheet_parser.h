#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sheet_grid.h"
#include "xml_stream_parser.h"

namespace quorl::sheets {

// Streams one worksheet part into a grid of cell texts.
class XlsxSheetParser : public XmlStreamParser {
 public:
  XlsxSheetParser(const std::vector<std::string>& sharedStrings, const std::vector<bool>& dateStyles,
                  bool date1904);

  SheetGrid& grid() { return grid_; }

 protected:
  void onStart(std::string_view localName, Attributes attributes) override;
  void onEnd(std::string_view localName) override;
  void onText(std::string_view text) override;

 private:
  void finishCell();
  std::string numberText(const std::string& raw) const;

  const std::vector<std::string>& sharedStrings_;
  const std::vector<bool>& dateStyles_;
  bool date1904_;
  SheetGrid grid_;

  std::size_t row_ = 0;     // 1-based; 0 before the first row
  std::size_t column_ = 0;  // 1-based; 0 before the first cell of a row
  int depth_ = 0;
  int cellDepth_ = -1;  // depth of the open <c>, -1 outside cells
  bool inValue_ = false;
  bool inInline_ = false;
  int phoneticDepth_ = 0;
  bool inInlineText_ = false;
  bool hasValue_ = false;
  bool hasInline_ = false;
  std::string type_;
  std::size_t style_ = 0;
  std::string value_;
  std::string inline_;
};

}  // namespace quorl::sheets
