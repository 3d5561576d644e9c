#include "app/engine/quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/engine/plate.h"
#include "stats/histogram.h"
#include "stats/log_scale.h"
#include "util/numeric.h"

namespace dbc {

namespace {

// Peaks of the heights smoothed as the valley walk smooths them: a point
// above both neighbours, at least 5 % of the highest, and parted from the
// previous peak by a dip below 70 % of the lower of the two.
int CountModes(const Thistogram& h) {
  TVector s(h.Yvalue);
  if (s.size() < 3) return s.empty() ? 0 : 1;
  GaussSmooth(s, static_cast<double>(s.size()) / 100);
  const double top = *std::max_element(s.begin(), s.end());
  if (!(top > 0)) return 0;
  int modes = 0;
  double lastPeak = 0, dip = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < s.size(); ++i) {
    dip = std::min(dip, s[i]);
    const bool peak = (i == 0 || s[i] > s[i - 1]) && (i + 1 == s.size() || s[i] >= s[i + 1]);
    if (!peak || s[i] < 0.05 * top) continue;
    if (modes == 0 || dip < 0.7 * std::min(lastPeak, s[i])) {
      ++modes;
      lastPeak = s[i];
    } else {
      lastPeak = std::max(lastPeak, s[i]);
    }
    dip = std::numeric_limits<double>::infinity();
  }
  return modes;
}

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", 100.0 * share);
  return buf;
}

// log10 of the measured value at x on the scale: -inf for a value at or
// below 0 (x below the scale's low end, where no event lies), NaN for NaN.
double MeasuredLog(double x, const TScale& scale) {
  if (std::isnan(x)) return x;
  const double v = MeasuredValue(x, scale);
  return v > 0 ? std::log10(v) : -std::numeric_limits<double>::infinity();
}

}  // namespace

