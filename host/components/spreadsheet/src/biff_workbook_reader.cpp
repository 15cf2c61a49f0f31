#include "biff_workbook_reader.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cell_text.h"
#include "compound_file.h"
#include "number_format_rules.h"
#include "sheet_grid.h"
#include "text_encoding.h"

namespace quorl::sheets {

namespace {

namespace record {
constexpr std::uint16_t kBof8 = 0x0809, kBof4 = 0x0409, kBof3 = 0x0209, kBof2 = 0x0009;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F, kCodePage = 0x0042, kDateMode = 0x0022;
constexpr std::uint16_t kBoundSheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C;
constexpr std::uint16_t kFormat = 0x041E, kFormat2 = 0x001E;
constexpr std::uint16_t kXf = 0x00E0, kXf4 = 0x0443, kXf3 = 0x0243, kXf2 = 0x0043;
constexpr std::uint16_t kLabelSst = 0x00FD, kLabel = 0x0204, kLabel2 = 0x0004, kRString = 0x00D6;
constexpr std::uint16_t kNumber = 0x0203, kNumber2 = 0x0003, kInteger2 = 0x0002, kRk = 0x027E,
                        kMulRk = 0x00BD;
constexpr std::uint16_t kBoolErr = 0x0205, kBoolErr2 = 0x0005;
constexpr std::uint16_t kFormula = 0x0006, kFormula3 = 0x0206, kFormula4 = 0x0406;
constexpr std::uint16_t kString = 0x0207, kString2 = 0x0007;
}  // namespace record

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }
double f64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  return std::bit_cast<double>(bits);
}

double rkValue(std::uint32_t rk) {
  double value = 0;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return (rk & 1) ? value / 100.0 : value;
}

bool isBof(std::uint16_t id) {
  return id == record::kBof8 || id == record::kBof4 || id == record::kBof3 || id == record::kBof2;
}

constexpr std::size_t kMaxColumns = 256;
constexpr std::size_t kMaxRows = 65536, kMaxRowsBefore8 = 16384;

struct Record {
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;  // of the record header in the stream
};

// Walks the records of a workbook stream.
class RecordCursor {
 public:
  RecordCursor(const std::vector<std::uint8_t>& stream, std::size_t offset)
      : stream_(stream), offset_(offset) {}

  bool next(Record& out) {
    if (offset_ + 4 > stream_.size()) {
      if (offset_ < stream_.size()) cut_ = true;
      offset_ = stream_.size();
      return false;
    }
    out.offset = offset_;
    out.id = u16(&stream_[offset_]);
    const std::size_t size = u16(&stream_[offset_ + 2]);
    const std::size_t available = stream_.size() - offset_ - 4;
    if (size > available) cut_ = true;
    out.size = size < available ? size : available;
    out.data = stream_.data() + offset_ + 4;
    offset_ += 4 + out.size;
    return true;
  }
  // The next record's id without consuming it; 0 at the end.
  std::uint16_t peekId() const { return offset_ + 4 <= stream_.size() ? u16(&stream_[offset_]) : 0; }
  // A record ran past the end of the stream.
  bool cut() const { return cut_; }

 private:
  const std::vector<std::uint8_t>& stream_;
  std::size_t offset_;
  bool cut_ = false;
};

// Reads BIFF8 unicode strings that may continue across CONTINUE record boundaries; at each
// boundary inside the characters a new option byte says whether they are 8 or 16 bits wide.
class ContinuedReader {
 public:
  void addBlock(const std::uint8_t* data, std::size_t size) { blocks_.push_back({data, size}); }

  bool atEnd() {
    skipExhausted();
    return block_ >= blocks_.size();
  }

