#pragma once
// Turns what the decoding layer reads (a member's variables and the cells of an observation) into
// the properties of the reader's records.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorl/property.h"
#include "quorl/value.h"
#include "readers/xpt/xpt_ready_cell.h"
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

  /// Sets the properties of a whole observation from its cells, one per variable, and "Member",
  /// as startObservation, writeCell for each cell and writeMember do. Texts are taken from wide,
  /// when given, at the place their bytes have in bytes (the observation's bytes and their UTF-16
  /// form, unit for byte); otherwise they are converted here.
  void writeObservation(const xpt::XptCell* cells, quorl::iPropertyCollection& props,
                        const char* bytes = nullptr, const quorl::wchar* wide = nullptr);
  /// writeObservation from cells made ready on a worker (see readyCell), their texts in wide.
  /// Refilling a record, each property takes its value into the one it kept from the record before.
  void writeReadyObservation(const XptReadyCell* cells, const quorl::wchar* wide,
                             quorl::iPropertyCollection& props);

  /// A cell of `variable` made ready as writeCell would write it: text cells lie at `textAt` of
  /// the observation, `firstByte` is the first stored byte of the value, `epoch1960` is
  /// epoch1960(). Touches nothing but its arguments.
  static XptReadyCell readyCell(const xpt::XptVariable& variable, const xpt::XptCell& cell,
                                std::size_t textAt, unsigned char firstByte, double epoch1960);
  /// 1960-01-01 00:00:00 in the seconds of DateTimeValue.
  static double epoch1960();
  /// A name, label or format text of the member's headers as the records show it.
  static quorl::WString headerTextOf(const xpt::XptMember& member, std::string_view bytes);

 private:
  /// The values of a refilled property that is not a plain number or text.
  void refillDateTime(quorl::iProperty& property, std::size_t index, double seconds);
  void refillMissing(quorl::iProperty& property, unsigned char tag);
  /// writeReadyObservation into a collection that already holds properties, or for repeated names.
  void writeReadyByName(const XptReadyCell* cells, const quorl::wchar* wide,
                        quorl::iPropertyCollection& props);
  /// The date-time of a cell of variable index, in dateTime_.
  void setDateTime(std::size_t index, const xpt::XptCell& cell);
  void setInteger(const quorl::WString& name, long long value, quorl::iPropertyCollection& props);
  /// Sets a copy of value: appended without a lookup within a fresh observation.
  void setValue(const quorl::WString& name, const quorl::Value& value, quorl::iPropertyCollection& props);

  /// A name, label or format of the headers: UTF-8 in version 8 files when it is well-formed
  /// UTF-8, otherwise (and always in version 5) Latin-1.
  quorl::WString headerText(std::string_view bytes) const;

  const std::vector<xpt::XptVariable>* variables_ = nullptr;
  bool utf8Headers_ = false;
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
  double epoch1960_ = 0;  // 1960-01-01 00:00:00 in the seconds of DateTimeValue
  // A fresh observation fills its properties through the refill interface: the variables' names,
  // then "Member" unless a variable has that name, under a stamp of their own.
  std::vector<quorl::WString> refillNames_;
  std::uint64_t namesStamp_ = 0;
  std::vector<quorl::iProperty*> refilled_;
  quorl::WString text_;                       // a text converted from Latin-1
  std::vector<quorl::WString> missingTexts_;  // the texts of missing values, by missingTextIndex
};

}  // namespace kex
