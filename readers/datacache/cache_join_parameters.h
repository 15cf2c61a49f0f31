#pragma once
// The join parameters of a Writer run: whether the run indexes the records it stores, on which
// property names, compared as which value class, and how several names key a record.

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/property.h"

namespace kex::datacache {

struct JoinSettings {
  bool indexCreation = false;
  quorl::Array<quorl::WString> names;
  const quorl::ClassTag* keyType = &quorl::StringValue::classTag();
  bool listType = true;  // true: UseFirstDefinedValue; false: UseAllValues
  bool caseSensitive = false;
};

/// Reads "Create Index for Join" and, when it is on, "JoinUsing", "JoinPropertyType",
/// "JoinUsingListType" and "IgnoreCase". Throws for no join name or a text not understood.
void readJoinParameters(quorl::iPropertyCollection* params, JoinSettings& settings);

}  // namespace kex::datacache
