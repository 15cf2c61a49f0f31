/*
 * Turns records into rows under a fixed header, by two paths that capture chooses between. When
 * inHeaderOrder finds the record's own properties to be the header's columns, captureInOrder
 * passes single strings on unencoded and sends the rest through field; otherwise captureByName
 * flattens the record with recordCells and places each cell by its name. The last fill whose names
 * matched is remembered, so a run of like records skips the comparison. cells_ and row_ are reused
 * between records.
 */
#include "row_capture.h"

#include <typeinfo>

#include "field_encoding.h"

namespace dravelin {

RowCapture::RowCapture(const std::vector<std::string>& header, char sep) : sep_(sep) {
  // One fragment more than there are columns: for two csv columns "", "," and "\n", that is what
  // stands before, between and after the fields.
  std::vector<std::string> fragments(1);
  for (std::size_t i = 0; i < header.size(); ++i) {
    names_.push_back(quorl::fromUtf8(header[i]));
    index_.emplace(header[i], i);
    fragments.push_back(i + 1 < header.size() ? std::string(1, sep) : std::string("\n"));
  }
  shape_ = RowShape::make(std::move(fragments));
}

bool RowCapture::inHeaderOrder(quorl::iDataRecord& record) {
  // A data object may add columns of its own, so such a record is matched by name.
  if (record.hasNode()) return false;
  const quorl::iPropertyCollection& props = *record.getProperties();
  if (props.getCount() != names_.size()) return false;
  // The exact type is asked for, not a base: a derived collection could override getPropertyAt,
  // and then reading its fields directly might differ.
  const auto* own = &typeid(props) == &typeid(quorl::CPropertyCollection)
                        ? static_cast<const quorl::CPropertyCollection*>(&props)
                        : nullptr;
  const quorl::WString* names;
  std::size_t count;
  std::uint64_t stamp;
  const bool stamped = own && own->filledFromStamped(names, count, stamp);
  // Pointer, count and stamp must all agree with the last match; they are stored only after a full
  // comparison has succeeded.
  if (stamped && names == stampedNames_ && count == stampedCount_ && stamp == stamp_) return true;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (props.getPropertyAt(i)->getName() != names_[i]) return false;
  if (stamped) {
    stampedNames_ = names;
    stampedCount_ = count;
    stamp_ = stamp;
  }
  return true;
}

// A field written here; a row of one column whose field is empty is written "", so that a
// reader does not take it for a blank line.
void RowCapture::field(std::string_view utf8, CapturedRows& rows) {
  if (utf8.empty() && names_.size() == 1) {
    rows.bytes("\"\"");
    return;
  }
  std::string& raw = rows.rawBuffer();
  const std::size_t from = raw.size();
  if (sep_ == ',')
    appendCsvField(raw, utf8);
  else
    appendTsvField(raw, utf8);
  rows.endBytes(from);
}

void RowCapture::captureInOrder(const quorl::iPropertyCollection& props, CapturedRows& rows) {
  const auto* own = &typeid(props) == &typeid(quorl::CPropertyCollection)
                        ? static_cast<const quorl::CPropertyCollection*>(&props)
                        : nullptr;
  rows.beginRecord(shape_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const quorl::iProperty* p = own ? own->properties()[i].get() : props.getPropertyAt(i);
    const quorl::Value* single = p->getValues().single();
    if (single && &typeid(*single) == &typeid(quorl::StringValue)) {
      const quorl::WString& text = static_cast<const quorl::StringValue*>(single)->str();
      // An empty text in a one-column row falls through to field, which writes the quotes.
      if (!text.empty() || names_.size() > 1) {
        rows.text(text.data(), text.size());
        continue;
      }
    }
    field(propertyText(*p), rows);
  }
}

bool RowCapture::captureByName(quorl::iDataRecord& record, CapturedRows& rows) {
  recordCells(record, cells_);
  // The pointers go into cells_ and hold until the next recordCells. A header column without a
  // cell stays null and becomes an empty field.
  row_.assign(names_.size(), nullptr);
  for (const auto& [name, text] : cells_) {
    auto at = index_.find(name);
    // Left before beginRecord, so a refused record has put nothing into rows.
    if (at == index_.end()) return false;
    row_[at->second] = &text;  // a name given twice: the later value, as in the held rows
  }
  rows.beginRecord(shape_);
  for (const std::string* text : row_) field(text ? std::string_view(*text) : std::string_view(), rows);
  return true;
}

bool RowCapture::capture(quorl::iDataRecord& record, CapturedRows& rows) {
  // A throw in the middle of a row would leave some of its fields behind; rolling back to the mark
  // drops them before the exception goes on.
  const CapturedRows::Mark mark = rows.mark();
  try {
    if (inHeaderOrder(record)) {
      captureInOrder(*record.getProperties(), rows);
      return true;
    }
    return captureByName(record, rows);
  } catch (...) {
    rows.rollBack(mark);
    throw;
  }
}

}  // namespace dravelin
