// Multiple linear regression by least squares: response = b0 + b1 x1 + ... + bk xk over the
// items that carry a number for the response and every feature.

#include <cmath>

#include "least_squares.h"
#include "model_builders.h"

namespace quorl::builders {

// Builds the rows and responses from the complete samples, solves for the coefficients, measures
// the fit on those same samples and packs it all into a model with one equation. It throws when a
// value is present but not numeric, when there are too few records or when the solver finds no
// solution.
vcLearnedModel buildRegression(const ModelLearnerOptions& options, const Array<WString>& features,
                               const Array<ModelLearner::Sample>& samples) {
  Array<const ModelLearner::Sample*> used;
  std::vector<std::vector<double>> x;
  std::vector<double> y;
  for (const ModelLearner::Sample& s : samples) {
    Value* response = presentValue(*s.properties, options.target);
    // A sample without a response is left out, while a response that is not a number stops the
    // whole build.
    if (!response) continue;
    if (!isNumeric(response))
      throw Exception(u"The response property \"%ls\" holds \"%ls\", not a number", options.target.c_str(),
                      response->getString().c_str());
    // The leading 1.0 multiplies the constant b0, so feature j has its value at row[j + 1] and its
    // coefficient at b[j + 1].
    std::vector<double> row{1.0};
    bool complete = true;
    for (const WString& f : features) {
      Value* v = presentValue(*s.properties, f);
      if (!v) {
        complete = false;
        break;
      }
      if (!isNumeric(v))
        throw Exception(u"The feature property \"%ls\" holds \"%ls\", not a number", f.c_str(),
                        v->getString().c_str());
      row.push_back(v->getDouble());
    }
    if (!complete) continue;
    // used, x and y grow together, so index i means the same sample in all three. The pointers
    // refer into samples, which must outlive them.
    used.add(&s);
    x.push_back(std::move(row));
    y.push_back(response->getDouble());
  }
  const std::size_t n = y.size(), k = features.size();
  // There are k + 1 unknowns with the constant, so 3 features need at least 4 records.
  if (n < k + 1)
    throw Exception(u"A regression on %zu features needs at least %zu complete records, not %zu", k, k + 1,
                    n);
  std::optional<std::vector<double>> b = leastsquares::solve(x, y);
  if (!b) throw Exception(u"The regression cannot be solved: the features are linearly dependent");

  double sse = 0, meanY = 0, meanF = 0;
  std::vector<double> fitted(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= k; ++j) fitted[i] += (*b)[j] * x[i][j];
    sse += (y[i] - fitted[i]) * (y[i] - fitted[i]);
    meanY += y[i];
    meanF += fitted[i];
  }
  meanY /= static_cast<double>(n);
  meanF /= static_cast<double>(n);
  // These sums are not divided by n, as that factor cancels out in r.
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (fitted[i] - meanF) * (y[i] - meanY);
    sxx += (fitted[i] - meanF) * (fitted[i] - meanF);
    syy += (y[i] - meanY) * (y[i] - meanY);
  }

  vcSimpleEquation e;
  e.SetOutputName(options.target);
  e.SetConstantIndex(e.addParameter((*b)[0]));
  for (std::size_t j = 0; j < k; ++j) {
    // The constant took parameter 0, so feature j gets parameter j + 1, and its term refers to it
    // by that index.
    const int p = e.addParameter((*b)[j + 1]);
    e.addTerm(vcBasisFunction(features[j], {p}));
  }
  // R: correlation of fitted and observed values; absent when either does not vary.
  if (sxx > 0 && syy > 0) {
    const double r = sxy / std::sqrt(sxx * syy);
    e.SetR(r);
    // With n equal to k + 1 the divisor would be zero, so the adjusted value is left unset. For n
    // = 11, k = 2 and r * r = 0.8 it is 1 - 0.2 * 10 / 8 = 0.75.
    if (n > k + 1)
      e.SetTrainingRSQAdj(1 - (1 - r * r) * static_cast<double>(n - 1) / static_cast<double>(n - k - 1));
  } else if (syy == 0 && sse == 0) {
    // A constant response that is fitted exactly has no defined correlation and is given 1.
    e.SetR(1.0);
  }
  // LSE: the root mean square of the residuals.
  e.SetLSE(std::sqrt(sse / static_cast<double>(n)));

  vcPointInfo info;
  for (const WString& f : features) info.addEntry(vcPointEntry(f, W("Double")));
  // The response comes last, after the features in their given order.
  info.addEntry(vcPointEntry(options.target, W("Double")));

  vcLearnedModel model;
  model.SetModelType(W("Regression/MLR"));
  model.SetPointInfoText(info.GetText());
  model.addEquation(std::move(e));
  // Passes on only the samples that entered the fit, not those skipped as incomplete.
  storeTrainingData(model, options, info, used);
  return model;
}

}  // namespace quorl::builders
