/*
 * Translates between the type names Integer, Double, Boolean and String, the class tags and the
 * values themselves. String is the fallback in each direction.
 */
#include "quorl/point_entry.h"

namespace quorl {

const ClassTag& vcPointEntry::GetClassTag(const WString& type) {
  if (type.equalsAscii("Integer", true)) return IntegerValue::classTag();
  if (type.equalsAscii("Double", true)) return DoubleValue::classTag();
  if (type.equalsAscii("Boolean", true)) return BooleanValue::classTag();
  return StringValue::classTag();
}

WString vcPointEntry::typeNameOf(const Value& v) {
  // Missing and null values also end in the default and are called String, so the name alone does
  // not tell them from text.
  switch (v.getType()) {
    case kIntegerType:
      return W("Integer");
    case kDoubleType:
      return W("Double");
    case kBooleanType:
      return W("Boolean");
    default:
      return W("String");
  }
}

WString vcPointEntry::typeNameOf(const ClassTag& tag) {
  if (tag == IntegerValue::classTag()) return W("Integer");
  if (tag == DoubleValue::classTag()) return W("Double");
  if (tag == BooleanValue::classTag()) return W("Boolean");
  return W("String");
}

}  // namespace quorl
