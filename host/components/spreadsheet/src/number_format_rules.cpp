/*
 * Decides from a number format's code or its built-in id whether the cells using it show a date or
 * time, with separate rules for .xlsx and legacy .xls. Both code checks work in two stages: they
 * first strip the parts that are literal text or bracketed modifiers, then look at the letters
 * left over. The .xlsx rule needs a single qualifying letter, while the .xls rule weighs date
 * letters against digit placeholders. The functions keep no state, so they can be called in any
 * order.
 */
#include "number_format_rules.h"

#include <string>

namespace quorl::sheets {

namespace {

bool isDateLetter(char c) {
  switch (c) {
    case 'd':
    case 'm':
    case 'h':
    case 'y':
    case 's':
    case 'D':
    case 'M':
    case 'H':
    case 'Y':
    case 'S':
      return true;
    default:
      return false;
  }
}

// "[h]", "[hh]", "[m]", "[mm]", "[s]", "[ss]" starting at code[pos] == '['.
bool isElapsedTimeField(std::string_view code, std::size_t pos) {
  for (char unit : {'h', 'm', 's'}) {
    if (code.substr(pos, 3) == std::string{'[', unit, ']'}) return true;
    if (code.substr(pos, 4) == std::string{'[', unit, unit, ']'}) return true;
  }
  return false;
}

}  // namespace

bool isXlsxDateFormatCode(std::string_view code) {
  // With no ';' find gives npos, and substr then keeps the whole code.
  code = code.substr(0, code.find(';'));
  std::string kept;
  for (std::size_t i = 0; i < code.size();) {
    // Colours and conditions must go because their letters look like dates: "[Red]0.00" becomes
    // "0.00", without the 'd'. A '[' or '"' that is never closed is kept as an ordinary character.
    if (code[i] == '[' && !isElapsedTimeField(code, i)) {
      const std::size_t close = code.find(']', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    } else if (code[i] == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    kept.push_back(code[i++]);
  }
  // Starting at 1 gives each letter a predecessor to test for a backslash. "yyyy" passes on its
  // second 'y' and "[h]" on the 'h' after its bracket, while a lone "d" does not.
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (isDateLetter(kept[i]) && kept[i - 1] != '\\') return true;
  }
  return false;
}

bool isXlsxBuiltinDateFormat(unsigned id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool isXlsDateFormatCode(std::string_view code) {
  enum { kPlain, kQuoted, kSkipNext } state = kPlain;
  std::string kept;
  for (char c : code) {
    switch (state) {
      case kPlain:
        if (c == '"') {
          state = kQuoted;
        } else if (c == '\\' || c == '_' || c == '*') {
          // These three characters consume the one after them, so a letter that is escaped or used
          // for padding or filling is not counted.
          state = kSkipNext;
        } else if (std::string_view("$-+/(): ").find(c) == std::string_view::npos) {
          kept.push_back(c);
        }
        break;
      case kQuoted:
        if (c == '"') state = kPlain;
        break;
      case kSkipNext:
        state = kPlain;
        break;
    }
  }
  // Brackets are removed after quotes, so a bracket inside quoted text cannot open a group.
  // Elapsed-time fields go too: "[h]:mm" is judged by its two m's alone.
  std::string unbracketed;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '[') {
      const std::size_t close = kept.find(']', i + 1);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    unbracketed.push_back(kept[i]);
  }
  if (unbracketed == "0.00E+00" || unbracketed == "##0.0E+0" || unbracketed == "General" ||
      unbracketed == "GENERAL" || unbracketed == "general" || unbracketed == "@") {
    return false;
  }
  int dateCount = 0;
  int numberCount = 0;
  for (char c : unbracketed) {
    if (isDateLetter(c)) {
      ++dateCount;
    } else if (c == '0' || c == '#' || c == '?') {
      ++numberCount;
    }
  }
  // A tie is not a date, nor is an empty code (0 > 0). "mm:ss.0" has four date letters against one
  // placeholder, so it is one.
  return dateCount > numberCount;
}

bool isXlsBuiltinDateFormat(unsigned id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

}  // namespace quorl::sheets
