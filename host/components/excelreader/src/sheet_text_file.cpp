#include "quorl/sheet_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "quorl/exception.h"

namespace quorl {

namespace {

// Keeps file names well inside the usual 255-byte limit; cut at a UTF-8 character start.
constexpr std::size_t kMaxSheetNameBytes = 180;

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

bool needsQuotes(const std::string& field, char delimiter) {
  for (char c : field)
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void writeField(std::string& out, const std::string& field, char delimiter) {
  if (!needsQuotes(field, delimiter)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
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
  if (text.size() == 1) return text[0];
  if (equalsNoCase(text, "Tab")) return '\t';
  if (equalsNoCase(text, "Space")) return ' ';
  if (equalsNoCase(text, "Colon")) return ':';
  if (equalsNoCase(text, "Semicolon")) return ';';
  return ',';
}

std::string sheetText(const sheets::Sheet& sheet, char delimiter) {
  if (delimiter == ',') {
    std::ostringstream out;
    sheets::writeSheetCsv(sheet, out);
    return out.str();
  }
  std::string out;
  for (const auto& row : sheet.rows) {
    if (row.size() == 1 && row[0].empty()) {
      out += "\"\"";
    } else {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += delimiter;
        writeField(out, row[i], delimiter);
      }
    }
    out += '\n';
  }
  return out;
}

void writePrivateFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw Exception(u"Cannot create the text file '%s': %s", path.c_str(), std::strerror(error));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      throw Exception(u"Cannot write the text file '%s': %s", path.c_str(), std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    throw Exception(u"Cannot write the text file '%s': %s", path.c_str(), std::strerror(error));
  }
}

}  // namespace quorl
