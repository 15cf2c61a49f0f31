/*
 * Reads nested lists such as [[1;2];[3;4]] into an array with one dimension per nesting level.
 * pass walks the brackets, either measuring the dimensions or storing the elements; recognise uses
 * the measuring walk to decide whether a text qualifies, and build runs both in turn. The two
 * walks share the member counters, which pass resets on entry.
 */
#include "readers/delimited/array_string_parser.h"

#include <algorithm>

#include "quorl/util.h"

namespace delimited {

using quorl::WString;

void ArrayStringParser::grow(std::size_t depth) {
  if (sizes_.size() < depth + 1) sizes_.resize(depth + 1, 0);
  if (counters_.size() < depth + 1) counters_.resize(depth + 1, 0);
}

bool ArrayStringParser::pass(const WString& text, bool fill) {
  sizes_.clear();
  counters_.clear();
  innermostDepth_ = -1;
  long long depth = -1;
  const std::size_t n = text.length();
  for (std::size_t p = 0; p < n; ++p) {
    const quorl::wchar c = text[p];
    if (c == '[') {
      // The outermost bracket opens no dimension, so depth stays at -1 until the second one; its
      // closing bracket takes depth to -2, the value a balanced text ends on.
      if (p == 0) continue;
      ++depth;
      grow(static_cast<std::size_t>(depth));
      auto d = static_cast<std::size_t>(depth);
      counters_[d] += 1;
      sizes_[d] = std::max(sizes_[d], static_cast<unsigned>(counters_[d]));
      std::size_t nextOpen = text.find('[', p + 1);
      std::size_t nextClose = text.find(']', p + 1);
      if (nextClose == WString::npos) return false;
      if (nextOpen != WString::npos && nextOpen < nextClose) continue;
      // An innermost list: its items form the last dimension.
      ++depth;
      d = static_cast<std::size_t>(depth);
      grow(d);
      // Innermost lists must all lie equally deep: [[1];[[2]]] fails here, with depth 2 after 1.
      if (innermostDepth_ != -1 && innermostDepth_ != depth) return false;
      innermostDepth_ = depth;
      if (!fill) {
        auto items = 1 + std::count(text.data() + p + 1, text.data() + nextClose, quorl::wchar(';'));
        sizes_[d] = std::max(sizes_[d], static_cast<unsigned>(items));
      } else {
        innerText_ = text.substr(p + 1, nextClose - p - 1);
        quorl::util::singleStringToMultipleStrings(innerText_, WString(u";"), items_, false);
        index_.assign(d + 1, 0);
        // counters_ count from 1 and indexes from 0: in [[1;2];[3;4]] the 4 goes to index 1, 1.
        for (std::size_t k = 0; k < d; ++k) index_[k] = counters_[k] - 1;
        for (std::size_t k = 0; k < items_.size(); ++k) {
          index_[d] = static_cast<int>(k);
          element_ = items_[k];
          result_.setElement(index_, &element_);
        }
      }
      --depth;
    } else if (c == ']') {
      if (depth < -1) return false;
      grow(static_cast<std::size_t>(depth + 1));
      // The next list at this level numbers its sublists from 1 again, while sizes_ keeps the
      // largest count.
      counters_[static_cast<std::size_t>(depth + 1)] = 0;
      --depth;
    }
  }
  return depth == -2;
}

bool ArrayStringParser::recognise(const WString& text) {
  if (text.length() <= 4 || !text.startsWith(WString::view(WString(u"[["))) ||
      !text.endsWith(WString::view(WString(u"]]"))))
    return false;
  if (!pass(text, false)) return false;
  // Every depth down to the innermost lists must have been entered, so that an element index
  // has one entry per dimension.
  if (innermostDepth_ < 0 || static_cast<std::size_t>(innermostDepth_) + 1 != sizes_.size()) return false;
  return std::any_of(sizes_.begin(), sizes_.end(), [](unsigned s) { return s > 1; });
}

// Expects a text that recognise accepts, as the answers of pass are not looked at here. The
// reference is to a member, so the next build overwrites what it shows.
const quorl::NDimensionalValueArrayValue& ArrayStringParser::build(const WString& text) {
  pass(text, false);
  quorl::Array<unsigned> dimensions = sizes_;
  result_.clear();
  result_.setDimensions(dimensions);
  pass(text, true);
  return result_;
}

}  // namespace delimited
