/*
 * Converts decoded cells into record properties, with the names, patterns and member name that
 * startMember prepares, so startMember has to run before any write. Serial cells go through
 * writeObservation, or through startObservation, writeCell and writeMember in that order; cells
 * prepared on a worker by readyCell go through writeReadyObservation. Both whole-observation calls
 * fill an empty collection through the refill interface by column position, and fall back to
 * lookups by name when the collection holds properties or the member repeats a name. The scratch
 * values and fresh_ are shared by these calls, so one writer serves one thread; readyCell is
 * static and uses its arguments alone.
 */
#include "readers/xpt/xpt_property_writer.h"

#include <cmath>
#include <cstring>
#include <typeinfo>
#include <unordered_set>

#include "quorl/property_refill.h"
#include "xpt_observation_decoder.h"
#include "xpt_text.h"

namespace kex {

using quorl::fromLatin1;
using quorl::WString;

namespace {

// A value of 4 bytes or fewer holds at most 24 bits of fraction; whole numbers among them are
// integers, and the range check keeps the conversion defined.
bool isIntegral(double number) { return std::trunc(number) == number && std::fabs(number) < 9.2e18; }

// Equal texts, compared inline eight bytes at a time: a pattern or missing text is a handful of units.
bool samePattern(const WString& a, const WString& b) noexcept {
  // The size test has to come before the loop, which reads both texts by the length of a. Eleven
  // two-byte units make 22 bytes: two steps of eight, then memcmp over the last six. The memcpy
  // calls avoid reading a 64-bit number from a place not aligned for one.
  std::size_t bytes = a.size() * sizeof(quorl::wchar);
  if (a.size() != b.size()) return false;
  const char* x = reinterpret_cast<const char*>(a.data());
  const char* y = reinterpret_cast<const char*>(b.data());
  for (; bytes >= 8; bytes -= 8, x += 8, y += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return false;
  }
  return bytes == 0 || std::memcmp(x, y, bytes) == 0;
}

// The place of a missing value's text in missingTexts_: ". ", "._", then ".A" to ".Z".
std::size_t missingTextIndex(unsigned char tag) noexcept {
  // Any byte other than an underscore or a capital letter falls to index 0, so the result stays
  // within the 28 texts startMember stores: 'C' gives 4 and 'Z' gives 27.
  if (tag == '_') return 1;
  if (tag >= 'A' && tag <= 'Z') return 2 + static_cast<std::size_t>(tag - 'A');
  return 0;
}

}  // namespace

void XptPropertyWriter::startMember(const xpt::XptMember& member) {
  variables_ = &member.variables;
  names_.clear();
  patterns_.clear();
  // Has to be set before the first headerText call below, which reads it to choose between UTF-8
  // and Latin-1; otherwise the names would be decoded by the rule of the member before.
  utf8Headers_ = member.version >= 8;
  memberName_ = headerText(member.name);
  memberNameTaken_ = false;
  for (const xpt::XptVariable& variable : member.variables) {
    names_.push_back(headerText(variable.name));
    patterns_.push_back(fromLatin1(variable.dateTimePattern()));
    if (names_.back() == WString(kMemberProperty)) memberNameTaken_ = true;
  }
  // A repeated name rules out adding properties without a lookup, so one duplicate turns the quick
  // path off for the whole member.
  std::unordered_set<WString> seen;
  namesDistinct_ = true;
  for (const WString& name : names_)
    if (!seen.insert(name).second) {
      namesDistinct_ = false;
      break;
    }
  fresh_ = false;
  epoch1960_ = epoch1960();
  // The order here fixes the positions the quick path relies on: variable i is at refilled_[i],
  // and the member name, when no variable has taken it, at refilled_[names_.size()]. refilled_
  // gets one slot for each name, and a new stamp is drawn because the list of names has just
  // changed.
  refillNames_ = names_;
  if (!memberNameTaken_) refillNames_.push_back(WString(kMemberProperty));
  refilled_.assign(refillNames_.size(), nullptr);
  namesStamp_ = quorl::iPropertyRefill::newNamesStamp();
  // The texts do not depend on the member, so they are built once and kept. Their order has to
  // match missingTextIndex: blank, underscore, then A to Z.
  if (missingTexts_.empty()) {
    missingTexts_.push_back(fromLatin1(xpt::XptObservationDecoder::missingText(' ')));
    missingTexts_.push_back(fromLatin1(xpt::XptObservationDecoder::missingText('_')));
    for (unsigned char tag = 'A'; tag <= 'Z'; ++tag)
      missingTexts_.push_back(fromLatin1(xpt::XptObservationDecoder::missingText(tag)));
  }
}

WString XptPropertyWriter::headerText(std::string_view bytes) const {
  return utf8Headers_ && xpt::isUtf8(bytes) ? quorl::fromUtf8(bytes) : fromLatin1(bytes);
}

WString XptPropertyWriter::headerTextOf(const xpt::XptMember& member, std::string_view bytes) {
  return member.version >= 8 && xpt::isUtf8(bytes) ? quorl::fromUtf8(bytes) : fromLatin1(bytes);
}

double XptPropertyWriter::epoch1960() {
  quorl::DateTimeValue epoch;
  epoch.set(1960, 1, 1, 0, 0, 0);
  return epoch.seconds();
}

XptReadyCell XptPropertyWriter::readyCell(const xpt::XptVariable& variable, const xpt::XptCell& cell,
                                          std::size_t textAt, unsigned char firstByte, double epoch) {
  XptReadyCell ready;
  switch (cell.kind) {
    case xpt::XptCellKind::kText:
      ready.kind = XptReadyCell::kText;
      ready.at = static_cast<std::uint32_t>(textAt);
      ready.length = static_cast<std::uint16_t>(cell.text.size());
      break;
    case xpt::XptCellKind::kMissing:
      ready.kind = XptReadyCell::kMissing;
      // For a missing value, at holds the tag byte and not an offset into the texts. The caller's
      // thread turns it into the text through missingTextIndex, so the worker builds no string.
      ready.at = firstByte;
      break;
    case xpt::XptCellKind::kDateTime: {
      // As setDateTime does: the epoch, then the seconds or the days added to it.
      double seconds = epoch;
      // A seconds cell is added as it is and a day count is scaled first: a date cell of 10 adds
      // 864000 seconds to the epoch.
      if (cell.dateTime->unit == xpt::XptDateTimeUnit::kSeconds)
        seconds += cell.number;
      else
        seconds += cell.number * 86400.0;
      ready.kind = XptReadyCell::kDateTime;
      ready.number = seconds;
      break;
    }
    case xpt::XptCellKind::kNumber:
      // The stored length decides the type together with the value: 42 in 3 bytes becomes an
      // integer, 42.5 in 3 bytes a double, and 42 in 8 bytes a double. writeCell and
      // writeObservation apply the same test; if they differed, a column's type would depend on
      // whether the read-ahead ran.
      if (variable.length <= 4 && isIntegral(cell.number)) {
        ready.kind = XptReadyCell::kInteger;
        ready.integer = static_cast<long long>(cell.number);
      } else {
        ready.kind = XptReadyCell::kDouble;
        ready.number = cell.number;
      }
      break;
  }
  return ready;
}

void XptPropertyWriter::writeReadyObservation(const XptReadyCell* cells, const quorl::wchar* wide,
                                              quorl::iPropertyCollection& props) {
  // The quick path adds all names without looking for them, which holds only for an empty
  // collection and distinct names.
  if (!namesDistinct_ || props.getCount() != 0) {
    writeReadyByName(cells, wide, props);
    return;
  }
  // Afterwards refilled_ points to this collection's properties in the order of refillNames_, so
  // the pointers serve for this record and are fetched again for the next.
  quorl::appendForRefill(props, refillNames_.data(), refillNames_.size(), refilled_.data(), namesStamp_);
  // The usual record: each property takes its value into the value it kept from the record before.
  quorl::iProperty* const* properties = refilled_.data();
  const std::size_t count = names_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const XptReadyCell& cell = cells[i];
    quorl::iProperty& property = *properties[i];
    switch (cell.kind) {
      case XptReadyCell::kDouble:
        property.setDouble(cell.number);
        break;
      case XptReadyCell::kInteger:
        property.setInteger(cell.integer);
        break;
      case XptReadyCell::kText:
        property.setText(wide + cell.at, cell.length);
        break;
      case XptReadyCell::kDateTime:
        refillDateTime(property, i, cell.number);
        break;
      case XptReadyCell::kMissing:
        refillMissing(property, static_cast<unsigned char>(cell.at));
        break;
    }
  }
  if (!memberNameTaken_) properties[count]->setText(memberName_.data(), memberName_.size());
  // Ends any run begun by startObservation, so that a later writeCell looks its name up and does
  // not append it.
  fresh_ = false;
}