BitShape ShapeOf(const Thistogram& h, double split, const std::optional<TScale>& scale) {
  BitShape s;
  if (h.Xvalue.size() < 2 || !(h.xmax > h.xmin)) {
    s.constant = true;
    return s;
  }
  s.modes = CountModes(h);
  if (scale && scale->minval > 0 && scale->decade > 0 && scale->maxval > scale->minval) {
    // The bins' centres in log10 of measured values; the bins are unequal
    // there, the spread is bounded by the average bin's.
    TVector x(h.Xvalue.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = MeasuredLog(h.Xvalue[i], *scale);
    const double from = MeasuredLog(h.xmin, *scale), to = MeasuredLog(h.xmax, *scale);
    const double splitLog = MeasuredLog(split, *scale);
    if (std::isfinite(from) && std::isfinite(to) && to > from && !std::isnan(splitLog)) {
      s.fit = FitTwoNormals(x, h.Yvalue, splitLog, (to - from) / static_cast<double>(x.size()) / std::sqrt(12.0));
      s.measured = *scale;
      return s;
    }
  }
  s.fit = FitTwoNormals(h.Xvalue, h.Yvalue, split, static_cast<double>(h.step) / std::sqrt(12.0));
  return s;
}

BitQuality QualityAt(const BitShape& shape, double threshold, double margin) {
  BitQuality q;
  q.constant = shape.constant;
  q.modes = shape.modes;
  if (shape.constant || !shape.fit.ok) return q;
  q.separation = shape.fit.Separation();
  q.twoPopulations = q.separation >= kMinSeparation && std::min(shape.fit.low.weight, shape.fit.high.weight) >= 0.001;
  // The threshold where the fit is.
  const auto at = [&shape](double x) { return shape.measured ? MeasuredLog(x, *shape.measured) : x; };
  const double t = at(threshold);
  q.offAbove = shape.fit.LowAbove(t);
  q.onBelow = shape.fit.HighBelow(t);
  const double up = margin > 0 ? at(threshold + margin) : t, down = margin > 0 ? at(threshold - margin) : t;
  q.offReadOn = shape.fit.LowAbove(up);
  q.offReadOff = 1 - shape.fit.LowAbove(down);
  q.onReadOff = shape.fit.HighBelow(down);
  q.onReadOn = 1 - shape.fit.HighBelow(up);
  return q;
}

double EstimatedPrecision(const std::array<BitQuality, 7>& bits, const std::array<std::int64_t, 128>& perCode,
                          const std::array<bool, 128>* unplaced) {
  for (const BitQuality& b : bits)
    if (!b.twoPopulations) return std::numeric_limits<double>::quiet_NaN();
  // The true events per code: each bit's confusion undone in turn. Read
  // "on" = (1 - onBelow) t_on + offAbove t_off, read "off" = onBelow t_on +
  // (1 - offAbove) t_off; a bit that is wrong as often as right (or worse)
  // cannot be undone and is left as read.
  std::array<double, 128> truth{};
  for (std::size_t c = 0; c < truth.size(); ++c) truth[c] = static_cast<double>(perCode[c]);
  for (int j = 0; j < 7; ++j) {
    const double a = bits[static_cast<std::size_t>(j)].offAbove, b = bits[static_cast<std::size_t>(j)].onBelow;
    const double det = 1 - a - b;
    if (!(det > 0.5)) continue;
    for (int off = 0; off < kCodeCount; ++off) {
      if ((off >> j) & 1) continue;
      const auto c0 = static_cast<std::size_t>(off), c1 = static_cast<std::size_t>(off | (1 << j));
      const double o0 = truth[c0], o1 = truth[c1];
      truth[c0] = ((1 - b) * o0 - b * o1) / det;
      truth[c1] = ((1 - a) * o1 - a * o0) / det;
    }
  }
  for (double& n : truth) n = std::max(n, 0.0);
  double placed = 0, right = 0;
  for (int from = 0; from < kCodeCount; ++from) {
    const double n = truth[static_cast<std::size_t>(from)];
    if (n == 0) continue;
    for (int to = 0; to < kCodeCount; ++to) {
      if (CodeWell(to).col < 0 || (unplaced && (*unplaced)[static_cast<std::size_t>(to)])) continue;
      double p = 1;
      for (int j = 0; j < 7; ++j) {
        const bool was = (from >> j) & 1, is = (to >> j) & 1;
        const BitQuality& b = bits[static_cast<std::size_t>(j)];
        p *= was ? (is ? b.onReadOn : b.onReadOff) : (is ? b.offReadOn : b.offReadOff);
      }
      placed += n * p;
      if (to == from) right += n * p;
    }
  }
  return placed > 0 ? right / placed : std::numeric_limits<double>::quiet_NaN();
}

std::string QualityLine(const BitQuality& q) {
  if (q.constant) return "constant";
  if (!q.twoPopulations) return "one population";
  char buf[96];
  std::snprintf(buf, sizeof buf, "sep %.1f, %.1f %% / %.1f %% wrong side", q.separation, 100.0 * q.offAbove,
                100.0 * q.onBelow);
  return buf;
}

std::string PrecisionLine(double precision) {
  if (!std::isfinite(precision)) return "Estimated precision unknown: a bit has no two populations";
  char buf[64];
  std::snprintf(buf, sizeof buf, "Estimated precision %.2f %%", 100.0 * precision);
  return buf;
}

std::vector<std::string> QualityWarnings(const std::array<BitQuality, 7>& bits,
                                         const std::array<std::string, 7>& parameters, bool hasMatrix,
                                         bool compensating, double inWellsShare, const std::array<bool, 7>& fixed) {
  std::vector<std::string> out;
  for (std::size_t j = 0; j < bits.size(); ++j) {
    if (fixed[j]) continue;
    const BitQuality& b = bits[j];
    const std::string who = "Bit " + std::to_string(j + 1) + " (" + parameters[j] + "): ";
    if (b.constant) {
      out.push_back(who + "the channel is constant; it cannot tell wells apart");
      continue;
    }
    if (!b.twoPopulations) {
      out.push_back(who + "one population only; its threshold splits it at random");
      continue;
    }
    if (b.modes > 2)
      out.push_back(who + "more than two populations" +
                    (hasMatrix && !compensating ? "; try Compensate (the file has a spillover matrix)" : ""));
    if (b.offAbove > 0.01 || b.onBelow > 0.01)
      out.push_back(who + "the threshold lies inside a population: " + Percent(b.offAbove) +
                    " of the lower population is read as on, " + Percent(b.onBelow) + " of the upper as off");
  }
  if (inWellsShare < 0.5) out.push_back("Fewer than half of the events are in wells (" + Percent(inWellsShare) + ")");
  return out;
}

}  // namespace dbc
