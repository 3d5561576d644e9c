#pragma once
// Two normal components fitted by expectation-maximisation to weighted
// points (a histogram's centres and heights), and what follows from such a
// fit for a threshold between the components.
#include <cstddef>

#include "util/vectors.h"

namespace dbc {

struct TNormalComponent {
  double weight = 0;  // share of the total weight, 0..1
  double mean = 0;
  double sd = 0;
};

struct TTwoNormalFit {
  bool ok = false;             // both components hold weight and a spread
  TNormalComponent low, high;  // low.mean <= high.mean
  int iterations = 0;
  // Distance of the means in pooled standard deviations
  // (sqrt((sd_low^2 + sd_high^2) / 2)); 0 when the fit is not ok.
  double Separation() const;
  // The low component's share at or above t, and the high component's
  // share below t (normal tails).
  double LowAbove(double t) const;
  double HighBelow(double t) const;
};

// Fits two normals to the points x[i] with weights w[i] (non-negative;
// points with a non-finite x or weight are left out), started from the
// points below `split` (low) and at or above it (high). `minSd` bounds
// each component's spread from below (a histogram's bin width over
// sqrt(12) keeps a component that sits on one bin from collapsing). Not ok
// when either side of the split holds no weight, or all weight sits at one
// point. Stops when the log-likelihood gains less than 1e-9 per unit
// weight, or after maxIterations.
TTwoNormalFit FitTwoNormals(const TVector& x, const TVector& w, double split, double minSd, int maxIterations = 500);

// P(X < t) for a normal component (0 or 1 for sd 0).
double NormalBelow(const TNormalComponent& c, double t);

}  // namespace dbc