void XptPropertyWriter::refillDateTime(quorl::iProperty& property, std::size_t index, double seconds) {
  // The held value is changed in place on three conditions: it is the property's single value,
  // nobody else holds a reference to it, and its type is exactly DateTimeValue, which makes the
  // static_cast valid. A shared value changed here would change for its other holders too. In all
  // other cases the scratch dateTime_ is assigned.
  quorl::Value* held = property.getValueCount() == 1 ? property.getStoredValue() : nullptr;
  if (held && held->refCount() == 1 && &typeid(*held) == &typeid(quorl::DateTimeValue)) {
    // The date-time kept from the record before takes the new one in place; its pattern is
    // nearly always the column's already.
    auto& kept = static_cast<quorl::DateTimeValue&>(*held);
    kept.setSeconds(seconds);
    if (!samePattern(kept.getDateTimeFormat(), patterns_[index])) kept.setDateTimeFormat(patterns_[index]);
    return;
  }
  dateTime_.setSeconds(seconds);
  dateTime_.setDateTimeFormat(patterns_[index]);
  property.assign(&dateTime_);
}

void XptPropertyWriter::refillMissing(quorl::iProperty& property, unsigned char tag) {
  const WString& text = missingTexts_[missingTextIndex(tag)];
  // The same conditions as in refillDateTime: a single, unshared value of exactly this type is
  // reused, and its text is replaced only where the tag differs from the record before.
  quorl::Value* held = property.getValueCount() == 1 ? property.getStoredValue() : nullptr;
  if (held && held->refCount() == 1 && &typeid(*held) == &typeid(quorl::MissingValue)) {
    auto& kept = static_cast<quorl::MissingValue&>(*held);
    if (!samePattern(kept.getMissingString(), text)) kept.setMissingString(text);
    return;
  }
  missing_.setMissingString(text);
  property.assign(&missing_);
}

