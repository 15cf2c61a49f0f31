/*
 * Builds SAS transport files as bytes in memory, for tests to feed to a reader. Calls append to
 * one buffer in file order: library first, then a member with its variable descriptions, then that
 * member's observations. The member call remembers the variables with their resolved positions,
 * and later observations are laid out by them. Values arrive already encoded, by the static
 * helpers or by hand, and raw bytes can be added anywhere to form unusual files.
 */
#include "xpt_file_builder.h"

#include "quorl/math_utils.h"

namespace xpt::testing {
namespace {

std::string padded(const std::string& value, std::size_t size) {
  std::string out = value.substr(0, size);
  out.resize(size, ' ');
  return out;
}

// Writes the high byte first, whatever the machine's own order: 140 becomes 00 8C. The string must
// already reach past offset + 1.
void putInt16(std::string& out, std::size_t offset, std::int16_t value) {
  out[offset] = static_cast<char>((value >> 8) & 0xFF);
  out[offset + 1] = static_cast<char>(value & 0xFF);
}

void putInt32(std::string& out, std::size_t offset, std::int32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

// The fixed parts take 20 + 8 + 20 = 48 characters, which leaves 32 for the tail; a longer tail is
// cut and a shorter one filled with blanks.
std::string XptFileBuilder::headerRecord(const std::string& kind, const std::string& tail) {
  return padded("HEADER RECORD*******" + padded(kind, 8) + "HEADER RECORD!!!!!!!" + tail, 80);
}

XptFileBuilder& XptFileBuilder::library() {
  raw(headerRecord("LIBRARY", "000000000000000000000000000000  "));
  raw(padded("SAS     SAS     SASLIB  9.4     X64_10PR                        01JAN24:00:00:00", 80));
  raw(padded("01JAN24:00:00:00", 80));
  return *this;
}

XptFileBuilder& XptFileBuilder::member(const std::string& name, const std::vector<BuiltVariable>& variables,
                                       int declaredCount, bool obsHeader, std::size_t namestrSize) {
  // The one inserted zero turns 140 into "0140", so the size is expected to have three digits.
  raw(headerRecord("MEMBER",
                   "00000000000000000160000000" + std::to_string(namestrSize).insert(0, 4 - 3, '0')));
  raw(headerRecord("DSCRPTR", "000000000000000000000000000000  "));
  raw(padded(
      "SAS     " + padded(name, 8) + "SASDATA 9.4     X64_10PR                        01JAN24:00:00:00", 80));
  raw(padded("01JAN24:00:00:00                " + padded("label of " + name, 40), 80));
  // A count given by the caller goes into the header only; the loop below still writes every
  // variable, so a test can make the two disagree.
  const int count = declaredCount < 0 ? static_cast<int>(variables.size()) : declaredCount;
  std::string countText = std::to_string(count);
  countText.insert(0, 4 - countText.size(), '0');
  raw(headerRecord("NAMESTR", "000000" + countText + "00000000000000000000"));

  // Observations follow the latest member, so the variables of the one before must go.
  variables_.clear();
  std::int32_t position = 0;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    BuiltVariable variable = variables[i];
    // Lengths 8 and 4 give positions 0 and 8, and the next variable starts at 12. An explicit
    // position also moves the variables after it.
    if (variable.position < 0) variable.position = position;
    position = variable.position + variable.length;
    // Fields not written below stay zero. The last write ends at byte 88, so namestrSize must be
    // at least that.
    std::string record(namestrSize, '\0');
    putInt16(record, 0, variable.type);
    putInt16(record, 4, variable.length);
    putInt16(record, 6, variable.number ? variable.number : static_cast<std::int16_t>(i + 1));
    record.replace(8, 8, padded(variable.name, 8));
    record.replace(16, 40, padded(variable.label, 40));
    record.replace(56, 8, padded(variable.format, 8));
    record.replace(72, 8, padded(variable.informat, 8));
    putInt32(record, 84, variable.position);
    raw(record);
    variables_.push_back(variable);
  }
  // Descriptions run on without gaps and only their end is padded: three of 140 bytes make 420,
  // and 60 blanks bring them to 480.
  padToRecord();
  if (obsHeader) raw(headerRecord("OBS", "000000000000000000000000000000  "));
  return *this;
}

XptFileBuilder& XptFileBuilder::observation(const std::vector<std::string>& values) {
  std::string record;
  for (std::size_t i = 0; i < values.size() && i < variables_.size(); ++i) {
    const BuiltVariable& variable = variables_[i];
    const std::size_t end = static_cast<std::size_t>(variable.position + variable.length);
    // Growing only when needed lets positions come in any order, and gaps between variables stay
    // blank. Values beyond the member's variables are ignored.
    if (record.size() < end) record.resize(end, ' ');
    record.replace(static_cast<std::size_t>(variable.position), values[i].size(), values[i]);
  }
  // No padding here, because observations follow one another across the 80-byte grid. Call
  // padToRecord() after the last one, since member() does not align the buffer before its first
  // header.
  return raw(record);
}

XptFileBuilder& XptFileBuilder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

XptFileBuilder& XptFileBuilder::padToRecord() {
  if (bytes_.size() % 80 != 0) bytes_.append(80 - bytes_.size() % 80, ' ');
  return *this;
}

std::string XptFileBuilder::numeric(double value, std::size_t length) {
  const auto bytes = vcMathUtils::ieeeToTransport(value);
  // A length below 8 keeps the leading bytes, so the number loses precision but not its sign or
  // exponent.
  return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// The tag takes the first byte and the rest stay zero, so length must be at least 1.
std::string XptFileBuilder::missing(char tag, std::size_t length) {
  std::string out(length, '\0');
  out[0] = tag;
  return out;
}

std::string XptFileBuilder::text(const std::string& value, std::size_t length) {
  return padded(value, length);
}

}  // namespace xpt::testing
