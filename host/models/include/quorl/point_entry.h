#pragma once
// vcPointEntry: one entry of a training item's description: its name and the name of its value
// type ("String", "Integer", "Double", "Boolean").

#include "quorl/value.h"

namespace quorl {

class vcPointEntry {
 public:
  vcPointEntry() = default;
  vcPointEntry(WString name, WString type) : name_(std::move(name)), type_(std::move(type)) {}
  const WString& GetName() const noexcept { return name_; }
  const WString& GetType() const noexcept { return type_; }
  /// The value class tag of a type name (letters A to Z compared without regard to case); a name
  /// that is none of the four gives the string tag.
  static const ClassTag& GetClassTag(const WString& type);
  /// The type name of a value: Integer, Double, Boolean, or String for everything else.
  static WString typeNameOf(const Value& v);
  /// The type name of a value class tag, as typeNameOf.
  static WString typeNameOf(const ClassTag& tag);

 private:
  WString name_, type_;
};

}  // namespace quorl
