#include "compound_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "text_encoding.h"

namespace quorl::sheets {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

bool CompoundFile::hasSignature(const std::vector<std::uint8_t>& leadingBytes) {
  return leadingBytes.size() >= 8 && std::memcmp(leadingBytes.data(), kSignature, 8) == 0;
}

void CompoundFile::fail(const std::string& reason) const {
  throw std::runtime_error("'" + path_ + "' is a corrupt compound file: " + reason);
}

const std::uint8_t* CompoundFile::sector(std::uint32_t index) const {
  const std::uint64_t offset = (static_cast<std::uint64_t>(index) + 1) * sectorSize_;
  if (index > kMaxRegularSector || offset >= bytes_.size())
    fail("sector " + std::to_string(index) + " lies past the end");
  return bytes_.data() + offset;
}

CompoundFile::CompoundFile(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "'");
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes_.size() < 512 || !hasSignature(bytes_)) {
    throw std::runtime_error("'" + path + "' is not a compound file (" + std::to_string(bytes_.size()) +
                             " bytes)");
  }
  const std::uint8_t* header = bytes_.data();
  const unsigned sectorShift = u16(header + 0x1E);
  const unsigned miniShift = u16(header + 0x20);
  if (sectorShift < 7 || sectorShift > 16 || miniShift > sectorShift) fail("bad sector size");
  sectorSize_ = std::size_t{1} << sectorShift;
  miniSectorSize_ = std::size_t{1} << miniShift;
  // Pad a truncated last sector so that every listed sector can be read whole.
  const std::size_t rest = bytes_.size() % sectorSize_;
  if (rest != 0) bytes_.resize(bytes_.size() + sectorSize_ - rest, 0);
  header = bytes_.data();
  const std::uint32_t fatSectorCount = u32(header + 0x2C);
  const std::uint32_t directoryStart = u32(header + 0x30);
  miniCutoff_ = u32(header + 0x38);
  const std::uint32_t miniFatStart = u32(header + 0x3C);
  std::uint32_t difatSector = u32(header + 0x44);

  std::vector<std::uint32_t> fatSectors;
  for (int i = 0; i < 109 && fatSectors.size() < fatSectorCount; ++i) {
    const std::uint32_t entry = u32(header + 0x4C + 4 * i);
    if (entry <= kMaxRegularSector) fatSectors.push_back(entry);
  }
  const std::size_t perSector = sectorSize_ / 4;
  std::size_t guard = 0;
  while (fatSectors.size() < fatSectorCount && difatSector <= kMaxRegularSector) {
    if (++guard > bytes_.size() / sectorSize_) fail("the sector allocation list loops");
    const std::uint8_t* data = sector(difatSector);
    for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatSectorCount; ++i) {
      const std::uint32_t entry = u32(data + 4 * i);
      if (entry <= kMaxRegularSector) fatSectors.push_back(entry);
    }
    difatSector = u32(data + 4 * (perSector - 1));
  }
  for (std::uint32_t index : fatSectors) {
    const std::uint8_t* data = sector(index);
    for (std::size_t i = 0; i < perSector; ++i) fat_.push_back(u32(data + 4 * i));
  }

  const std::vector<std::uint8_t> directory = readChain(directoryStart, UINT64_MAX, false);
  for (std::size_t offset = 0; offset + 128 <= directory.size(); offset += 128) {
    const std::uint8_t* raw = directory.data() + offset;
    Entry entry;
    const std::size_t nameBytes = std::min<std::size_t>(u16(raw + 0x40), 64);
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
      const std::uint16_t unit = u16(raw + i);
      if (unit == 0) break;
      units.push_back(unit);
    }
    entry.name = utf16ToUtf8(units);
    entry.type = raw[0x42];
    entry.start = u32(raw + 0x74);
    entry.size = u32(raw + 0x78);
    if (sectorSize_ > 512) entry.size |= static_cast<std::uint64_t>(u32(raw + 0x7C)) << 32;
    entries_.push_back(std::move(entry));
  }
  if (entries_.empty() || entries_[0].type != 5) fail("no root directory entry");
  if (entries_[0].start <= kMaxRegularSector)
    miniStream_ = readChain(entries_[0].start, entries_[0].size, false);
  if (miniFatStart <= kMaxRegularSector) {
    const std::vector<std::uint8_t> table = readChain(miniFatStart, UINT64_MAX, false);
    for (std::size_t i = 0; i + 4 <= table.size(); i += 4) miniFat_.push_back(u32(table.data() + i));
  }
}

std::vector<std::uint8_t> CompoundFile::readChain(std::uint32_t start, std::uint64_t size, bool mini) const {
  const std::vector<std::uint32_t>& table = mini ? miniFat_ : fat_;
  const std::size_t unit = mini ? miniSectorSize_ : sectorSize_;
  std::vector<std::uint8_t> out;
  std::uint32_t current = start;
  std::size_t steps = 0;
  while (current != kEndOfChain && out.size() < size) {
    if (current >= table.size()) fail("a sector chain points outside the allocation table");
    if (++steps > table.size()) fail("a sector chain loops");
    if (mini) {
      const std::size_t offset = static_cast<std::size_t>(current) * unit;
      if (offset + unit > miniStream_.size()) fail("a mini sector lies past the mini stream");
      out.insert(out.end(), miniStream_.begin() + static_cast<std::ptrdiff_t>(offset),
                 miniStream_.begin() + static_cast<std::ptrdiff_t>(offset + unit));
    } else {
      const std::uint8_t* data = sector(current);
      out.insert(out.end(), data, data + unit);
    }
    current = table[current];
  }
  if (size != UINT64_MAX) {
    if (out.size() < size) fail("a stream is shorter than its directory entry says");
    out.resize(static_cast<std::size_t>(size));
  }
  return out;
}

const CompoundFile::Entry* CompoundFile::find(const std::string& name) const {
  const std::string wanted = lowerAscii(name);
  for (const auto& entry : entries_) {
    if (entry.type == 2 && lowerAscii(entry.name) == wanted) return &entry;
  }
  return nullptr;
}

bool CompoundFile::hasStream(const std::string& name) const { return find(name) != nullptr; }

std::vector<std::uint8_t> CompoundFile::readStream(const std::string& name) const {
  const Entry* entry = find(name);
  if (entry == nullptr) fail("no stream named '" + name + "'");
  if (entry->size == 0) return {};
  return readChain(entry->start, entry->size, entry->size < miniCutoff_);
}

}  // namespace quorl::sheets
