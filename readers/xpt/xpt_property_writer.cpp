#include "readers/xpt/xpt_property_writer.h"

#include <cmath>
#include <unordered_set>

namespace kex {

using quorl::fromLatin1;
using quorl::WString;

namespace {

// A value of 4 bytes or fewer holds at most 24 bits of fraction; whole numbers among them are
// integers, and the range check keeps the conversion defined.
bool isIntegral(double number) { return std::trunc(number) == number && std::fabs(number) < 9.2e18; }

}  // namespace

void XptPropertyWriter::startMember(const xpt::XptMember& member) {
  variables_ = &member.variables;
  names_.clear();
  patterns_.clear();
  memberName_ = fromLatin1(member.name);
  memberNameTaken_ = false;
  for (const xpt::XptVariable& variable : member.variables) {
    names_.push_back(fromLatin1(variable.name));
    patterns_.push_back(fromLatin1(variable.dateTimePattern()));
    if (names_.back() == WString(kMemberProperty)) memberNameTaken_ = true;
  }
  std::unordered_set<WString> seen;
  namesDistinct_ = true;
  for (const WString& name : names_)
    if (!seen.insert(name).second) {
      namesDistinct_ = false;
      break;
    }
  fresh_ = false;
}

void XptPropertyWriter::startObservation(const quorl::iPropertyCollection& props) {
  fresh_ = namesDistinct_ && props.getCount() == 0;
}

void XptPropertyWriter::writeCell(std::size_t index, const xpt::XptCell& cell,
                                  quorl::iPropertyCollection& props) {
  const WString& name = names_[index];
  switch (cell.kind) {
    case xpt::XptCellKind::kText:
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
      dateTime_.set(1960, 1, 1, 0, 0, 0);
      // DATETIME and TIME values count seconds, the date formats days.
      if (cell.dateTime->unit == xpt::XptDateTimeUnit::kSeconds) {
        dateTime_.addSeconds(cell.number);
      } else {
        dateTime_.addDays(cell.number);
      }
      dateTime_.setDateTimeFormat(patterns_[index]);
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
  props.setString(u"Format", fromLatin1(variable.format));
  props.setString(u"Label", fromLatin1(variable.label));
  if (full) {
    setInteger(u"FormatFieldLength", variable.formatLength, props);
    setInteger(u"FormatNumDecimals", variable.formatDecimals, props);
    setInteger(u"Justification", variable.justification, props);
    props.setString(u"InputFormat", fromLatin1(variable.informat));
    setInteger(u"InformatLength", variable.informatLength, props);
    setInteger(u"InformatNumDecimals", variable.informatDecimals, props);
    props.setString(u"DateTimeFormat", patterns_[index]);
  }
  props.setString(kMemberProperty, memberName_);
}

void XptPropertyWriter::writeMember(quorl::iPropertyCollection& props) {
  if (!memberNameTaken_) {
    if (fresh_)
      props.appendNewText(kMemberProperty, memberName_.data(), memberName_.size());
    else
      props.setString(kMemberProperty, memberName_);
  }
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
