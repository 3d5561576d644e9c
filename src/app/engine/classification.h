#pragma once
// The one rule that turns a bit's transformed value into the event's bit:
// the bit is set when the value is at or above the threshold, and the
// event is ambiguous on the bit when the value lies strictly within the
// margin of the threshold (an open band: values exactly at threshold -
// margin or threshold + margin are not ambiguous). A NaN value sets no bit
// and is never ambiguous; a NaN threshold sets no bit either.
//
// The thresholds and the margin are doubles, the values floats. Every fast
// path compares floats with the bounds below, which give the same answer
// as the plain comparison in double beside them.
//
// A bit the plate layout fixes (app/engine/plate_layout.h) is not
// thresholded: every event reads it as its fixed value, whatever its value
// (NaN too), and no event is ambiguous on it.
#include "app/engine/plate_layout.h"

namespace dbc {

// The plain rule, in double precision: the reference.
inline bool BitSetReference(float value, double threshold) { return static_cast<double>(value) >= threshold; }
inline bool BitAmbiguousReference(float value, double threshold, double margin) {
  const auto x = static_cast<double>(value);
  return margin > 0 && x > threshold - margin && x < threshold + margin;
}
inline bool BitSetReference(float value, double threshold, FixedBit fixed) {
  return fixed == FixedBit::None ? BitSetReference(value, threshold) : fixed == FixedBit::On;
}
inline bool BitAmbiguousReference(float value, double threshold, double margin, FixedBit fixed) {
  return fixed == FixedBit::None && BitAmbiguousReference(value, threshold, margin);
}

// The same rule as float bounds: value >= on exactly when the value is at
// or above the threshold; low < value < high exactly when it is ambiguous
// (without a margin, low is +infinity and nothing is). A fixed bit's `on`
// is NaN (no value compares at or above it) and `always` says its value.
struct BitBounds {
  float on = 0;
  float low = 0;
  float high = 0;
  bool always = false;
};
BitBounds BoundsOf(double threshold, double margin, FixedBit fixed = FixedBit::None);

inline bool BitSet(float value, const BitBounds& b) { return (value >= b.on) | b.always; }
inline bool BitAmbiguous(float value, const BitBounds& b) { return (value > b.low) & (value < b.high); }

}  // namespace dbc
