/*
 * Turns one property value into the bytes that calculate mode parses as XML. Byte arrays are
 * copied as they stand. Arrays of other elements pass through the caller's integer scratch array
 * and are then cut to a byte each, and whatever remains, a null value included, is written by the
 * host's XML writer. Both output arrays are emptied before they are filled, so a caller can reuse
 * them for each record.
 */
#include "readers/xml/xml_text_bytes.h"

#include "quorl/property.h"
#include "quorl/util.h"

namespace kex::xml {

namespace {
// The integer reading of an array value; false for values that are not such arrays.
bool integerArray(const quorl::Value& v, quorl::Array<std::int32_t>& ints) {
  ints.clear();
  if (auto* a = quorl::as<quorl::IntegerArrayValue>(const_cast<quorl::Value*>(&v))) {
    for (long long i : a->getArray()) ints.add(static_cast<std::int32_t>(i));
  } else if (auto* d = quorl::as<quorl::DoubleArrayValue>(const_cast<quorl::Value*>(&v))) {
    // The fraction is dropped toward zero, so 65.9 becomes 65.
    for (double x : d->getArray()) ints.add(static_cast<std::int32_t>(static_cast<long long>(x)));
  } else if (auto* s = quorl::as<quorl::StringArrayValue>(const_cast<quorl::Value*>(&v))) {
    for (auto& t : s->getArray()) ints.add(static_cast<std::int32_t>(quorl::util::stringToInteger(t)));
  } else if (auto* f = quorl::as<quorl::FlexArrayValue>(const_cast<quorl::Value*>(&v))) {
    // A null element counts as 0 instead of being skipped, so later bytes keep their places.
    for (auto& e : f->getArray()) ints.add(e ? static_cast<std::int32_t>(e->getInteger()) : 0);
  } else {
    return false;
  }
  return true;
}
}  // namespace

void xmlTextOfValue(const quorl::WString& propertyName, const quorl::Value* value,
                    quorl::CXMLWriterFunctions& writer, quorl::Array<std::int32_t>& ints,
                    quorl::Array<unsigned char>& bytes) {
  bytes.clear();
  auto* v = const_cast<quorl::Value*>(value);
  if (auto* b = quorl::as<quorl::ByteArrayValue>(v)) {
    bytes.assign(b->getArray().begin(), b->getArray().end());
    return;
  }
  if (v && integerArray(*v, ints)) {
    bytes.reserve(ints.size());
    // Keeps the low 8 bits: 321 gives 65 and -1 gives 255.
    for (std::int32_t i : ints) bytes.add(static_cast<unsigned char>(i & 0xFF));
    return;
  }
  quorl::Ptr<quorl::CPropertyCollection> one = quorl::CPropertyCollection::newInstance();
  one->setValue(propertyName, value, 0);
  writer.WriteXMLToBuffer(bytes, one.get(), false);
}

}  // namespace kex::xml
