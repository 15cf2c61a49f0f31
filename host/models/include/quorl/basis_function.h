#pragma once
// vcBasisFunction: one term of an equation: its text (the input it is built from, for example a
// property name or a product of names) and the indexes of the equation parameters it uses.

#include "quorl/value.h"

namespace quorl {

class vcSimpleEquation;

class vcBasisFunction {
 public:
  vcBasisFunction() = default;
  vcBasisFunction(WString text, Array<int> parameters)
      : text_(std::move(text)), parameters_(std::move(parameters)) {}
  int GetNumParameters() const noexcept { return static_cast<int>(parameters_.size()); }
  /// The equation parameter index of the term's parameter i.
  int GetParameter(int i) const;
  /// The term's text. The flags (qualified names, parameter values, brackets) are accepted for
  /// the host's calling form; the text is the same for every setting.
  void GetAsText(const vcSimpleEquation& equation, WString& out, bool qualified, bool withValues,
                 bool bracketed) const;
  const WString& text() const noexcept { return text_; }
  const Array<int>& parameters() const noexcept { return parameters_; }

 private:
  WString text_;
  Array<int> parameters_;
};

}  // namespace quorl
