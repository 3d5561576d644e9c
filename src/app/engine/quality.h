#pragma once
// How far each bit's threshold can be trusted: a two-population fit of the
// bit's log-scale histogram (made once per Load), the shares of the two
// populations on the wrong side of the current threshold, the precision
// estimated from those over the whole plate, and warnings in words.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/fits.h"

namespace dbc {

class Thistogram;

// What Load learns of a bit's histogram.
struct BitShape {
  bool constant = false;  // every value the same
  TTwoNormalFit fit;      // started from the two sides of the guessed threshold
  int modes = 0;          // marked peaks of the smoothed histogram
};
BitShape ShapeOf(const Thistogram& histogram, double split);

// The bit's quality at a threshold.
struct BitQuality {
  bool constant = false;
  bool twoPopulations = false;  // the fit separates two populations
  double separation = 0;        // of the means, in pooled standard deviations
  double offAbove = 0;          // share of the "off" population read as on
  double onBelow = 0;           // share of the "on" population read as off
  int modes = 0;
};
// A fit separates two populations when its means lie at least this many
// pooled standard deviations apart and the smaller holds 0.1 % or more.
inline constexpr double kMinSeparation = 2.5;
BitQuality QualityAt(const BitShape& shape, double threshold);

// The share of the events placed in wells that sit in their true well,
// from each bit's wrong-side shares and the events per code (taken as the
// true codes); NaN when a bit has no two-population fit or no event is
// placed in a well.
double EstimatedPrecision(const std::array<BitQuality, 7>& bits, const std::array<std::int64_t, 128>& perCode);

// A bit's quality in a few words: "sep 6.1, 0.2 % / 0.1 % wrong side",
// "one population", "constant".
std::string QualityLine(const BitQuality& q);
// "Estimated precision 99.12 %", or "unknown" with the reason.
std::string PrecisionLine(double precision);

// The warnings, one sentence each, naming the bit and its parameter.
// `hasMatrix`: the file carries a spillover matrix (suggest Compensate
// when it is not in use); `inWellsShare` 0..1 of all events.
std::vector<std::string> QualityWarnings(const std::array<BitQuality, 7>& bits,
                                         const std::array<std::string, 7>& parameters, bool hasMatrix,
                                         bool compensating, double inWellsShare);

}  // namespace dbc
