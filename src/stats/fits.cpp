/*
 * Fits a mixture of two normals by expectation-maximisation. FitTwoNormals drops unusable points,
 * assigns each point to a side by the split, alternates Density-based responsibilities with
 * Moments re-estimates, and orders the components by mean. NormalBelow and the TTwoNormalFit
 * methods read a finished fit.
 */
#include "stats/fits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dbc {

double NormalBelow(const TNormalComponent& c, double t) {
  if (std::isnan(t)) return 0;
  // A spread that is not positive, including NaN, makes a step at the mean.
  if (!(c.sd > 0)) return t > c.mean ? 1.0 : 0.0;
  return 0.5 * std::erfc(-(t - c.mean) / (c.sd * std::numbers::sqrt2));
}

double TTwoNormalFit::Separation() const {
  if (!ok) return 0;
  // For example, sds 3 and 4 pool to sqrt(12.5) ≈ 3.54, so means 10 and 20 separate by ≈ 2.83.
  const double pooled = std::sqrt((low.sd * low.sd + high.sd * high.sd) / 2);
  return pooled > 0 ? (high.mean - low.mean) / pooled : 0;
}

double TTwoNormalFit::LowAbove(double t) const { return std::isnan(t) ? 0 : 1.0 - NormalBelow(low, t); }
double TTwoNormalFit::HighBelow(double t) const { return NormalBelow(high, t); }

namespace {

// Weighted mean and standard deviation of the points with weights r[i]*w[i].
TNormalComponent Moments(const TVector& x, const TVector& w, const TVector& r, double total, double minSd) {
  double sw = 0, sx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double k = w[i] * r[i];
    sw += k;
    sx += k * x[i];
  }
  TNormalComponent c;
  // A side with no weight returns an all-zero component, which the callers test by weight.
  if (!(sw > 0)) return c;
  c.weight = sw / total;
  c.mean = sx / sw;
  double ss = 0;
  for (std::size_t i = 0; i < x.size(); ++i) ss += w[i] * r[i] * (x[i] - c.mean) * (x[i] - c.mean);
  // The floor keeps Density from dividing by zero.
  c.sd = std::max(std::sqrt(ss / sw), minSd);
  return c;
}

double Density(const TNormalComponent& c, double x) {
  const double z = (x - c.mean) / c.sd;
  return c.weight * std::exp(-0.5 * z * z) / (c.sd * std::sqrt(2 * std::numbers::pi));
}

}  // namespace

TTwoNormalFit FitTwoNormals(const TVector& xs, const TVector& ws, double split, double minSd, int maxIterations) {
  TTwoNormalFit fit;
  TVector x, w;
  for (std::size_t i = 0; i < std::min(xs.size(), ws.size()); ++i)
    if (std::isfinite(xs[i]) && std::isfinite(ws[i]) && ws[i] > 0) {
      x.push_back(xs[i]);
      w.push_back(ws[i]);
    }
  double total = 0;
  for (const double v : w) total += v;
  if (x.empty() || !(total > 0)) return fit;
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  if (*lo == *hi) return fit;  // one point: a constant
  // The floor is at least 1e-9 of the data's span.
  minSd = std::max(minSd, 1e-9 * (*hi - *lo));
  // Responsibilities of the high component, first from the split.
  TVector r(x.size()), q(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) r[i] = x[i] >= split ? 1.0 : 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) q[i] = 1.0 - r[i];
  TNormalComponent a = Moments(x, w, q, total, minSd), b = Moments(x, w, r, total, minSd);
  if (!(a.weight > 0) || !(b.weight > 0)) return fit;
  double last = -std::numeric_limits<double>::infinity();
  int it = 0;
  for (; it < maxIterations; ++it) {
    double logLikelihood = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double pa = Density(a, x[i]), pb = Density(b, x[i]);
      const double p = pa + pb;
      // Where both densities underflow, the point falls back to its side of the split.
      r[i] = p > 0 ? pb / p : (x[i] >= split ? 1.0 : 0.0);
      q[i] = 1.0 - r[i];
      // The clamp keeps a zero density from adding minus infinity.
      logLikelihood += w[i] * std::log(std::max(p, 1e-300));
    }
    a = Moments(x, w, q, total, minSd);
    b = Moments(x, w, r, total, minSd);
    if (!(a.weight > 0) || !(b.weight > 0)) break;
    // The first pass always continues, since last starts at minus infinity.
    if (logLikelihood - last < 1e-9 * total) break;
    last = logLikelihood;
  }
  fit.iterations = it;
  if (!(a.weight > 0) || !(b.weight > 0)) return fit;
  if (a.mean > b.mean) std::swap(a, b);
  fit.low = a;
  fit.high = b;
  fit.ok = true;
  return fit;
}

}  // namespace dbc
