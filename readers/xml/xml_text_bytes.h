#pragma once
// The XML text a property value stands for in calculate mode: the bytes of a byte array, one
// byte per element (its low 8 bits) of a flex, string, double or integer array, and for any
// other value the host's XML of a collection holding that one property.

#include <cstdint>

#include "quorl/value.h"
#include "quorl/xml_writer_functions.h"

namespace kex::xml {

/// Fills bytes; ints is scratch for the integer reading of array values.
void xmlTextOfValue(const quorl::WString& propertyName, const quorl::Value* value,
                    quorl::CXMLWriterFunctions& writer, quorl::Array<std::int32_t>& ints,
                    quorl::Array<unsigned char>& bytes);

}  // namespace kex::xml
