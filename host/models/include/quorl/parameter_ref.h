#pragma once
// vcParameterRef: one fitted parameter (coefficient) of an equation.

namespace quorl {

class vcParameterRef {
 public:
  explicit vcParameterRef(double value = 0.0) : value_(value) {}
  double GetValue() const noexcept { return value_; }
  void SetValue(double v) noexcept { value_ = v; }

 private:
  double value_;
};

}  // namespace quorl
