/*
 * Splits each record into a shape, holding the names and punctuation, and the values that go
 * between. sameNames decides whether the last shape still fits, makeShape builds a new one if not,
 * and captureWhole then adds the values in the shape's order. The shape is shared with the
 * captured rows, so replacing it here leaves rows already taken intact.
 */
#include "json_capture.h"

#include <typeinfo>

namespace dravelin {

namespace {

const quorl::CPropertyCollection* ownCollection(const quorl::iPropertyCollection& props) noexcept {
  // Accepts the exact class only, since a derived one could answer differently through its virtual
  // methods. If the type_info addresses differ, the result is null and the general interface is
  // used.
  return &typeid(props) == &typeid(quorl::CPropertyCollection)
             ? static_cast<const quorl::CPropertyCollection*>(&props)
             : nullptr;
}

}  // namespace

bool JsonCapture::sameNames(const quorl::iPropertyCollection& props, bool node) {
  if (!shape_ || node != node_ || props.getCount() != names_.size()) return false;
  const quorl::CPropertyCollection* own = ownCollection(props);
  const quorl::WString* names;
  std::size_t count;
  std::uint64_t stamp;
  const bool stamped = own && own->filledFromStamped(names, count, stamp);
  // The same name array, count and stamp as at the last full comparison mean the same names, which
  // saves comparing the strings.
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

void JsonCapture::makeShape(const quorl::iPropertyCollection& props, bool node) {
  names_.clear();
  std::vector<std::string> fragments;
  std::string f = "{";
  // Each fragment precedes one value. Names a and b give {"a": then ,"b": and a closing fragment
  // of } and a line feed, so two values need three fragments.
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    const quorl::WString& name = props.getPropertyAt(i)->getName();
    names_.push_back(name);
    if (i) f += ',';
    quorl::json::appendString(f, name);
    f += ':';
    fragments.push_back(std::move(f));
    f.clear();
  }
  if (node) {
    // With no names, f still holds the opening brace, so the comma is left out and the fragment is
    // {"_node":
    if (!names_.empty()) f += ',';
    f += "\"_node\":";
    fragments.push_back(std::move(f));
    f.clear();
  } else if (names_.empty()) {
    f = "{";
  }
  f += "}\n";
  fragments.push_back(std::move(f));
  node_ = node;
  // The remembered stamp vouched for the old names and must not match against the new ones.
  stampedNames_ = nullptr;
  shape_ = RowShape::make(std::move(fragments));
}

void JsonCapture::capture(quorl::iDataRecord& record, CapturedRows& rows) {
  // A value that throws midway would leave a record with fewer values than its shape expects, so
  // the rows return to this mark.
  const CapturedRows::Mark mark = rows.mark();
  try {
    captureWhole(record, rows);
  } catch (...) {
    rows.rollBack(mark);
    throw;
  }
}

void JsonCapture::captureWhole(quorl::iDataRecord& record, CapturedRows& rows) {
  const quorl::iPropertyCollection& props = *record.getProperties();
  quorl::iNode* node = record.getNode();
  if (!sameNames(props, node != nullptr)) makeShape(props, node != nullptr);
  rows.beginRecord(shape_);
  const quorl::CPropertyCollection* own = ownCollection(props);
  const std::size_t n = props.getCount();
  std::string& raw = rows.rawBuffer();
  for (std::size_t i = 0; i < n; ++i) {
    const quorl::iProperty* p = own ? own->properties()[i].get() : props.getPropertyAt(i);
    const quorl::Value* single = p->getValues().single();
    if (single &&
        (&typeid(*single) == &typeid(quorl::StringValue) || single->getType() == quorl::kStringType)) {
      const quorl::WString& text = static_cast<const quorl::StringValue*>(single)->str();
      rows.text(text.data(), text.size());
      continue;
    }
    // Marks where this value starts in the shared buffer; endBytes closes it, so each property
    // adds exactly one piece.
    const std::size_t from = raw.size();
    const std::size_t count = p->getValueCount();
    if (count == 0) {
      raw += "null";
    } else if (count == 1) {
      quorl::json::appendValue(raw, p->getValue(), options_);
    } else {
      raw += '[';
      for (std::size_t k = 0; k < count; ++k) {
        if (k) raw += ',';
        quorl::json::appendValue(raw, p->getValueAt(k), options_);
      }
      raw += ']';
    }
    rows.endBytes(from);
  }
  if (node) {
    const std::size_t from = raw.size();
    quorl::json::appendNode(raw, *node, options_);
    rows.endBytes(from);
  }
}

}  // namespace dravelin
