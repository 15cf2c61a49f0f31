/*
 * Turns a point's values into a compact byte record and back, and hands out copies of single
 * values. Serialize writes a value count and then, for each value, a type code and a payload whose
 * form depends on it. SetFromSerialized reads the same layout from a position in a larger buffer
 * and moves that position past what it used. The two switches must stay in step, or the reader
 * loses its place in the bytes.
 */
#include "quorl/point.h"

#include <cstdint>
#include <cstring>

#include "quorl/training_data_coding.h"

namespace quorl {

namespace {

void putU64(vcCache& out, std::uint64_t v) {
  unsigned char b[8];
  // Lowest byte first whatever the host's byte order: 0x0102 goes out as 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  out.write(b, 8);
}

std::uint64_t getU64(vcCache& in) {
  unsigned char b[8];
  trainingdata::readExactly(in, b, 8, u"EOF reading a training item value");
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

}  // namespace

Array<unsigned char> vcPoint::Serialize() const {
  vcCache out;
  trainingdata::writeCompactInt(out, static_cast<int>(values_.size()));
  for (const Ptr<Value>& v : values_) {
    // A null pointer is stored as missing, so it reads back as a MissingValue object and not as
    // null.
    const int type = v ? v->getType() : kMissingType;
    switch (type) {
      case kIntegerType:
        trainingdata::writeCompactInt(out, type);
        putU64(out, static_cast<std::uint64_t>(v->getInteger()));
        break;
      case kDoubleType: {
        trainingdata::writeCompactInt(out, type);
        const double d = v->getDouble();
        std::uint64_t bits;
        // The bits are copied, not converted, so the double reads back exactly.
        std::memcpy(&bits, &d, sizeof bits);
        putU64(out, bits);
        break;
      }
      case kBooleanType: {
        trainingdata::writeCompactInt(out, type);
        const unsigned char b = v->getBoolean() ? 1 : 0;
        out.write(&b, 1);
        break;
      }
      case kMissingType:
      case kNullType:
        trainingdata::writeCompactInt(out, type);
        break;
      default:
        // A value of any other type is stored as its text and reads back as a StringValue.
        trainingdata::writeCompactInt(out, kStringType);
        trainingdata::writeWideString(out, v->getString());
    }
  }
  out.SaveRecord();
  return Array<unsigned char>(out.recordBytes().begin(), out.recordBytes().end());
}

void vcPoint::SetFromSerialized(const Array<unsigned char>& bytes, int& pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) > bytes.size())
    throw InvalidIndexException(pos, static_cast<long long>(bytes.size()));
  vcCache in;
  in.write(bytes.data() + pos, static_cast<unsigned>(bytes.size() - static_cast<std::size_t>(pos)));
  in.SaveRecord();
  in.GetRecord(0);
  // Taken before the count is read, so that the count's own bytes are part of what pos moves by at
  // the end.
  const std::uint64_t total = in.getRemainingBytes();
  const int n = trainingdata::readCompactInt(in);
  // Each value takes at least one byte for its type code, so a count above the bytes present must
  // be wrong.
  if (n < 0 || static_cast<std::uint64_t>(n) > total)
    throw Exception(u"Bad value count %d in a training item", n);
  Array<Ptr<Value>> values;
  for (int i = 0; i < n; ++i) {
    const int type = trainingdata::readCompactInt(in);
    switch (type) {
      case kIntegerType:
        values.add(make<IntegerValue>(static_cast<long long>(getU64(in))));
        break;
      case kDoubleType: {
        const std::uint64_t bits = getU64(in);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        values.add(make<DoubleValue>(d));
        break;
      }
      case kBooleanType: {
        unsigned char b;
        trainingdata::readExactly(in, &b, 1, u"EOF reading a training item value");
        values.add(make<BooleanValue>(b != 0));
        break;
      }
      case kMissingType:
        values.add(make<MissingValue>());
        break;
      case kNullType:
        values.add(make<NullValue>());
        break;
      case kStringType: {
        trainingdata::OptionalWString s;
        trainingdata::readWideString(in, s);
        // An absent string becomes an empty one here.
        values.add(make<StringValue>(s.value_or(WString())));
        break;
      }
      default:
        throw Exception(u"Unknown value type %d in a training item", type);
    }
  }
  // The point and pos change only after every value has been read; a throw before this leaves both
  // as they were.
  values_ = std::move(values);
  pos += static_cast<int>(total - in.getRemainingBytes());
}

void vcPoint::AssignEntryToValue(int entry, Ptr<Value>& out) const {
  // The info's entry count, when there is one, sets the range and may exceed the values held: with
  // 5 entries and 3 values, entry 4 gives a MissingValue and entry 5 throws.
  const int entries = info_ ? info_->GetNumEntries() : static_cast<int>(values_.size());
  if (entry < 0 || entry >= entries) throw InvalidIndexException(entry, entries);
  if (static_cast<std::size_t>(entry) < values_.size() && values_[static_cast<std::size_t>(entry)])
    out = values_[static_cast<std::size_t>(entry)]->copy();
  else
    out = make<MissingValue>();
}

}  // namespace quorl
