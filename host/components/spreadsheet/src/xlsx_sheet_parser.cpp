/*
 * Turns the XML events of one worksheet into positioned cell texts in a grid. A <c> start tag
 * fixes the cell's position, type and style and clears the buffers, text events fill them, and the
 * matching end tag converts the result and stores it. Element depth tells a cell's own children
 * from deeper elements. The shared strings and date styles must be loaded beforehand, as cells
 * refer to them by index.
 */
#include "xlsx_sheet_parser.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "cell_text.h"
#include "xlsx_text.h"

namespace quorl::sheets {

namespace {

// Splits a cell reference such as "AB12" into its 1-based column and row; false when malformed.
bool parseReference(const char* reference, std::size_t& column, std::size_t& row) {
  // Letters are base-26 digits from A=1 to Z=26: "AB12" gives 1 * 26 + 2 = column 28, row 12.
  // Checking the sheet limits inside the loops also keeps long input from overflowing. Lower case
  // and '$' are rejected.
  std::size_t pos = 0;
  column = 0;
  while (reference[pos] >= 'A' && reference[pos] <= 'Z') {
    column = column * 26 + static_cast<std::size_t>(reference[pos++] - 'A' + 1);
    if (column > 16384) return false;
  }
  if (column == 0 || reference[pos] == '\0') return false;
  row = 0;
  while (reference[pos] >= '0' && reference[pos] <= '9') {
    row = row * 10 + static_cast<std::size_t>(reference[pos++] - '0');
    if (row > 1048576) return false;
  }
  return reference[pos] == '\0' && row > 0;
}

// "2021-01-01T10:10:10.5" as "2021-01-01 10:10:10.500000"; a date alone stays a date.
std::string isoDateText(std::string text) {
  const std::size_t t = text.find('T');
  if (t != std::string::npos) text[t] = ' ';
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string fraction = text.substr(dot + 1, end - dot - 1);
    // Pads or cuts the fraction to six digits: "5" becomes "500000". An all-zero fraction is
    // dropped with its dot, and whatever follows the digits is kept.
    fraction.resize(6, '0');
    text = text.substr(0, dot) + (fraction == "000000" ? "" : "." + fraction) + text.substr(end);
  }
  return text;
}

}  // namespace

// Both tables are held by reference and must outlive the parser.
XlsxSheetParser::XlsxSheetParser(const std::vector<std::string>& sharedStrings,
                                 const std::vector<bool>& dateStyles, bool date1904)
    : sharedStrings_(sharedStrings), dateStyles_(dateStyles), date1904_(date1904) {}

void XlsxSheetParser::onStart(std::string_view localName, Attributes attributes) {
  ++depth_;
  if (cellDepth_ < 0) {
    if (localName == "row") {
      const char* r = attribute(attributes, "r");
      const long number = r != nullptr ? std::strtol(r, nullptr, 10) : 0;
      // A row without a usable number follows the previous one.
      row_ = number > 0 ? static_cast<std::size_t>(number) : row_ + 1;
      column_ = 0;
    } else if (localName == "c") {
      cellDepth_ = depth_;
      std::size_t column = 0, row = 0;
      const char* r = attribute(attributes, "r");
      // The position changes only when the whole reference parses; otherwise the cell goes to the
      // right of the previous one, in row 1 if no row has begun.
      if (r != nullptr && parseReference(r, column, row)) {
        column_ = column;
        row_ = row;
      } else {
        ++column_;
        if (row_ == 0) row_ = 1;
      }
      const char* t = attribute(attributes, "t");
      type_ = t != nullptr ? t : "n";
      const char* s = attribute(attributes, "s");
      style_ = s != nullptr ? std::strtoul(s, nullptr, 10) : 0;
      hasValue_ = hasInline_ = false;
      value_.clear();
      inline_.clear();
    }
    return;
  }
  // Only a direct child of the cell holds its value; the same name deeper down is ignored.
  if (localName == "v" && depth_ == cellDepth_ + 1) {
    inValue_ = true;
    hasValue_ = true;
  } else if (localName == "is" && depth_ == cellDepth_ + 1) {
    inInline_ = true;
    hasInline_ = true;
  } else if (inInline_ && localName == "rPh") {
    ++phoneticDepth_;
  } else if (inInline_ && localName == "t" && phoneticDepth_ == 0) {
    inInlineText_ = true;
  }
}

