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
namespace dbc {

// The plain rule, in double precision: the reference.
inline bool BitSetReference(float value, double threshold) { return static_cast<double>(value) >= threshold; }
inline bool BitAmbiguousReference(float value, double threshold, double margin) {
  const auto x = static_cast<double>(value);
  return margin > 0 && x > threshold - margin && x < threshold + margin;
}

// The same rule as float bounds: value >= on exactly when the value is at
// or above the threshold; low < value < high exactly when it is ambiguous
// (without a margin, low is +infinity and nothing is).
struct BitBounds {
  float on = 0;
  float low = 0;
  float high = 0;
};
BitBounds BoundsOf(double threshold, double margin);

inline bool BitSet(float value, const BitBounds& b) { return value >= b.on; }
inline bool BitAmbiguous(float value, const BitBounds& b) { return (value > b.low) & (value < b.high); }

}  // namespace dbc
