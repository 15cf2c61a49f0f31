/*
 * Collects what the sheets depend on from the smaller XML parts of an .xlsx package:
 * relationships, the sheet list, shared strings and cell styles. Each parser reacts to element
 * events and fills its own members, which are complete once its part has been parsed. Shared
 * strings and date styles are looked up by position, so their order and count must match the part.
 */
#include "xlsx_part_parsers.h"

#include <cstdlib>
#include <string_view>

#include "number_format_rules.h"

namespace quorl::sheets {

namespace {

std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void XlsxRelationshipsParser::onStart(std::string_view localName, Attributes attributes) {
  if (localName != "Relationship") return;
  const char* id = attribute(attributes, "Id");
  // Without an id nothing could refer to the relationship, so it is dropped; a missing type or
  // target is only left empty.
  if (id == nullptr) return;
  XlsxRelationship relationship;
  relationship.type = orEmpty(attribute(attributes, "Type"));
  relationship.target = orEmpty(attribute(attributes, "Target"));
  relationship.external = orEmpty(attribute(attributes, "TargetMode")) == "External";
  relationships.emplace_back(id, std::move(relationship));
}

void XlsxWorkbookParser::onStart(std::string_view localName, Attributes attributes) {
  if (localName == "sheet") {
    XlsxSheetEntry entry;
    entry.name = orEmpty(attribute(attributes, "name"));
    entry.relationshipId = orEmpty(attribute(attributes, "id", true));
    sheets.push_back(std::move(entry));
  } else if (localName == "workbookPr") {
    // Extension elements of the same name may follow without the attribute; they change nothing.
    if (const char* value = attribute(attributes, "date1904")) {
      date1904 = std::string_view(value) == "1" || std::string_view(value) == "true";
    }
  }
}

// Text counts only in a <t> within an item and outside <rPh>. Several runs append to the same
// buffer, so "ab" and "cd" become "abcd".
void XlsxSharedStringsParser::onStart(std::string_view localName, Attributes) {
  if (localName == "si") {
    inItem_ = true;
    current_.clear();
  } else if (localName == "rPh") {
    ++phoneticDepth_;
  } else if (localName == "t" && inItem_ && phoneticDepth_ == 0) {
    inText_ = true;
  }
}

void XlsxSharedStringsParser::onEnd(std::string_view localName) {
  if (localName == "si") {
    // An item without text is stored as well, since dropping it would shift the index of every
    // later string.
    strings.push_back(std::move(current_));
    current_.clear();
    inItem_ = false;
  } else if (localName == "rPh") {
    --phoneticDepth_;
  } else if (localName == "t") {
    inText_ = false;
  }
}

void XlsxSharedStringsParser::onText(std::string_view text) {
  if (inText_) current_.append(text);
}

void XlsxStylesParser::onStart(std::string_view localName, Attributes attributes) {
  if (localName == "numFmt") {
    const char* id = attribute(attributes, "numFmtId");
    if (id != nullptr)
      customFormats_[static_cast<unsigned>(std::strtoul(id, nullptr, 10))] =
          orEmpty(attribute(attributes, "formatCode"));
  } else if (localName == "cellXfs") {
    // <xf> elements also occur in cellStyleXfs, which cells do not index, so only those inside
    // cellXfs are recorded.
    inCellXfs_ = true;
  } else if (localName == "xf" && inCellXfs_) {
    const char* id = attribute(attributes, "numFmtId");
    // A missing format id counts as 0, the General format, which is no date.
    cellFormatIds_.push_back(id != nullptr ? static_cast<unsigned>(std::strtoul(id, nullptr, 10)) : 0);
  }
}

void XlsxStylesParser::onEnd(std::string_view localName) {
  if (localName == "cellXfs") inCellXfs_ = false;
}

// Formats are resolved here, not while parsing, so the order of the elements does not matter. A
// custom code takes precedence over the built-in meaning of its id: 14 alone is a date, but 14
// redefined as "0.00" is not.
std::vector<bool> XlsxStylesParser::dateStyles() const {
  std::vector<bool> result;
  result.reserve(cellFormatIds_.size());
  for (unsigned id : cellFormatIds_) {
    const auto custom = customFormats_.find(id);
    result.push_back(custom != customFormats_.end() ? isXlsxDateFormatCode(custom->second)
                                                    : isXlsxBuiltinDateFormat(id));
  }
  return result;
}

}  // namespace quorl::sheets