  std::uint8_t byte() {
    skipExhausted();
    if (block_ >= blocks_.size()) throw std::out_of_range("string table ends early");
    return blocks_[block_].data[pos_++];
  }
  std::uint16_t word() {
    const std::uint8_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  std::uint32_t dword() {
    const std::uint16_t low = word();
    return low | (static_cast<std::uint32_t>(word()) << 16);
  }
  void skip(std::size_t count) {
    while (count > 0) {
      skipExhausted();
      if (block_ >= blocks_.size()) throw std::out_of_range("string table ends early");
      const std::size_t step = std::min(count, blocks_[block_].size - pos_);
      pos_ += step;
      count -= step;
    }
  }

  std::string unicodeString() {
    const std::size_t length = word();
    std::uint8_t options = byte();
    std::size_t runs = 0;
    std::uint32_t extension = 0;
    if (options & 0x08) runs = word();
    if (options & 0x04) extension = dword();
    std::vector<std::uint16_t> units;
    units.reserve(length);
    while (units.size() < length) {
      if (pos_ >= currentSize()) {
        // Characters continue in the next block, which starts with its own option byte.
        advanceBlock();
        if (block_ >= blocks_.size()) throw std::out_of_range("string table ends early");
        options = blocks_[block_].data[pos_++];
      }
      if (options & 0x01) {
        units.push_back(word());
      } else {
        units.push_back(byte());
      }
    }
    skip(runs * 4 + extension);
    return utf16ToUtf8(units);
  }

 private:
  struct Block {
    const std::uint8_t* data;
    std::size_t size;
  };
  std::size_t currentSize() const { return block_ < blocks_.size() ? blocks_[block_].size : 0; }
  void advanceBlock() {
    ++block_;
    pos_ = 0;
  }
  void skipExhausted() {
    while (block_ < blocks_.size() && pos_ >= blocks_[block_].size) advanceBlock();
  }

  std::vector<Block> blocks_;
  std::size_t block_ = 0;
  std::size_t pos_ = 0;
};

struct SheetEntry {
  std::string name;
  std::size_t offset = 0;
};

class BiffWorkbookReader {
 public:
  explicit BiffWorkbookReader(const std::string& path) : path_(path) {}

