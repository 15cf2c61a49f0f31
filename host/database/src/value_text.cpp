#include "quorl/value_text.h"

namespace quorl {

void valueToStringArray(const Value* v, StringArrayValue& out) {
  out.clear();
  if (!v) return;
  // Value::assignTo is not used: it copies only between values of one class.
  if (auto* a = dynamic_cast<const StringArrayValue*>(v)) {
    out.getArray() = a->getArray();
    return;
  }
  if (auto* a = dynamic_cast<const ArrayValue*>(v)) {
    for (std::size_t i = 0; i < a->getSize(); ++i) out.getArray().add(a->getIthString(i));
    return;
  }
  WString text;
  if (v->findString(text) && !text.empty()) out.getArray().add(text);
}

}  // namespace quorl
