/*
 * Holds the fixed table of component classes and turns its rows into the host's class information.
 * BuildClassArray and library initialisation both walk it by calling getClassTableRow with 0, 1, 2
 * and so on until it answers false, so the table's length stays private to this code. Each
 * description passes through wideToNarrow on the way out.
 */
#include "frame/src/class_table.h"

#include <cstring>

#include "frame/src/component_headers.h"
#include "kex/handler_guard.h"

namespace kex {

namespace {

struct ClassTableRow {
  // A function rather than a tag, so the tag is fetched when a row is asked for, not while the
  // table is being set up.
  const quorl::ClassTag& (*tag)();
  const char16_t* description;
};

const ClassTableRow kClassTable[] = {
    {&CDelimitedReader::classTag, u"A component for reading tab or comma delimited text files."},
    {&CComponentReader::classTag, u"A component for reading Dravelin Components."},
    {&CTextReader::classTag, u"A component for reading text files."},
    {&CHTMLReader::classTag, u"A component for reading HTML files."},
    {&CFileReader::classTag, u"A component for reading files."},
    {&CMultipleSourceReader::classTag, u"A component for reading multiple files."},
    {&CXMLReader::classTag, u"A component for reading XML files."},
    {&CLearnedModelReader::classTag, u"A component for reading learned models from the XML DB"},
    {&CXLSReader::classTag, u"A component for reading XLS files"},
    {&CDataCacheIO::classTag, u"The data cache import/export component"},
    {&CXPTReader::classTag, u"The SAS XPT format reader"},
};
constexpr int kRowCount = static_cast<int>(sizeof kClassTable / sizeof kClassTable[0]);

}  // namespace

void wideToNarrow(const char16_t* wide, quorl::BaseString<char>& narrow) {
  if (!wide) {
    narrow.clear();
    return;
  }
  // Convert straight into the buffer the string already owns while the text fits; a longer text
  // resizes it to the full length and converts again.
  std::size_t cap = narrow.capacity();
  // Opens the whole capacity to indexed writes; the size is cut back once the end of the text is
  // found.
  narrow.resize(cap);
  std::size_t i = 0;
  for (;; ++i) {
    const char16_t c = wide[i];
    if (c >= 256) throw quorl::Exception(u"Unable to convert character 0x%x", static_cast<unsigned>(c));
    // Tested after the unit is read but before it is stored. With capacity 15, a text of 20 units
    // leaves here at i = 15, and the scan below carries len on to 20.
    if (i >= cap) break;
    narrow[i] = static_cast<char>(c);
    if (c == 0) {
      narrow.resize(i);
      return;
    }
  }
  std::size_t len = i;
  while (wide[len]) ++len;
  narrow.resize(len);
  // Starts again from 0, so the result doesn't depend on what the resize kept.
  for (std::size_t k = 0; k < len; ++k) {
    if (wide[k] >= 256)
      throw quorl::Exception(u"Unable to convert character 0x%x", static_cast<unsigned>(wide[k]));
    narrow[k] = static_cast<char>(wide[k]);
  }
}

bool getClassTableRow(int index, CKexClassInfo& row) {
  // Checked before row is touched; the false answer is also what ends the callers' loops.
  if (index < 0 || index >= kRowCount) return false;
  const ClassTableRow& r = kClassTable[index];
  row.progId = quorl::NString(static_cast<const char*>(r.tag()));
  wideToNarrow(r.description, row.description);
  row.flags = 0;
  return true;
}

void BuildClassArray(quorl::Array<CKexClassInfo>& classes) {
  wrapStep(u"BuildClassArray", [&] {
    classes.clear();
    // One row serves all passes, so its description buffer can be reused by wideToNarrow.
    CKexClassInfo row;
    for (int i = 0; getClassTableRow(i, row); ++i) {
      classes.setSize(classes.getSize() + 1);
      classes.back() = row;
    }
  });
}

}  // namespace kex
