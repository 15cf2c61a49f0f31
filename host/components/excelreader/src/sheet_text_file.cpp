/*
 * Builds a sheet's file name and text and writes the text to a new private file. makeSheetText
 * walks the extent row by row, merging in the sparse cells, and writeField escapes and quotes each
 * cell. The text gathers in one string that is handed to a flush callback whenever it reaches
 * kPieceBytes: sheetText passes one that does nothing and so keeps it all, while
 * writeSheetTextFile writes each piece out and empties the string. Whoever supplies the callback
 * has to deal with what remains after the last row.
 */
#include "quorl/sheet_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorl/exception.h"

namespace quorl {

namespace {

// Keeps file names well inside the usual 255-byte limit; cut at a UTF-8 character start.
constexpr std::size_t kMaxSheetNameBytes = 180;

// Sheets whose extent holds at most this many cells are written with every field of every line.
constexpr std::size_t kWholeSheetCells = std::size_t{1} << 24;

bool equalsNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x" four hex digits "_" starts at text[at].
bool escapeAt(const std::string& text, std::size_t at) {
  // The length is checked first, as the form takes seven bytes and text[at + 6] is read.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  for (std::size_t i = at + 2; i < at + 6; ++i)
    if (!isHexDigit(text[i])) return false;
  return true;
}

bool needsEscapes(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // 0xEF also starts characters other than U+FEFF. Answering true for them costs only a copy,
    // because escaped() leaves them as they are.
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xEF || (c == '_' && escapeAt(text, i))) return true;
  }
  return false;
}

void appendEscape(std::string& out, unsigned unit) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Takes four bits at a time from the highest down: 0x0D gives "_x000D_".
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  out += '_';
}

