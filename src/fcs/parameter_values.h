#pragma once
// How an exported file writes the values of each source parameter: the
// channel numbers of a log-amplified parameter as the linear values they
// stand for, and the "$PnR" and "$PnN" that then describe them. Read from
// the source's keywords alone (and its values, for the range); the
// debarcoding engine reads the same values when it loads a parameter, so
// that it classifies what the outputs hold.
#include <optional>
#include <string>
#include <vector>

#include "fcs/pretext.h"
#include "util/vectors.h"

namespace dbc {

// A log-amplified parameter ("$PnE" f1,f2 with f1 > 0) stores channel
// numbers x of 0 .. "$PnR"; the value measured is f2 * 10^(f1 * x / $PnR),
// with f2 = 0 read as 1. Float data cannot be log-amplified (their "$PnE"
// is 0,0 and readers take them as linear), so the outputs hold that value.
struct TLogToLinear {
  double decades = 0;  // f1
  double offset = 1;   // f2
  double range = 1;    // $PnR of the source
  float operator()(float x) const noexcept;
};

// What an output writes for one source parameter beyond its copied keys.
struct TParameterOutput {
  std::optional<TLogToLinear> linear;  // values converted to linear ones
  bool linearE = false;                // "$PnE" becomes 0,0
  std::string range;                   // "$PnR" written; empty: as copied
  std::string name;                    // "$PnN" added: the source has none
};

// Per source parameter, from the source's keywords and its values (the
// first `events` of every column): which values are made linear and what
// "$PnR" then covers them; "$PnR" and "$PnN" for parameters without them.
std::vector<TParameterOutput> ParameterOutputs(const TPreText& source, int parcount, const TSingleMatrix& data,
                                               std::size_t events);

}  // namespace dbc
