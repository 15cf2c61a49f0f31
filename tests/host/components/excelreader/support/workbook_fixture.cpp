/*
 * Builds a real workbook through libxlsxwriter, sheet by sheet in the order given, and turns the
 * library's failures into exceptions.
 */
#include "workbook_fixture.h"

#include <xlsxwriter.h>

#include <stdexcept>

namespace sheetfixture {

void writeWorkbook(const std::string& path, const std::vector<SheetSpec>& sheets) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) throw std::runtime_error("cannot create workbook " + path);
  for (const SheetSpec& sheetDef : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetDef.name.c_str());
    if (!sheet) {
      // Closing also frees the book, so it has to come before the throw.
      workbook_close(book);
      throw std::runtime_error("cannot add sheet " + sheetDef.name);
    }
    for (std::size_t r = 0; r < sheetDef.rows.size(); ++r)
      for (std::size_t c = 0; c < sheetDef.rows[r].size(); ++c)
        if (!sheetDef.rows[r][c].empty())
          worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                 sheetDef.rows[r][c].c_str(), nullptr);
  }
  // The library puts the file together on closing, so an unwritable path shows up here.
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook " + path);
}

}  // namespace sheetfixture