// The cell text with what the line reader would not give back as it is written as an escape.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') {
      appendEscape(out, c);
    } else if (c == 0xEF && text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      appendEscape(out, 0xFEFF);
      // The byte-order mark takes three bytes; the loop's own step passes the third.
      i += 2;
    } else if (c == '_' && escapeAt(text, i)) {
      // Only the underscore is replaced and the rest is copied: "_x0041_" becomes "_x005F_x0041_",
      // which decodes to the original text and not to "A".
      appendEscape(out, '_');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool needsQuotes(const std::string& field, char delimiter) {
  for (char c : field)
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void writeField(std::string& out, const std::string& cell, char delimiter) {
  const std::string* field = &cell;
  std::string escapedText;
  // Escaping comes before the quoting test, which has to judge the text that is really written.
  // Cells that need no escape are not copied.
  if (needsEscapes(cell)) {
    escapedText = escaped(cell);
    field = &escapedText;
  }
  if (!needsQuotes(*field, delimiter)) {
    out += *field;
    return;
  }
  out += '"';
  for (char c : *field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string sheetTextFileName(std::size_t fileNumber, const std::string& sheetName, std::size_t sheetNumber) {
  std::string encoded;
  for (std::size_t i = 0; i < sheetName.size(); ++i) {
    const char c = sheetName[i];
    const bool characterStart = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The cut falls only where a character starts, so the encoded name may pass the limit by up to
    // three bytes: at 179 bytes a four-byte character still fits in, giving 183. Names cut to the
    // same text still differ by the sheet number.
    if (characterStart && encoded.size() >= kMaxSheetNameBytes) break;
    switch (c) {
      case ',':
        encoded += "%2C";
        break;
      case '/':
        encoded += "%2F";
        break;
      case '\\':
        encoded += "%5C";
        break;
      case '\0':
        encoded += "%00";
        break;
      default:
        encoded += c;
        break;
    }
  }
  return std::to_string(fileNumber) + "-_-" + encoded + "-_-" + std::to_string(sheetNumber) + ".csv";
}

char sheetTextDelimiter(const std::string& text) {
  // The size counts bytes, so a single character outside ASCII does not match here and ends up as
  // a comma.
  if (text.size() == 1) return text[0];
  if (equalsNoCase(text, "Tab")) return '\t';
  if (equalsNoCase(text, "Space")) return ' ';
  if (equalsNoCase(text, "Colon")) return ':';
  if (equalsNoCase(text, "Semicolon")) return ';';
  return ',';
}

namespace {

// The sheet's text, handed to flush in pieces of about kPieceBytes (and what is left at the end).
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

template <class Flush>
void makeSheetText(const sheets::Sheet& sheet, char delimiter, std::string& out, Flush&& flush) {
  // Dividing avoids the overflow that rowCount * columnCount could have, and the test for zero
  // columns avoids dividing by zero. With 100 columns, up to 167772 rows are written whole.
  const bool whole = sheet.columnCount == 0 || sheet.rowCount <= kWholeSheetCells / sheet.columnCount;
  auto held = sheet.rows.begin();
  for (std::size_t r = 0; r < sheet.rowCount; ++r) {
    // Checked between rows only, so a piece holds whole lines and can exceed kPieceBytes by the
    // length of a row.
    if (out.size() >= kPieceBytes) flush(out);
    // held moves on only when its row is reached, which relies on ascending row indices; rows in
    // the gaps get a null row.
    const sheets::SheetRow* row = held != sheet.rows.end() && held->index == r ? &*held++ : nullptr;
    // The first line carries every column, so that the reader knows them all from there on.
    const std::size_t fields = r == 0 || whole ? sheet.columnCount : (row ? row->cells.back().column + 1 : 0);
    // Such a line would come out empty. With two or more fields the delimiters already keep it
    // from being empty.
    if (fields <= 1 && (!row || row->cells.empty())) {
      out += "\"\"\n";
      continue;
    }
    std::size_t next = 0;
    for (std::size_t c = 0; c < fields; ++c) {
      if (c) out += delimiter;
      // Cells are in ascending column order, so one forward index finds them all; a column without
      // a cell leaves an empty field.
      if (row && next < row->cells.size() && row->cells[next].column == c)
        writeField(out, row->cells[next++].text, delimiter);
    }
    out += '\n';
  }
}

int createPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw Exception(u"Cannot create the text file '%s': %s", path.c_str(), std::strerror(error));
  }
  return fd;
}

void writeAll(int fd, const std::string& path, const char* text, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can change it. The descriptor is closed here because the
      // callers do not catch the exception.
      const int error = errno;
      ::close(fd);
      throw Exception(u"Cannot write the text file '%s': %s", path.c_str(), std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
}

// A failed close is reported as a failed write, since the system may report a write error only
// then.
void closeFile(int fd, const std::string& path) {
  if (::close(fd) != 0) {
    const int error = errno;
    throw Exception(u"Cannot write the text file '%s': %s", path.c_str(), std::strerror(error));
  }
}

}  // namespace

std::string sheetText(const sheets::Sheet& sheet, char delimiter) {
  std::string out;
  makeSheetText(sheet, delimiter, out, [](std::string&) {});
  return out;
}

void writeSheetTextFile(const std::string& path, const sheets::Sheet& sheet, char delimiter) {
  const int fd = createPrivateFile(path);
  std::string out;
  // The extra quarter leaves room for the row that takes a piece past kPieceBytes, so the string
  // seldom has to grow.
  out.reserve(kPieceBytes + kPieceBytes / 4);
  makeSheetText(sheet, delimiter, out, [&](std::string& piece) {
    writeAll(fd, path, piece.data(), piece.size());
    // Without this the same text would be written again with the next piece; the capacity is
    // normally kept for reuse.
    piece.clear();
  });
  // Text added since the last flush has not been written yet.
  writeAll(fd, path, out.data(), out.size());
  closeFile(fd, path);
}

void writePrivateFile(const std::string& path, const std::string& text) {
  const int fd = createPrivateFile(path);
  writeAll(fd, path, text.data(), text.size());
  closeFile(fd, path);
}

}  // namespace quorl