void XptPropertyWriter::writeReadyByName(const XptReadyCell* cells, const quorl::wchar* wide,
                                         quorl::iPropertyCollection& props) {
  const std::size_t count = names_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const XptReadyCell& cell = cells[i];
    switch (cell.kind) {
      case XptReadyCell::kText:
        props.setString(names_[i], WString(wide + cell.at, cell.length));
        break;
      case XptReadyCell::kMissing:
        // at is the tag byte that readyCell stored, not a text offset, and so goes through
        // missingTextIndex here as well.
        missing_.setMissingString(missingTexts_[missingTextIndex(static_cast<unsigned char>(cell.at))]);
        props.setValue(names_[i], &missing_);
        break;
      case XptReadyCell::kDateTime:
        dateTime_.setSeconds(cell.number);
        dateTime_.setDateTimeFormat(patterns_[i]);
        props.setValue(names_[i], &dateTime_);
        break;
      case XptReadyCell::kInteger:
        integer_.set(cell.integer);
        props.setValue(names_[i], &integer_);
        break;
      case XptReadyCell::kDouble:
        double_.set(cell.number);
        props.setValue(names_[i], &double_);
        break;
    }
  }
  if (!memberNameTaken_) props.setString(kMemberProperty, memberName_);
  fresh_ = false;
}

void XptPropertyWriter::setDateTime(std::size_t index, const xpt::XptCell& cell) {
  // dateTime_ is reused from cell to cell, so it starts again from the epoch each time; without
  // this the seconds or days would add up over the cells. The sum follows the same rule as
  // readyCell.
  dateTime_.setSeconds(epoch1960_);
  // DATETIME and TIME values count seconds, the date formats days.
  if (cell.dateTime->unit == xpt::XptDateTimeUnit::kSeconds) {
    dateTime_.addSeconds(cell.number);
  } else {
    dateTime_.addDays(cell.number);
  }
  dateTime_.setDateTimeFormat(patterns_[index]);
}

void XptPropertyWriter::writeObservation(const xpt::XptCell* cells, quorl::iPropertyCollection& props,
                                         const char* bytes, const quorl::wchar* wide) {
  const std::size_t count = names_.size();
  if (!namesDistinct_ || props.getCount() != 0) {
    startObservation(props);
    for (std::size_t i = 0; i < count; ++i) writeCell(i, cells[i], props);
    writeMember(props);
    return;
  }
  quorl::appendForRefill(props, refillNames_.data(), refillNames_.size(), refilled_.data(), namesStamp_);
  for (std::size_t i = 0; i < count; ++i) {
    const xpt::XptCell& cell = cells[i];
    quorl::iProperty& property = *refilled_[i];
    switch (cell.kind) {
      case xpt::XptCellKind::kText:
        // The text points into bytes, and wide has one unit for each byte, so the byte offset is
        // also the unit offset: a text at byte 12 of the observation starts at wide + 12. An empty
        // text takes the other branch, because its data pointer need not lie within bytes.
        if (wide && !cell.text.empty()) {
          property.setText(wide + (cell.text.data() - bytes), cell.text.size());
        } else {
          text_.resize(cell.text.size());
          // The cast to unsigned char keeps bytes above 127 in the Latin-1 range: where char is
          // signed, 0xE9 would otherwise widen to 0xFFE9 and not to 0x00E9.
          for (std::size_t k = 0; k < cell.text.size(); ++k)
            text_[k] = static_cast<unsigned char>(cell.text[k]);
          property.setText(text_.data(), text_.size());
        }
        break;
      case xpt::XptCellKind::kMissing:
        missing_.setMissingString(fromLatin1(cell.text));
        property.assign(&missing_);
        break;
      case xpt::XptCellKind::kDateTime: {
        setDateTime(i, cell);
        // The date-time kept from the record before takes the new one in place.
        quorl::Value* held = property.getValueCount() == 1 ? property.getStoredValue() : nullptr;
        if (held && held->refCount() == 1 && &typeid(*held) == &typeid(quorl::DateTimeValue)) {
          auto& kept = static_cast<quorl::DateTimeValue&>(*held);
          kept.setSeconds(dateTime_.seconds());
          if (kept.getDateTimeFormat() != patterns_[i]) kept.setDateTimeFormat(patterns_[i]);
        } else {
          property.assign(&dateTime_);
        }
        break;
      }
      case xpt::XptCellKind::kNumber:
        if ((*variables_)[i].length <= 4 && isIntegral(cell.number))
          property.setInteger(static_cast<long long>(cell.number));
        else
          property.setDouble(cell.number);
        break;
    }
  }
  if (!memberNameTaken_) refilled_[count]->setText(memberName_.data(), memberName_.size());
}

