/*
 * Turns values, property collections and nodes into bytes and back. Each decoder reads its fields
 * in the order its encoder wrote them, so a change to one side needs the same change on the other.
 * Values open with a type byte, and arrays and collections hold counts ahead of their items;
 * nested content is handled by recursion, with a depth passed along when reading. Properties have
 * two layouts: names beside the values, or one number standing for the whole name list, which the
 * reader must resolve before it calls decodePropertiesByName.
 */
#include "node_encoding.h"

#include <string>
#include <vector>

#include "quorl/exception.h"

namespace quorl::caches {

namespace {
// What a record without a property collection is written as. Made when the library loads, so that
// it is alive before any test starts counting live objects.
const Ptr<CPropertyCollection> kNoProperties = CPropertyCollection::newInstance();

// Nested values and nodes deeper than this are taken as damage, not data.
constexpr int kMaxDepth = 200;

// Depth 200 is still accepted and 201 throws. Without the limit, damaged bytes could make the
// decoders recurse until the stack runs out.
void checkDepth(int depth) {
  if (depth > kMaxDepth) throw ByteShortage{"values or nodes nest too deeply"};
}

// The cast is unchecked: the caller must have matched getType to T first.
template <class T>
const T& typed(const Value& v) {
  return static_cast<const T&>(v);
}

}  // namespace

void encodeValue(ByteSink& out, const Value* value) {
  // A null pointer is written like a NullValue and so comes back as a NullValue object. Where the
  // difference matters, as in array slots and child nodes, the caller writes a presence mark
  // instead.
  if (!value) {
    out.byte(kNullType);
    return;
  }
  const int type = value->getType();
  // The type goes out before its case is known, so a class without an encoding throws with this
  // byte already appended.
  out.byte(static_cast<unsigned char>(type));
  switch (type) {
    case kMissingType:
      out.wideText(typed<MissingValue>(*value).getMissingString());
      break;
    case kNullType:
      break;
    case kBooleanType:
      out.byte(value->getBoolean() ? 1 : 0);
      break;
    case kIntegerType:
      out.varInt(value->getInteger());
      break;
    case kDoubleType:
      out.f64(value->getDouble());
      break;
    case kDateTimeType: {
      const auto& dt = typed<DateTimeValue>(*value);
      out.f64(dt.seconds());
      out.wideText(dt.getDateTimeFormat());
      break;
    }
    case kStringType:
      out.wideText(typed<StringValue>(*value).str());
      break;
    case kStringArrayType: {
      const auto& a = typed<StringArrayValue>(*value).getArray();
      out.varUint(a.size());
      for (const auto& s : a) out.wideText(s);
      break;
    }
    case kIntegerArrayType: {
      const auto& a = typed<IntegerArrayValue>(*value).getArray();
      out.varUint(a.size());
      for (long long v : a) out.varInt(v);
      break;
    }
    case kDoubleArrayType: {
      const auto& a = typed<DoubleArrayValue>(*value).getArray();
      out.varUint(a.size());
      for (double v : a) out.f64(v);
      break;
    }
    case kByteArrayType: {
      const auto& a = typed<ByteArrayValue>(*value).getArray();
      out.varUint(a.size());
      out.bytes(a.data(), a.size());
      break;
    }
    case kFlexArrayType: {
      const auto& a = typed<FlexArrayValue>(*value).getArray();
      out.varUint(a.size());
      for (const auto& v : a) {  // an empty slot is marked 0, a stored element 1
        out.byte(v ? 1 : 0);
        if (v) encodeValue(out, v.get());
      }
      break;
    }
    case kNDimensionalArrayType: {
      const auto& nd = typed<NDimensionalValueArrayValue>(*value);
      // The number of elements is not stored; the reader gets it as the product of the dimensions.
      out.varUint(nd.getDimensions().size());
      for (unsigned d : nd.getDimensions()) out.varUint(d);
      // Elements in row-major order; an empty slot is marked 0, a stored element 1.
      for (const auto& v : nd.elements()) {
        out.byte(v ? 1 : 0);
        if (v) encodeValue(out, v.get());
      }
      break;
    }
    default:
      // A failure of the record being stored, not damage of stored bytes: it names the value's class.
      throw Exception::fromText(fromUtf8("A value of class " + std::string(value->getClassTag().text()) +
                                         " cannot be stored in a cache: it has no cache encoding"));
  }
}

Ptr<Value> decodeValue(ByteSource& in, int depth) {
  checkDepth(depth);
  const unsigned char type = in.byte();
  switch (type) {
    case kMissingType: {
      auto v = make<MissingValue>();
      WString text;
      in.wideText(text);
      v->setMissingString(text);
      return v;
    }
    case kNullType:
      return make<NullValue>();
    case kBooleanType: {
      const unsigned char b = in.byte();
      // Encoding writes only 0 or 1, so another number shows that the bytes are damaged or read
      // out of step.
      if (b > 1) throw ByteShortage{"a boolean holds " + std::to_string(b)};
      return make<BooleanValue>(b == 1);
    }
    case kIntegerType:
      return make<IntegerValue>(in.varInt());
    case kDoubleType:
      return make<DoubleValue>(in.f64());
    case kDateTimeType: {
      auto v = make<DateTimeValue>();
      v->setSeconds(in.f64());
      WString pattern;
      in.wideText(pattern);
      // An empty pattern is not set, so the new value keeps the format it was made with.
      if (!pattern.empty()) v->setDateTimeFormat(pattern);
      return v;
    }
    case kStringType: {
      auto v = make<StringValue>();
      in.wideText(v->str());
      return v;
    }
    case kStringArrayType: {
      auto v = make<StringArrayValue>();
      auto& a = v->getArray();
      a.resize(in.count(1));
      for (auto& s : a) in.wideText(s);
      return v;
    }
    case kIntegerArrayType: {
      auto v = make<IntegerArrayValue>();
      auto& a = v->getArray();
      a.resize(in.count(1));
      for (auto& x : a) x = in.varInt();
      return v;
    }
    case kDoubleArrayType: {
      auto v = make<DoubleArrayValue>();
      auto& a = v->getArray();
      // The 8 is the encoded size of one double; the other arrays pass 1, the least an element of
      // theirs takes.
      a.resize(in.count(8));
      for (auto& x : a) x = in.f64();
      return v;
    }
    case kByteArrayType: {
      auto v = make<ByteArrayValue>();
      auto& a = v->getArray();
      a.resize(in.count(1));
      in.bytes(a.data(), a.size());
      return v;
    }
    case kFlexArrayType: {
      auto v = make<FlexArrayValue>();
      auto& a = v->getArray();
      a.resize(in.count(1));
      for (auto& x : a) {
        const unsigned char present = in.byte();
        if (present > 1) throw ByteShortage{"an array element mark holds " + std::to_string(present)};
        // An absent element reads nothing more and leaves its slot as resize made it.
        if (present) x = decodeValue(in, depth + 1);
      }
      return v;
    }
    case kNDimensionalArrayType: {
      auto v = make<NDimensionalValueArrayValue>();
      Array<unsigned> dims(in.count(1));
      // The product starts at 1, but an array without dimensions has no elements at all.
      std::uint64_t total = dims.empty() ? 0 : 1;
      for (auto& d : dims) {
        const std::uint64_t size = in.varUint();
        if (size > 0xFFFFFFFFu) throw ByteShortage{"an array dimension is too large"};
        d = static_cast<unsigned>(size);
        total *= size;
        // Each element takes at least its mark byte, so a total above the bytes left cannot be
        // real. Testing after every dimension also keeps the product small before the next factor,
        // which is below 2^32, and bounds the array before setDimensions is called.
        if (total > in.remaining()) throw ByteShortage{"array dimensions exceed the bytes left"};
      }
      v->setDimensions(dims);
      Array<int> index(dims.size(), 0);
      for (std::uint64_t k = 0; k < total; ++k) {
        const unsigned char present = in.byte();
        if (present > 1) throw ByteShortage{"an array element mark holds " + std::to_string(present)};
        if (present) {
          Ptr<Value> element = decodeValue(in, depth + 1);
          v->setElement(index, element.get());
        }
        // Counts like an odometer, the last dimension fastest: for dimensions 2 and 3 the index
        // runs 0,0 then 0,1 then 0,2, where the last place wraps to 0 and carries, giving 1,0. It
        // must advance for absent elements too, or later ones would land in the wrong slots.
        for (std::size_t d = dims.size(); d-- > 0;) {  // next row-major index
          if (static_cast<unsigned>(++index[d]) < dims[d]) break;
          index[d] = 0;
        }
      }
      return v;
    }
    default:
      throw ByteShortage{"unknown value type " + std::to_string(type)};
  }
}

void encodeProperties(ByteSink& out, const iPropertyCollection* properties) {
  // A null collection is written as an empty one, and the reader cannot tell them apart.
  const std::size_t n = properties ? properties->getCount() : 0;
  out.varUint(n);
  for (std::size_t i = 0; i < n; ++i) {
    const iProperty* p = properties->getPropertyAt(i);
    out.wideText(p->getName());
    out.varUint(p->getValueCount());
    for (const auto& v : p->getValues()) encodeValue(out, v.get());
  }
}

namespace {

// Reusable values for decoding single-valued properties in place.
struct ScalarScratch {
  WString text;
  IntegerValue integer;
  DoubleValue number;
};

// Decodes a text, integer or double value straight into the property: setString and setValue
// refill the value a refilled record kept at that place (its text buffer too) instead of making
// a new one. Answers false, reading nothing, for the other types.
bool decodeScalarInto(ByteSource& in, iPropertyCollection& into, const WString& name,
                      ScalarScratch& scratch) {
  // Works on a copy of the source and moves in forward only after success. On false the type byte
  // is therefore still unread, and decodeValue can start from it.
  ByteSource after = in;
  const unsigned char type = after.byte();
  switch (type) {
    case kStringType:
      after.wideText(scratch.text);
      into.setString(name, scratch.text);
      break;
    case kIntegerType:
      scratch.integer.set(after.varInt());
      into.setValue(name, &scratch.integer);
      break;
    case kDoubleType:
      scratch.number.set(after.f64());
      into.setValue(name, &scratch.number);
      break;
    default:
      return false;
  }
  in = after;
  return true;
}

}  // namespace

// Adds to what into already holds and does not clear it: properties that the bytes do not name are
// left alone here.
void decodeProperties(ByteSource& in, iPropertyCollection& into, int depth) {
  checkDepth(depth);
  // A property takes at least two bytes, one for its name and one for its value count.
  const std::size_t n = in.count(2);
  WString name;
  ScalarScratch scratch;
  for (std::size_t i = 0; i < n; ++i) {
    in.wideText(name);
    const std::size_t values = in.count(1);
    if (values == 1) {
      if (decodeScalarInto(in, into, name, scratch)) continue;
      // The remaining types need a new value, which is decoded one level deeper and handed to the
      // property.
      into.adoptValue(name, decodeValue(in, depth + 1));
      continue;
    }
    // No value or several: the property is defined first, so that one without values still exists
    // afterwards, and the values are then added in their stored order.
    iProperty* p = into.defineEmpty(name);
    for (std::size_t k = 0; k < values; ++k) p->adoptValue(decodeValue(in, depth + 1));
  }
}

// The bytes hold no property count and no names here. The list must have the length and order of
// the entry written by encodeNamedProperties, because a name too many or too few puts all later
// reads out of step.
void decodePropertiesByName(ByteSource& in, iPropertyCollection& into, const std::vector<WString>& names) {
  // Each is set by its name, the last of a repeated name winning as when the properties were set
  // one after the other.
  ScalarScratch scratch;
  for (const WString& name : names) {
    const std::size_t values = in.count(1);
    if (values == 1) {
      if (decodeScalarInto(in, into, name, scratch)) continue;
      // Depth 1, as in decodeProperties called at depth 0.
      into.adoptValue(name, decodeValue(in, 1));
      continue;
    }
    iProperty* p = into.defineEmpty(name);
    for (std::size_t k = 0; k < values; ++k) p->adoptValue(decodeValue(in, 1));
  }
}

void encodeNamedProperties(ByteSink& out, const iPropertyCollection* properties, CacheNameTable& names) {
  const iPropertyCollection& props = properties ? *properties : *kNoProperties;
  // Null properties go through the table as the empty collection, so the reader finds a names
  // number in either case. The values below follow in getPropertyAt order, without a count, since
  // the names entry implies it.
  out.varUint(names.internPropertyNames(props));
  const std::size_t n = props.getCount();
  for (std::size_t i = 0; i < n; ++i) {
    const iProperty* p = props.getPropertyAt(i);
    out.varUint(p->getValueCount());
    for (const auto& v : p->getValues()) encodeValue(out, v.get());
  }
}

// The node itself must not be null; only children may be, and these are covered by their mark.
void encodeNode(ByteSink& out, const iNode* node) {
  out.wideText(node->getNodeType());
  // The cast only reaches the accessor; encodeProperties takes the collection as const.
  encodeProperties(out, const_cast<iNode*>(node)->getNodeProperties());
  const std::size_t children = node->getChildCount();
  out.varUint(children);
  for (std::size_t i = 0; i < children; ++i) {
    const iNode* child = node->getChild(i);
    out.byte(child ? 1 : 0);
    if (child) encodeNode(out, child);
  }
}

// The depth counts nodes and values together: a root at 0 has its properties at 1, their values at
// 2 and its children at 1.
Ptr<CBaseNode> decodeNode(ByteSource& in, int depth) {
  checkDepth(depth);
  WString type;
  in.wideText(type);
  auto node = CBaseNode::newInstance(std::move(type));
  decodeProperties(in, *node->getNodeProperties(), depth + 1);
  const std::size_t children = in.count(1);
  for (std::size_t i = 0; i < children; ++i) {
    const unsigned char present = in.byte();
    if (present > 1) throw ByteShortage{"a child node mark holds " + std::to_string(present)};
    // An absent child is added as an empty pointer, so that the children after it keep their
    // indexes.
    node->addChild(present ? Ptr<iNode>(decodeNode(in, depth + 1)) : Ptr<iNode>());
  }
  return node;
}

}  // namespace quorl::caches
