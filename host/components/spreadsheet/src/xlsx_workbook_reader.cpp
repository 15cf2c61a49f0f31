/*
 * Turns an .xlsx package into a Workbook, with one Sheet for each entry of the workbook part apart
 * from chart sheets. The root relationships lead to the workbook part, whose own relationships
 * lead to the shared strings, the styles and the sheets. Shared strings and styles are loaded
 * before any sheet, because the sheet parser is built on them. A failure up to that point throws
 * for the whole file, while a missing or unreadable sheet part is kept as text in that sheet's
 * error and reading goes on with the next.
 */
#include "xlsx_workbook_reader.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "quorl/zip_archive.h"
#include "xlsx_part_parsers.h"
#include "xlsx_sheet_parser.h"
#include "xlsx_text.h"

namespace quorl::sheets {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keeps the trailing slash, so a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a slash gives an empty string.
std::string directoryOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target as a zip member name: relative to the source part's folder unless it
// starts with '/', with "." and ".." segments resolved.
std::string resolveTarget(const std::string& baseDirectory, const std::string& target) {
  const std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : baseDirectory + target;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // A ".." with nothing left to remove is dropped, so the result never climbs above the
      // package root: "xl/" with "../../a.xml" gives "a.xml".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
  return resolved;
}

// Holds the open archive together with its path, so that what fails in it can be reported under
// the file's name.
class XlsxPackage {
 public:
  explicit XlsxPackage(const std::string& path) : path_(path) {
    try {
      zip_ = std::make_unique<ZipArchive>(path);
    } catch (const ZipError& error) {
      throw std::runtime_error("'" + path +
                               "' is not a valid .xlsx workbook: cannot open it as a zip archive (" +
                               error.what() + ")");
    }
  }

  // Parses a member; errors name the file and the part.
  void parse(XmlStreamParser& parser, const std::string& member) {
    try {
      parser.parse([&](const auto& sink) { readMember(member, sink); }, member);
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // readMember already opens its messages with the quoted path; such an error passes on
      // unchanged instead of gaining the prefix twice.
      if (message.rfind("'" + path_ + "'", 0) == 0) throw;
      // Damaged compressed data usually shows up as malformed XML before the checksum is reached;
      // the checksum error names the real fault.
      readMember(member, [](const char*, std::size_t) {});
      throw std::runtime_error("'" + path_ + "' is a corrupt .xlsx workbook: " + message);
    }
  }

  // The member's stored name, matched exactly or else ignoring case; empty when absent.
  std::string member(const std::string& name) const { return zip_->findMember(name); }

  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name, standing for the package
  // itself, gives "_rels/.rels".
  static std::string relationshipsPartOf(const std::string& part) {
    return directoryOf(part) + "_rels/" + part.substr(directoryOf(part).size()) + ".rels";
  }

  std::vector<std::pair<std::string, XlsxRelationship>> relationshipsOf(const std::string& part) {
    const std::string relsName = member(relationshipsPartOf(part));
    if (relsName.empty()) return {};
    XlsxRelationshipsParser parser;
    parse(parser, relsName);
    // The list is a member of the local parser, which a plain return would copy, hence the
    // explicit move.
    return std::move(parser.relationships);
  }

  const std::string& path() const { return path_; }

 private:
  // Streams a member's bytes in chunks; its checksum is verified once all bytes are read.
  void readMember(const std::string& name, const std::function<void(const char*, std::size_t)>& sink) const {
    try {
      ZipMember file = zip_->open(name);
      std::vector<char> buffer(1 << 16);
      while (const std::size_t count = file.read(buffer.data(), buffer.size())) sink(buffer.data(), count);
    } catch (const ZipError& error) {
      throw std::runtime_error("'" + path_ + "' is a corrupt .xlsx workbook: cannot read part '" + name +
                               "' (" + error.what() + ")");
    }
  }

  std::string path_;
  std::unique_ptr<ZipArchive> zip_;
};

std::string findWorkbookPart(XlsxPackage& package) {
  for (const auto& [id, relationship] : package.relationshipsOf("")) {
    // Only the end of the type URI is compared, so its leading part may differ. A match whose
    // target is absent from the zip does not stop the search.
    if (endsWith(relationship.type, "/officeDocument")) {
      const std::string name = package.member(resolveTarget("", relationship.target));
      if (!name.empty()) return name;
    }
  }
  const std::string fallback = package.member("xl/workbook.xml");
  if (fallback.empty()) {
    throw std::runtime_error("'" + package.path() +
                             "' is not an .xlsx workbook: the zip archive holds no workbook part");
  }
  return fallback;
}

}  // namespace

