/*
 * Turns size and thread texts into numbers and layers them into host settings. The parsers are
 * strict: the whole text must be used up, and failures become UsageErrors carrying the name the
 * caller passed in. hostSettingsFrom starts from the defaults, then lets the environment and
 * finally the options overwrite them.
 */
#include "host_settings_options.h"

#include <cstdlib>
#include <limits>

#include "runner_error.h"

namespace dravelin {

std::size_t parseByteSize(const std::string& text, const std::string& what) {
  std::size_t i = 0, value = 0;
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  bool overflow = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    std::size_t digit = static_cast<std::size_t>(text[i] - '0');
    // Tests before multiplying whether value * 10 + digit would pass max. Overflow is only noted
    // here, so that malformed text such as a huge number followed by "x" is still reported as
    // malformed.
    if (value > (max - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) throw UsageError(what + " takes a size such as 64M, not '" + text + "'");
  int shift = 0;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        break;
    }
    // An unknown letter leaves shift at 0 and is not consumed, so the length check below rejects
    // it. "5B" passes as 5 bytes.
    if (shift) ++i;
    if (i < text.size() && (text[i] == 'b' || text[i] == 'B')) ++i;
  }
  if (i != text.size())
    throw UsageError(what + " takes a size such as 64M (suffix K, M or G), not '" + text + "'");
  // Compares against the shifted limit because the shift itself would silently drop high bits.
  // "64M" becomes 64 << 20 = 67108864.
  if (shift && value > (max >> shift)) overflow = true;
  if (overflow) throw UsageError(what + " '" + text + "' is too large");
  value <<= shift;
  if (value == 0) throw UsageError(what + " must be at least 1 byte, not '" + text + "'");
  return value;
}

unsigned parseThreadCount(const std::string& text, const std::string& what) {
  unsigned long long value = 0;
  if (text.empty()) throw UsageError(what + " takes a whole number of threads (0: all processors)");
  for (char c : text) {
    // Testing the bound before each digit keeps value at 1000009 or less, so it cannot wrap
    // however long the text is.
    if (c < '0' || c > '9' || value > 100000)
      throw UsageError(what + " takes a whole number of threads (0: all processors), not '" + text + "'");
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 100000) throw UsageError(what + " '" + text + "' is too large");
  return static_cast<unsigned>(value);
}

quorl::HostSettings hostSettingsFrom(const std::string& maxValueSize, const std::string& threads,
                                     const SettingNames& names, const quorl::HostSettings& defaults) {
  quorl::HostSettings s = defaults;
  // A variable is checked also when its option wins: a malformed one is a mistake either way.
  if (const char* e = std::getenv("DRAVELIN_MAX_VALUE_SIZE"); e && *e)
    s.maxValueBytes = parseByteSize(e, "DRAVELIN_MAX_VALUE_SIZE");
  if (!maxValueSize.empty()) s.maxValueBytes = parseByteSize(maxValueSize, names.maxValueSize);
  if (const char* e = std::getenv("DRAVELIN_THREADS"); e && *e)
    s.threads = parseThreadCount(e, "DRAVELIN_THREADS");
  if (!threads.empty()) s.threads = parseThreadCount(threads, names.threads);
  return s;
}

}  // namespace dravelin
