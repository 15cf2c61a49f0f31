#pragma once
// Turns what the decoding layer reads (a member's variables and the cells of an observation) into
// the properties of the reader's records.

#include <cstddef>
#include <vector>

#include "quorl/property.h"
#include "quorl/value.h"
#include "xpt_cell.h"
#include "xpt_member.h"

namespace kex {

/// The property that names the member (data set) a record came from.
inline constexpr char16_t kMemberProperty[] = u"Member";

class XptPropertyWriter {
 public:
  /// Takes the member whose records follow; its variables must stay in place meanwhile.
  void startMember(const xpt::XptMember& member);

  /// Sets the property of variable `index` from its cell: a text, a missing value carrying its
  /// missing text, a date-time counted from 1960-01-01 00:00:00 with the variable's display
  /// pattern, or a number. A number of 4 bytes or fewer becomes an integer when it is integral
  /// and a double otherwise; longer numbers are doubles.
  void writeCell(std::size_t index, const xpt::XptCell& cell, quorl::iPropertyCollection& props);

  /// Sets the properties describing variable `index`, then "Member"; with `full`, also its
  /// format, informat and date-time details.
  void writeVariable(std::size_t index, bool full, quorl::iPropertyCollection& props);

  /// Sets the "Member" property of an observation's record to the member's name, unless a
  /// variable of the member has that name (its value then stays).
  void writeMember(quorl::iPropertyCollection& props);
  /// Called before the cells of an observation: when props is empty and the member's names are
  /// distinct, the cells up to writeMember add their properties without looking them up.
  void startObservation(const quorl::iPropertyCollection& props);

 private:
  void setInteger(const quorl::WString& name, long long value, quorl::iPropertyCollection& props);
  /// Sets a copy of value: appended without a lookup within a fresh observation.
  void setValue(const quorl::WString& name, const quorl::Value& value, quorl::iPropertyCollection& props);

  const std::vector<xpt::XptVariable>* variables_ = nullptr;
  std::vector<quorl::WString> names_;
  std::vector<quorl::WString> patterns_;
  quorl::WString memberName_;
  bool memberNameTaken_ = false;
  bool namesDistinct_ = false;
  bool fresh_ = false;
  quorl::IntegerValue integer_;
  quorl::DoubleValue double_;
  quorl::DateTimeValue dateTime_;
  quorl::MissingValue missing_;
};

}  // namespace kex
