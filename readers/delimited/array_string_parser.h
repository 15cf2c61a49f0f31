#pragma once
// Texts such as [[1;2;3][4;5;6]] as n-dimensional arrays of text elements: the outer brackets
// enclose the whole, nested brackets add dimensions, innermost lists separate items by ";".

#include "quorl/value.h"

namespace delimited {

class ArrayStringParser {
 public:
  /// Whether text is an array string: longer than 4, inside "[[" and "]]", well nested with
  /// every innermost list at one depth, and some dimension larger than 1.
  bool recognise(const quorl::WString& text);
  /// Builds the array of the text last recognised.
  const quorl::NDimensionalValueArrayValue& build(const quorl::WString& text);

 private:
  bool pass(const quorl::WString& text, bool fill);
  void grow(std::size_t depth);

  quorl::Array<unsigned> sizes_;
  quorl::Array<int> counters_;
  quorl::Array<int> index_;
  quorl::WString innerText_;
  quorl::Array<quorl::WString> items_;
  quorl::NDimensionalValueArrayValue result_;
  quorl::StringValue element_;
  long long innermostDepth_ = -1;
};

}  // namespace delimited