  Workbook read(std::vector<std::uint8_t> leadingBytes) {
    if (CompoundFile::hasSignature(leadingBytes)) {
      loadFromCompoundFile();
    } else {
      // BIFF2-4 files are often a bare record stream without a compound file around it.
      std::ifstream in(path_, std::ios::binary);
      stream_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    RecordCursor cursor(stream_, 0);
    Record bof;
    if (!cursor.next(bof) || !isBof(bof.id) || bof.size < 4) {
      throw std::runtime_error(
          "'" + path_ + "' is a corrupt workbook: the workbook stream does not start with a BOF record");
    }
    version_ = biffVersion(bof);
    Workbook workbook;
    const std::uint16_t substreamType = u16(bof.data + 2);
    if (substreamType == 0x0010) {
      // A BIFF2-4 file holding a single worksheet and no workbook globals.
      workbook.sheets.push_back(readOneSheet("Sheet 1", cursor, false));
      return workbook;
    }
    readGlobals(cursor);
    for (const auto& entry : sheets_) {
      RecordCursor sheetCursor(stream_, entry.offset);
      workbook.sheets.push_back(readOneSheet(entry.name, sheetCursor, true));
    }
    return workbook;
  }

 private:
  void loadFromCompoundFile() {
    CompoundFile file(path_);
    if (file.hasStream("EncryptedPackage") || file.hasStream("EncryptionInfo")) {
      throw std::runtime_error("'" + path_ + "' is encrypted (password protected) and cannot be read");
    }
    if (file.hasStream("Workbook")) {
      stream_ = file.readStream("Workbook");
    } else if (file.hasStream("Book")) {
      stream_ = file.readStream("Book");
    } else {
      throw std::runtime_error("'" + path_ +
                               "' is not a workbook: the compound file holds no workbook stream");
    }
  }

  [[noreturn]] void corrupt(const std::string& reason) const {
    throw std::runtime_error("'" + path_ + "' is a corrupt workbook: " + reason);
  }

  static int biffVersion(const Record& bof) {
    switch (bof.id) {
      case record::kBof2:
        return 2;
      case record::kBof3:
        return 3;
      case record::kBof4:
        return 4;
      default:
        return u16(bof.data) >= 0x0600 ? 8 : 5;
    }
  }

  // An 8-bit string in the workbook's code page.
  std::string byteString(const std::uint8_t* data, std::size_t size) const {
    return codePageToUtf8(reinterpret_cast<const char*>(data), size, codePage_);
  }

  // A BIFF8 string inside one record: length (1 or 2 bytes), option byte, characters.
  std::string unicodeString(const Record& r, std::size_t offset, std::size_t lengthBytes) const {
    if (offset + lengthBytes + 1 > r.size) return {};
    const std::size_t length = lengthBytes == 1 ? r.data[offset] : u16(r.data + offset);
    const std::uint8_t options = r.data[offset + lengthBytes];
    std::size_t pos = offset + lengthBytes + 1;
    if (options & 0x08) pos += 2;
    if (options & 0x04) pos += 4;
    std::vector<std::uint16_t> units;
    const std::size_t width = (options & 0x01) ? 2 : 1;
    for (std::size_t i = 0; i < length && pos + width <= r.size; ++i, pos += width) {
      units.push_back(width == 2 ? u16(r.data + pos) : r.data[pos]);
    }
    return utf16ToUtf8(units);
  }

  // A cell text: BIFF8 unicode string, else an 8-bit string with a 1 or 2 byte length.
  std::string cellString(const Record& r, std::size_t offset, std::size_t lengthBytes) const {
    if (version_ >= 8) return unicodeString(r, offset, lengthBytes);
    if (offset + lengthBytes > r.size) return {};
    std::size_t length = lengthBytes == 1 ? r.data[offset] : u16(r.data + offset);
    const std::size_t start = offset + lengthBytes;
    if (start + length > r.size) length = r.size - start;
    return byteString(r.data + start, length);
  }

  void readGlobals(RecordCursor& cursor) {
    Record r;
    while (cursor.next(r)) {
      if (cursor.cut()) corrupt("the workbook stream is cut short inside its global records");
      switch (r.id) {
        case record::kEof:
          return;
        case record::kFilePass:
          throw std::runtime_error("'" + path_ + "' is encrypted (password protected) and cannot be read");
        case record::kCodePage:
          if (r.size >= 2) codePage_ = u16(r.data);
          break;
        case record::kDateMode:
          if (r.size >= 2) date1904_ = u16(r.data) == 1;
          break;
        case record::kBoundSheet:
          readBoundSheet(r);
          break;
        case record::kSst:
          readSharedStrings(r, cursor);
          break;
        case record::kFormat:
        case record::kFormat2:
          readFormat(r);
          break;
        case record::kXf:
        case record::kXf4:
        case record::kXf3:
        case record::kXf2:
          readXf(r);
          break;
        default:
          break;
      }
    }
    corrupt("the workbook stream ends before the end of its global records (the file is cut short)");
  }

  // One worksheet; a sheet that cannot be read is answered with its error.
  Sheet readOneSheet(const std::string& name, RecordCursor& cursor, bool expectBof) {
    Sheet sheet;
    sheet.name = name;
    try {
      readSheet(cursor, expectBof, sheet);
    } catch (const std::runtime_error& error) {
      sheet.rows.clear();
      sheet.rowCount = sheet.columnCount = 0;
      sheet.error = "sheet '" + name + "' cannot be read: " + error.what();
    }
    return sheet;
  }

  void readBoundSheet(const Record& r) {
    if (r.size < 7) return;
    SheetEntry entry;
    entry.offset = u32(r.data);
    // Only worksheets; charts, macro sheets and code modules hold no cells.
    if (r.data[5] != 0) return;
    entry.name = version_ >= 8 ? unicodeString(r, 6, 1) : cellString(r, 6, 1);
    if (entry.offset >= stream_.size())
      corrupt("sheet '" + entry.name + "' starts past the end of the stream");
    sheets_.push_back(std::move(entry));
  }

  void readSharedStrings(const Record& first, RecordCursor& cursor) {
    if (first.size < 8) return;
    ContinuedReader reader;
    reader.addBlock(first.data + 8, first.size - 8);
    Record next;
    while (cursor.peekId() == record::kContinue && cursor.next(next)) reader.addBlock(next.data, next.size);
    const std::uint32_t count = u32(first.data + 4);
    try {
      while (sharedStrings_.size() < count && !reader.atEnd())
        sharedStrings_.push_back(reader.unicodeString());
    } catch (const std::out_of_range&) {
      // A truncated table keeps the strings read so far.
    }
  }

  void readFormat(const Record& r) {
    std::string code;
    unsigned key = 0;
    if (version_ >= 8) {
      if (r.size < 2) return;
      key = u16(r.data);
      code = unicodeString(r, 2, 2);
    } else if (version_ == 5) {
      if (r.size < 3) return;
      key = u16(r.data);
      code = cellString(r, 2, 1);
    } else {
      key = formatCount_;
      code = cellString(r, version_ == 4 ? 2 : 0, 1);
    }
    ++formatCount_;
    formatIsDate_[key] = isXlsDateFormatCode(code);
  }

  void readXf(const Record& r) {
    unsigned key = 0;
    if (version_ >= 5) {
      if (r.size < 4) return;
      key = u16(r.data + 2);
    } else if (version_ >= 3) {
      if (r.size < 2) return;
      key = r.data[1];
    } else {
      if (r.size < 3) return;
      key = r.data[2] & 0x3F;
    }
    const auto known = formatIsDate_.find(key);
    const bool isDate =
        known != formatIsDate_.end() ? known->second : (version_ >= 5 && isXlsBuiltinDateFormat(key));
    xfIsDate_.push_back(isDate);
  }

  // The text of a number cell of record r; its format (XF) tells a date. A BIFF5 or BIFF8 number
  // names one of the workbook's formats.
  std::string numberText(const Record& r, double value, unsigned xf) const {
    if (version_ >= 5 && !xfIsDate_.empty() && xf >= xfIsDate_.size())
      badRecord(r, "its format " + std::to_string(xf) + " is beyond the workbook's " +
                       std::to_string(xfIsDate_.size()) + " formats");
    if (xf < xfIsDate_.size() && xfIsDate_[xf]) {
      if (auto date = formatDateSerial(value, date1904_)) return *date;
    }
    return formatNumber(value);
  }

  // The bytes a cell record holds at least (the fields read from it); 0 for a record of no cell.
  std::size_t cellRecordSize(std::uint16_t id) const {
    switch (id) {
      case record::kLabelSst:
        return 10;
      case record::kLabel:
      case record::kRString:
      case record::kLabel2:
        return 8;
      case record::kNumber:
        return 14;
      case record::kNumber2:
        return 15;
      case record::kInteger2:
        return 9;
      case record::kRk:
        return 10;
      case record::kMulRk:
        return 12;
      case record::kBoolErr:
        return 8;
      case record::kBoolErr2:
        return 9;
      case record::kFormula:
      case record::kFormula3:
      case record::kFormula4:
        return version_ == 2 ? 15 : 14;
      default:
        return 0;
    }
  }

  static const char* recordName(std::uint16_t id) {
    switch (id) {
      case record::kLabelSst:
        return "LABELSST";
      case record::kLabel:
      case record::kLabel2:
        return "LABEL";
      case record::kRString:
        return "RSTRING";
      case record::kNumber:
      case record::kNumber2:
        return "NUMBER";
      case record::kInteger2:
        return "INTEGER";
      case record::kRk:
        return "RK";
      case record::kMulRk:
        return "MULRK";
      case record::kBoolErr:
      case record::kBoolErr2:
        return "BOOLERR";
      default:
        return "FORMULA";
    }
  }

  [[noreturn]] void badRecord(const Record& r, const std::string& what) const {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", r.id);
    corrupt(std::string("the ") + recordName(r.id) + " record (" + id + ") at byte " +
            std::to_string(r.offset) + " of the workbook stream is damaged: " + what);
  }

  // A cell record holds its fields, and its cells lie inside the sheet: 256 columns, and 65,536
  // rows (16,384 before BIFF8).
  void checkCellRecord(const Record& r, std::size_t needed) const {
    if (r.size < needed)
      badRecord(
          r, "it is " + std::to_string(r.size) + " bytes long, shorter than its " + std::to_string(needed));
    const std::size_t row = u16(r.data), column = u16(r.data + 2);
    std::size_t lastColumn = column;
    if (r.id == record::kMulRk) {
      const std::size_t cells = (r.size - 6) / 6;
      lastColumn = u16(r.data + r.size - 2);
      if ((r.size - 6) % 6 != 0 || lastColumn != column + cells - 1)
        badRecord(r, "its " + std::to_string(cells) + " cells from column " + std::to_string(column) +
                         " do not end at its last column " + std::to_string(lastColumn));
    }
    if (lastColumn >= kMaxColumns)
      badRecord(r, "column " + std::to_string(lastColumn) + " is beyond the sheet's " +
                       std::to_string(kMaxColumns) + " columns");
    const std::size_t rows = version_ >= 8 ? kMaxRows : kMaxRowsBefore8;
    if (row >= rows)
      badRecord(r, "row " + std::to_string(row) + " is beyond the sheet's " + std::to_string(rows) + " rows");
  }

  // Parses one worksheet substream up to its EOF, skipping embedded chart substreams.
  void readSheet(RecordCursor& cursor, bool expectBof, Sheet& sheet) {
    SheetGrid grid;
    bool ended = false;
    Record r;
    if (expectBof && (!cursor.next(r) || !isBof(r.id))) corrupt("a sheet does not start with a BOF record");
    int nested = 0;
    // Where a FORMULA with a text result waits for the STRING record that follows it.
    bool pendingString = false;
    std::size_t pendingRow = 0, pendingColumn = 0;
    const bool biff2 = version_ == 2;
    while (cursor.next(r)) {
      if (isBof(r.id)) {
        ++nested;
        continue;
      }
      if (r.id == record::kEof) {
        if (nested == 0) {
          ended = true;
          break;
        }
        --nested;
        continue;
      }
      if (nested > 0) continue;
      const std::uint8_t* d = r.data;
      if (r.id == record::kString || r.id == record::kString2) {
        // The text result of the formula before it.
        if (pendingString) {
          grid.set(pendingRow, pendingColumn, cellString(r, 0, r.id == record::kString2 ? 1 : 2), true);
          pendingString = false;
        }
        continue;
      }
      const std::size_t needed = cellRecordSize(r.id);
      if (needed == 0) continue;  // no cell
      checkCellRecord(r, needed);
      const std::size_t row = u16(d);
      const std::size_t column = u16(d + 2);
      const unsigned xf = biff2 ? d[4] & 0x3F : u16(d + 4);
      switch (r.id) {
        case record::kLabelSst: {
          const std::uint32_t index = u32(d + 6);
          if (index >= sharedStrings_.size())
            badRecord(r, "its string " + std::to_string(index) + " is beyond the " +
                             std::to_string(sharedStrings_.size()) + " strings of the shared string table");
          grid.set(row, column, sharedStrings_[index], true);
        } break;
        case record::kLabel:
        case record::kRString:
          grid.set(row, column, cellString(r, 6, 2), true);
          break;
        case record::kLabel2:
          grid.set(row, column, cellString(r, 7, 1), true);
          break;
        case record::kNumber:
          grid.set(row, column, numberText(r, f64(d + 6), xf), true);
          break;
        case record::kNumber2:
          grid.set(row, column, numberText(r, f64(d + 7), xf), true);
          break;
        case record::kInteger2:
          grid.set(row, column, numberText(r, u16(d + 7), xf), true);
          break;
        case record::kRk:
          grid.set(row, column, numberText(r, rkValue(u32(d + 6)), xf), true);
          break;
        case record::kMulRk:
          for (std::size_t pos = 4, col = column; pos + 6 <= r.size - 2; pos += 6, ++col) {
            grid.set(row, col, numberText(r, rkValue(u32(d + pos + 2)), u16(d + pos)), true);
          }
          break;
        case record::kBoolErr:
        case record::kBoolErr2: {
          const std::size_t at = r.id == record::kBoolErr2 ? 7 : 6;
          grid.set(row, column, d[at + 1] ? std::string() : (d[at] ? "True" : "False"), true);
          break;
        }
        case record::kFormula:
        case record::kFormula3:
        case record::kFormula4: {
          const std::size_t at = biff2 ? 7 : 6;
          const std::uint8_t* result = d + at;
          if (version_ >= 5 && result[6] == 0xFF && result[7] == 0xFF) {
            switch (result[0]) {
              case 0:
                pendingString = true;
                pendingRow = row;
                pendingColumn = column;
                break;
              case 1:
                grid.set(row, column, result[2] ? "True" : "False", true);
                break;
              default:  // 2 error, 3 empty text
                grid.set(row, column, std::string(), true);
                break;
            }
          } else {
            grid.set(row, column, numberText(r, f64(result), xf), true);
          }
          break;
        }
        default:
          break;
      }
    }
    if (!ended || cursor.cut()) corrupt("the sheet ends before its EOF record (the file is cut short)");
    grid.takeInto(sheet);
  }

  std::string path_;
  std::vector<std::uint8_t> stream_;
  int version_ = 8;
  unsigned codePage_ = 1252;
  bool date1904_ = false;
  std::vector<SheetEntry> sheets_;
  std::vector<std::string> sharedStrings_;
  std::map<unsigned, bool> formatIsDate_;
  unsigned formatCount_ = 0;
  std::vector<bool> xfIsDate_;
};

}  // namespace

bool looksLikeBiffStream(const std::vector<std::uint8_t>& leadingBytes) {
  return leadingBytes.size() >= 4 && isBof(u16(leadingBytes.data())) && u16(leadingBytes.data() + 2) >= 4 &&
         u16(leadingBytes.data() + 2) <= 20;
}

Workbook readBiffWorkbook(const std::string& path, std::vector<std::uint8_t> leadingBytes) {
  return BiffWorkbookReader(path).read(std::move(leadingBytes));
}

}  // namespace quorl::sheets