Workbook readXlsxWorkbook(const std::string& path) {
  XlsxPackage package(path);
  const std::string workbookPart = findWorkbookPart(package);
  const std::string workbookDirectory = directoryOf(workbookPart);

  XlsxWorkbookParser workbookParser;
  package.parse(workbookParser, workbookPart);
  const auto relationships = package.relationshipsOf(workbookPart);

  // Looks for a part by relationship type first, then under its usual name beside the workbook
  // part. An empty answer means the part is absent; the caller then leaves the matching table
  // empty.
  auto partOfType = [&](std::string_view typeSuffix, const std::string& fallback) {
    for (const auto& [id, relationship] : relationships) {
      if (!relationship.external && endsWith(relationship.type, typeSuffix)) {
        const std::string name = package.member(resolveTarget(workbookDirectory, relationship.target));
        if (!name.empty()) return name;
      }
    }
    return package.member(workbookDirectory + fallback);
  };

  std::vector<std::string> sharedStrings;
  if (const std::string part = partOfType("/sharedStrings", "sharedStrings.xml"); !part.empty()) {
    XlsxSharedStringsParser parser;
    package.parse(parser, part);
    sharedStrings = std::move(parser.strings);
    // Decoded once here, before the sheet parsers are given the table.
    for (auto& text : sharedStrings) text = decodeXlsxEscapes(text);
  }
  std::vector<bool> dateStyles;
  if (const std::string part = partOfType("/styles", "styles.xml"); !part.empty()) {
    XlsxStylesParser parser;
    package.parse(parser, part);
    dateStyles = parser.dateStyles();
  }

  // Without the workbook's relationships no sheet can be found: the package is not whole.
  if (!workbookParser.sheets.empty() &&
      package.member(XlsxPackage::relationshipsPartOf(workbookPart)).empty()) {
    throw std::runtime_error("'" + path + "' is not a whole .xlsx workbook: its relationships part '" +
                             XlsxPackage::relationshipsPartOf(workbookPart) + "' is missing");
  }

  Workbook workbook;
  for (const auto& entry : workbookParser.sheets) {
    const XlsxRelationship* relationship = nullptr;
    for (const auto& [id, candidate] : relationships) {
      // Without a break, the last relationship with a repeated id wins. The pointer stays valid
      // because relationships is const and outlives the loop.
      if (id == entry.relationshipId) relationship = &candidate;
    }
    // Chart sheets are left out entirely, so positions in workbook.sheets can differ from those in
    // the workbook part.
    if (relationship != nullptr && relationship->type.find("chartsheet") != std::string::npos) continue;
    Sheet sheet;
    sheet.name = entry.name;
    const std::string where = "'" + path + "': sheet '" + entry.name + "' cannot be read: ";
    if (relationship == nullptr) {
      sheet.error = where + "the workbook's relationships hold no '" + entry.relationshipId + "'";
    } else if (relationship->external) {
      sheet.error = where + "its part is outside the package ('" + relationship->target + "')";
    } else if (const std::string part =
                   package.member(resolveTarget(workbookDirectory, relationship->target));
               part.empty()) {
      sheet.error = where + "its part '" + resolveTarget(workbookDirectory, relationship->target) +
                    "' is missing from the package";
    } else {
      XlsxSheetParser sheetParser(sharedStrings, dateStyles, workbookParser.date1904);
      try {
        package.parse(sheetParser, part);
        // Reached only when the whole part parsed; after a parse failure the cells gathered so far
        // stay behind in the parser, and the sheet carries its name and the error.
        sheetParser.grid().takeInto(sheet);
      } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // Messages that already start with the quoted path get only the sheet name in front;
        // others take the prefix in where, which supplies the path.
        sheet.error = message.rfind("'" + path + "'", 0) == 0
                          ? "sheet '" + entry.name + "' cannot be read: " + message
                          : where + message;
      }
    }
    workbook.sheets.push_back(std::move(sheet));
  }
  return workbook;
}

}  // namespace quorl::sheets
