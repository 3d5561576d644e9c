#include "app/engine/classification.h"

#include <cmath>
#include <limits>

#include "util/numeric.h"

namespace dbc {

namespace {

// A float x is above the double b exactly when it is above the largest
// float at or below b. A NaN bound stays NaN, so every comparison with it
// is false.
float FloatAtOrBelow(double b) {
  const auto f = static_cast<float>(b);
  return static_cast<double>(f) > b ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

// x >= t exactly when x >= FloatAtOrAbove(t), and x < t exactly when
// x < FloatAtOrAbove(t) (util/numeric.h).
BitBounds BoundsOf(double threshold, double margin, FixedBit fixed) {
  BitBounds b;
  if (fixed != FixedBit::None) {
    b.on = std::numeric_limits<float>::quiet_NaN();
    b.low = std::numeric_limits<float>::infinity();
    b.high = -std::numeric_limits<float>::infinity();
    b.always = fixed == FixedBit::On;
    return b;
  }
  b.on = FloatAtOrAbove(threshold);
  if (margin > 0) {
    b.low = FloatAtOrBelow(threshold - margin);
    b.high = FloatAtOrAbove(threshold + margin);
  } else {
    b.low = std::numeric_limits<float>::infinity();
    b.high = -std::numeric_limits<float>::infinity();
  }
  return b;
}

}  // namespace dbc
