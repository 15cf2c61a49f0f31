#pragma once
// Ordinary least squares by the normal equations, solved with Gaussian elimination and partial
// pivoting.

#include <optional>
#include <vector>

namespace quorl::leastsquares {

/// The coefficients b minimising |X b - y|^2, where each row of x is one sample; nullopt when
/// the columns are linearly dependent (the normal matrix is singular).
std::optional<std::vector<double>> solve(const std::vector<std::vector<double>>& x,
                                         const std::vector<double>& y);

}  // namespace quorl::leastsquares
