/*
 * Counts the fewest insertions, deletions, replacements and swaps of neighbouring characters
 * between two texts, folding ASCII case. Only three rows of the table are kept.
 */
#include "quorl/edit_distance.h"

#include <algorithm>
#include <vector>

#include "quorl/base_string.h"

namespace quorl {

namespace {

template <typename View>
std::size_t distance(View a, View b) {
  const std::size_t n = a.size(), m = b.size();
  const auto same = [](auto x, auto y) { return foldAsciiCase(x) == foldAsciiCase(y); };
  std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
  // Row 0: reaching the first j characters of b from an empty text takes j insertions.
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      current[j] = std::min(
          {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // A swap costs 1 on top of the row two back: for "ab" and "ba", at i = j = 2, before[0] + 1
      // gives 1 instead of 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // Rotates the rows; current receives the oldest one, to be overwritten.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[m];
}

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) { return distance(a, b); }
std::size_t editDistance(WString::view a, WString::view b) { return distance(a, b); }

}  // namespace quorl
