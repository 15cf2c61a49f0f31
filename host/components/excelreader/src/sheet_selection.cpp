/*
 * Turns the texts of a sheet selection into indices, in the order asked for. Each text is tried as
 * a name first and then as a number, and the first one that matches nothing ends the call with an
 * exception.
 */
#include "quorl/sheet_selection.h"

#include <algorithm>
#include <stdexcept>

namespace quorl {

namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(i + 1) + " \"" + names[i] + "\"";
  }
  return out.empty() ? "none" : out;
}

}  // namespace

std::vector<std::size_t> selectSheets(const std::vector<std::string>& selection,
                                      const std::vector<std::string>& names, const std::string& workbook) {
  std::vector<std::size_t> picked;
  if (selection.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) picked.push_back(i);
    return picked;
  }
  for (const std::string& wanted : selection) {
    // names.size() stands for "not found", as no valid index reaches it.
    std::size_t index = names.size();
    const auto byName = std::find(names.begin(), names.end(), wanted);
    // Names win over numbers: "2" picks a sheet called "2" even when it is the first one.
    if (byName != names.end()) {
      index = static_cast<std::size_t>(byName - names.begin());
    } else if (allDigits(wanted) && wanted.size() < 10) {
      // At most nine digits get here, so stoul cannot overflow. "0" passes allDigits but fails the
      // range check.
      const std::size_t number = std::stoul(wanted);
      if (number >= 1 && number <= names.size()) index = number - 1;
    }
    if (index == names.size())
      throw std::invalid_argument("the workbook \"" + workbook + "\" has no sheet \"" + wanted +
                                  "\" (parameter Sheets); its sheets are " + listed(names));
    if (std::find(picked.begin(), picked.end(), index) == picked.end()) picked.push_back(index);
  }
  return picked;
}

}  // namespace quorl