void XptPropertyWriter::startObservation(const quorl::iPropertyCollection& props) {
  // Decided once, ahead of the cells, because the first one written makes the count non-zero. The
  // flag then holds until writeMember clears it, and in between no other property may be added to
  // the collection, since the cells are appended without a lookup.
  fresh_ = namesDistinct_ && props.getCount() == 0;
}

void XptPropertyWriter::writeCell(std::size_t index, const xpt::XptCell& cell,
                                  quorl::iPropertyCollection& props) {
  const WString& name = names_[index];
  switch (cell.kind) {
    case xpt::XptCellKind::kText:
      // Without a preceding startObservation the flag is false and the property is set by name,
      // which also covers collections that already hold properties.
      if (fresh_) {
        const WString text = fromLatin1(cell.text);
        props.appendNewText(name, text.data(), text.size());
      } else {
        props.setString(name, fromLatin1(cell.text));
      }
      return;
    case xpt::XptCellKind::kMissing:
      missing_.setMissingString(fromLatin1(cell.text));
      setValue(name, missing_, props);
      return;
    case xpt::XptCellKind::kDateTime:
      setDateTime(index, cell);
      setValue(name, dateTime_, props);
      return;
    case xpt::XptCellKind::kNumber:
      if ((*variables_)[index].length <= 4 && isIntegral(cell.number)) {
        integer_.set(static_cast<long long>(cell.number));
        setValue(name, integer_, props);
      } else {
        double_.set(cell.number);
        setValue(name, double_, props);
      }
      return;
  }
}

void XptPropertyWriter::setInteger(const WString& name, long long value, quorl::iPropertyCollection& props) {
  integer_.set(value);
  props.setValue(name, &integer_);
}

void XptPropertyWriter::writeVariable(std::size_t index, bool full, quorl::iPropertyCollection& props) {
  const xpt::XptVariable& variable = (*variables_)[index];
  setInteger(u"Variable Index", variable.number, props);
  props.setString(u"Variable", names_[index]);
  props.setString(u"Type", variable.isCharacter() ? u"Char" : u"Num");
  setInteger(u"Len", variable.length, props);
  setInteger(u"Position", variable.position, props);
  props.setString(u"Format", headerText(variable.format));
  props.setString(u"Label", headerText(variable.label));
  if (full) {
    setInteger(u"FormatFieldLength", variable.formatLength, props);
    setInteger(u"FormatNumDecimals", variable.formatDecimals, props);
    setInteger(u"Justification", variable.justification, props);
    props.setString(u"InputFormat", headerText(variable.informat));
    setInteger(u"InformatLength", variable.informatLength, props);
    setInteger(u"InformatNumDecimals", variable.informatDecimals, props);
    props.setString(u"DateTimeFormat", patterns_[index]);
  }
  // Set whatever memberNameTaken_ says: in these records the variables' names are values and not
  // property names, so a variable called Member does not clash with this property.
  props.setString(kMemberProperty, memberName_);
}

void XptPropertyWriter::writeMember(quorl::iPropertyCollection& props) {
  if (!memberNameTaken_) {
    if (fresh_)
      props.appendNewText(kMemberProperty, memberName_.data(), memberName_.size());
    else
      props.setString(kMemberProperty, memberName_);
  }
  // Cleared even when the member name was not written, so the next observation is looked up by
  // name until startObservation decides anew.
  fresh_ = false;
}

void XptPropertyWriter::setValue(const WString& name, const quorl::Value& value,
                                 quorl::iPropertyCollection& props) {
  if (fresh_)
    props.appendNewValue(name, &value);
  else
    props.setValue(name, &value);
}

}  // namespace kex
