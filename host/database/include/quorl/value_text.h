#pragma once
// A value's texts as a list, as parameters are handed from one component to another.

#include "quorl/value.h"

namespace quorl {

/// Puts the value's texts into out: an array's elements, a scalar's text, nothing for a missing or
/// null value, a null pointer or an empty text.
void valueToStringArray(const Value* v, StringArrayValue& out);

}  // namespace quorl
