#pragma once
// How far each bit's threshold can be trusted: a two-population fit of the
// bit's log-scale histogram (made once per Load), the shares of the two
// populations on the wrong side of the current threshold, the precision
// estimated from those over the whole plate, and warnings in words.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats/fits.h"
#include "stats/scale.h"

namespace dbc {

class Thistogram;

// What Load learns of a bit's histogram.
//
// The fit is made where the populations are closest to normal. A channel
// whose values are all positive (the log scale's low end above 0) is fitted
// on log10 of its measured values: barcode populations are log-normal
// there, while the log scale, which starts at the column's lowest value,
// stretches the low tail of the "off" population (a normal fitted on the
// log scale reads up to a third more of that population above a threshold
// than lies there). Other channels are fitted on the log scale itself.
struct BitShape {
  bool constant = false;  // every value the same
  TTwoNormalFit fit;      // started from the two sides of the guessed threshold
  int modes = 0;          // marked peaks of the smoothed histogram
  // Set when the fit is on log10 of the measured values: the log scale the
  // histogram and thresholds are on.
  std::optional<TScale> measured;
};
// `scale`: the log scale of the histogram, when the column is on one.
BitShape ShapeOf(const Thistogram& histogram, double split, const std::optional<TScale>& scale = std::nullopt);

// The bit's quality at a threshold.
struct BitQuality {
  bool constant = false;
  bool twoPopulations = false;  // the fit separates two populations
  double separation = 0;        // of the means, in pooled standard deviations
  double offAbove = 0;          // share of the "off" population read as on
  double onBelow = 0;           // share of the "on" population read as off
  int modes = 0;
  // With a margin m, each population's shares read as on (at or above the
  // threshold + m) and as off (at or below the threshold - m); the rest is
  // ambiguous. Without a margin: offAbove, 1 - offAbove, onBelow, 1 - onBelow.
  double offReadOn = 0, offReadOff = 1, onReadOff = 0, onReadOn = 1;
};
// A fit separates two populations when its means lie at least this many
// pooled standard deviations apart and the smaller holds 0.1 % or more.
inline constexpr double kMinSeparation = 2.5;
BitQuality QualityAt(const BitShape& shape, double threshold, double margin = 0);

// The share of the events placed in wells that sit in their true well,
// from each bit's wrong-side shares and the events per code as classified
// (perCode: every event, the ambiguous ones too). With a margin only the
// events beyond it on every bit are placed (the shares read beyond it).
// The codes as classified already carry the errors (a well's events read
// into the trash and back): the true events per code are recovered first
// by undoing each bit's errors (the inverse of its 2 x 2 confusion, bit by
// bit; negative counts set to 0), then sent through the errors again. NaN
// when a bit has no two-population fit or no event is placed in a well.
// With `unplaced`, the codes it marks (wells a layout leaves empty) place
// no event in a well.
double EstimatedPrecision(const std::array<BitQuality, 7>& bits, const std::array<std::int64_t, 128>& perCode,
                          const std::array<bool, 128>* unplaced = nullptr);

// A bit's quality in a few words: "sep 6.1, 0.2 % / 0.1 % wrong side",
// "one population", "constant".
std::string QualityLine(const BitQuality& q);
// "Estimated precision 99.12 %", or "unknown" with the reason.
std::string PrecisionLine(double precision);

// The warnings, one sentence each, naming the bit and its parameter.
// `hasMatrix`: the file carries a spillover matrix (suggest Compensate
// when it is not in use); `inWellsShare` 0..1 of all events. A bit marked
// in `fixed` (the plate layout fixes it) has no warning: it is not
// thresholded.
std::vector<std::string> QualityWarnings(const std::array<BitQuality, 7>& bits,
                                         const std::array<std::string, 7>& parameters, bool hasMatrix,
                                         bool compensating, double inWellsShare, const std::array<bool, 7>& fixed = {});

}  // namespace dbc
