/*
 * Solves a least squares problem by building the normal matrix with its right side attached and
 * reducing it to diagonal form.
 */
#include "least_squares.h"

#include <cmath>
#include <utility>

namespace quorl::leastsquares {

std::optional<std::vector<double>> solve(const std::vector<std::vector<double>>& x,
                                         const std::vector<double>& y) {
  if (x.empty()) return std::nullopt;
  const std::size_t p = x[0].size();
  // Augmented normal matrix [X'X | X'y].
  std::vector<std::vector<double>> a(p, std::vector<double>(p + 1, 0.0));
  double scale = 0;
  for (std::size_t r = 0; r < x.size(); ++r)
    for (std::size_t i = 0; i < p; ++i) {
      for (std::size_t j = 0; j < p; ++j) a[i][j] += x[r][i] * x[r][j];
      a[i][p] += x[r][i] * y[r];
    }
  for (std::size_t i = 0; i < p; ++i) scale = std::max(scale, std::fabs(a[i][i]));
  // The pivot limit follows the largest diagonal entry, so that the singularity test does not
  // depend on the units of the data.
  const double tiny = 1e-12 * (scale > 0 ? scale : 1);
  for (std::size_t c = 0; c < p; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < p; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) <= tiny) return std::nullopt;
    std::swap(a[c], a[pivot]);
    // Rows above the pivot are cleared too, so no back substitution is needed. Samples (1,0),
    // (1,1), (1,2) with y = 1, 3, 5 give rows 3 3 9 and 3 5 13, which reduce to 3 0 3 and 0 2 4,
    // so b is 1, 2.
    for (std::size_t r = 0; r < p; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= p; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> b(p);
  for (std::size_t i = 0; i < p; ++i) b[i] = a[i][p] / a[i][i];
  return b;
}

}  // namespace quorl::leastsquares
