// Two normals fitted to histograms of known mixtures.
#include "stats/fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace dbc {
namespace {

// A histogram of n draws of the mixture on 1024 points over [lo, hi].
void Histogram(double wLow, double m0, double s0, double m1, double s1, int n, unsigned seed, TVector& x, TVector& y) {
  const double lo = -2, hi = 6;
  const int points = 1024;
  const double step = (hi - lo) / points;
  x.assign(points, 0);
  y.assign(points, 0);
  for (int i = 0; i < points; ++i) x[static_cast<std::size_t>(i)] = lo + (i + 0.5) * step;
  std::mt19937 rng(seed);
  std::normal_distribution<double> a(m0, s0), b(m1, s1);
  std::uniform_real_distribution<double> u(0, 1);
  for (int k = 0; k < n; ++k) {
    const double v = u(rng) < wLow ? a(rng) : b(rng);
    const auto i = static_cast<long>(std::floor((v - lo) / step));
    if (i >= 0 && i < points) y[static_cast<std::size_t>(i)] += 1;
  }
}

TEST(FitTwoNormals, RecoversKnownMixtures) {
  struct Case {
    double wLow, m0, s0, m1, s1, split;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.25, 2.5, 0.25, 1.5},   // even, well apart
      {0.8, 0.5, 0.3, 2.0, 0.2, 1.9},     // uneven, split inside the upper one
      {0.3, 1.0, 0.2, 2.0, 0.35, 1.2},    // close, unequal spreads
      {0.5, 0.5, 0.25, 2.5, 0.25, -1.0},  // split below everything: no low side
  };
  for (const Case& c : cases) {
    TVector x, y;
    Histogram(c.wLow, c.m0, c.s0, c.m1, c.s1, 200000, 7, x, y);
    const TTwoNormalFit f = FitTwoNormals(x, y, c.split, (x[1] - x[0]) / std::sqrt(12.0));
    if (c.split < 0) {
      EXPECT_FALSE(f.ok);
      EXPECT_EQ(f.Separation(), 0);
      continue;
    }
    ASSERT_TRUE(f.ok) << c.split;
    EXPECT_NEAR(f.low.weight, c.wLow, 0.01);
    EXPECT_NEAR(f.low.mean, c.m0, 0.01);
    EXPECT_NEAR(f.high.mean, c.m1, 0.01);
    EXPECT_NEAR(f.low.sd, c.s0, 0.01);
    EXPECT_NEAR(f.high.sd, c.s1, 0.01);
    EXPECT_NEAR(f.Separation(), (c.m1 - c.m0) / std::sqrt((c.s0 * c.s0 + c.s1 * c.s1) / 2), 0.1);
    // Tails at the midpoint, against the normal's own.
    const double t = (c.m0 + c.m1) / 2;
    EXPECT_NEAR(f.LowAbove(t), 0.5 * std::erfc((t - c.m0) / (c.s0 * std::sqrt(2.0))), 0.003);
    EXPECT_NEAR(f.HighBelow(t), 0.5 * std::erfc((c.m1 - t) / (c.s1 * std::sqrt(2.0))), 0.003);
  }
}

TEST(FitTwoNormals, DegenerateInput) {
  const TVector none;
  EXPECT_FALSE(FitTwoNormals(none, none, 0, 0.01).ok);
  // All weight on one point: a constant.
  EXPECT_FALSE(FitTwoNormals({1, 2, 3}, {0, 5, 0}, 2, 0.01).ok);
  // Non-finite points and weights are left out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TTwoNormalFit f = FitTwoNormals({nan, 0, 0.1, 2, 2.1, 5}, {9, 4, 4, 4, 4, nan}, 1, 0.01);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.low.mean, 0.05, 1e-6);
  EXPECT_NEAR(f.high.mean, 2.05, 1e-6);
  // A NaN threshold reads nothing on the wrong side.
  EXPECT_EQ(f.LowAbove(nan), 0);
  EXPECT_EQ(f.HighBelow(nan), 0);
}

}  // namespace
}  // namespace dbc