void XlsxSheetParser::onEnd(std::string_view localName) {
  if (cellDepth_ >= 0) {
    // The depth is lowered at the end of this method, so here it still equals the value stored at
    // the cell's start tag.
    if (depth_ == cellDepth_) {
      finishCell();
      cellDepth_ = -1;
    } else if (localName == "v") {
      inValue_ = false;
    } else if (localName == "is") {
      inInline_ = false;
    } else if (localName == "rPh") {
      --phoneticDepth_;
    } else if (localName == "t") {
      inInlineText_ = false;
    }
  }
  --depth_;
}

// Appending joins text that arrives in pieces, as well as the runs of an inline string.
void XlsxSheetParser::onText(std::string_view text) {
  if (inValue_) {
    value_.append(text);
  } else if (inInlineText_) {
    inline_.append(text);
  }
}

std::string XlsxSheetParser::numberText(const std::string& raw) const {
  // A style index beyond the table means the cell is not a date.
  const bool isDate = style_ < dateStyles_.size() && dateStyles_[style_];
  if (!isDate) {
    // Integers are tried first, so that they do not pass through a double.
    if (auto integer = formatIntegerLiteral(raw)) return *integer;
  }
  errno = 0;
  char* end = nullptr;
  const double number = std::strtod(raw.c_str(), &end);
  // Text that does not start with a number is kept as it is.
  if (end == raw.c_str()) return raw;
  if (isDate) return formatDateSerial(number, date1904_).value_or(std::string());
  return formatNumber(number);
}

// Both positions are at least 1 by now, since the cell's start tag set them, so the subtraction
// cannot wrap.
void XlsxSheetParser::finishCell() {
  const std::size_t row = row_ - 1;
  const std::size_t column = column_ - 1;
  if (type_ == "inlineStr") {
    if (hasInline_) {
      std::string text = decodeXlsxEscapes(inline_);
      // An empty string does not extend the sheet, unlike the error, boolean, date and number
      // cells below.
      const bool counts = !text.empty();
      grid_.set(row, column, std::move(text), counts);
    }
    return;
  }
  // A cell that has only a style ends here and leaves no trace in the grid.
  if (!hasValue_ || value_.empty()) return;
  if (type_ == "s") {
    char* end = nullptr;
    const unsigned long index = std::strtoul(value_.c_str(), &end, 10);
    // Valid indexes end one below the table size: with 3 strings, index 3 throws.
    if (end == value_.c_str() || index >= sharedStrings_.size()) {
      throw std::runtime_error("cell refers to shared string " + value_ + ", but the table holds " +
                               std::to_string(sharedStrings_.size()));
    }
    std::string text = sharedStrings_[index];
    const bool counts = !text.empty();
    grid_.set(row, column, std::move(text), counts);
  } else if (type_ == "str") {
    std::string text = decodeXlsxEscapes(value_);
    const bool counts = !text.empty();
    grid_.set(row, column, std::move(text), counts);
  } else if (type_ == "b") {
    grid_.set(row, column, std::strtol(value_.c_str(), nullptr, 10) != 0 ? "True" : "False", true);
  } else if (type_ == "e") {
    // The error code is not kept as text, but the cell still counts towards the extent.
    grid_.set(row, column, std::string(), true);
  } else if (type_ == "d") {
    grid_.set(row, column, isoDateText(value_), true);
  } else {
    // Takes "n", the default when the type is absent, and any type not named above.
    grid_.set(row, column, numberText(value_), true);
  }
}

}  // namespace quorl::sheets
