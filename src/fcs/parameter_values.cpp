#include "fcs/parameter_values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fcs/key_lookup.h"
#include "util/errors.h"
#include "util/text.h"

namespace dbc {

namespace {

std::string ParKey(int number, const char* suffix) { return "$P" + std::to_string(number) + suffix; }

// "$PnR" text: the smallest whole number >= v, at least 1. A v that lies
// within rounding of a whole number (0.1024 * 10^4) is that number.
std::string RangeText(double v) {
  if (!(v >= 1)) return "1";
  v = std::min(v, static_cast<double>(FLT_MAX));
  const double whole = std::round(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(v - whole) <= 1e-9 * v ? whole : std::ceil(v));
  return buf;
}

double ParseDouble(const std::string& s, bool& ok) {
  try {
    return static_cast<double>(StringToFloat(s));
  } catch (const Exception&) {
    ok = false;
    return 0;
  }
}

}  // namespace

float TLogToLinear::operator()(float x) const noexcept {
  return static_cast<float>(offset * std::pow(10.0, decades * static_cast<double>(x) / range));
}

std::vector<TParameterOutput> ParameterOutputs(const TPreText& source, int parcount, const TSingleMatrix& data,
                                               std::size_t events) {
  const TKeyLookup lookup(source);
  const std::string datatype = UpperAscii(Trim(lookup.Get("$DATATYPE")));
  // Integer and ASCII data hold channel numbers; float data hold values.
  const bool channels = datatype != "F" && datatype != "D";
  std::vector<TParameterOutput> out(static_cast<std::size_t>(std::max(parcount, 0)));
  for (int p = 0; p < parcount; ++p) {
    TParameterOutput& o = out[static_cast<std::size_t>(p)];
    const int n = p + 1;
    // The largest finite value of the column (0 without one), read only
    // for the parameters whose range it sets.
    auto top = [&] {
      float t = 0;
      if (static_cast<std::size_t>(p) >= data.size()) return t;
      const TSingleVector& column = data[static_cast<std::size_t>(p)];
      const std::size_t count = std::min(events, column.size());
      bool any = false;
      for (std::size_t e = 0; e < count; ++e)
        if (std::isfinite(column[e]) && (!any || column[e] > t)) {
          t = column[e];
          any = true;
        }
      return t;
    };

    std::int64_t range = 0;
    const std::string r = Trim(lookup.Get(ParKey(n, "R")));
    try {
      range = r.empty() ? 0 : StrToInt64(r);
    } catch (const Exception&) {
      range = 0;
    }

    const StringArray e = SplitByCharSet(lookup.Get(ParKey(n, "E")), CommaSet());
    bool ok = !e.empty();
    const double f1 = ok ? ParseDouble(e[0], ok) : 0;
    double f2 = e.size() >= 2 ? ParseDouble(e[1], ok) : 1.0;
    if (ok && std::isfinite(f1) && f1 > 0) {
      if (!channels) {
        o.linearE = true;
      } else {
        // Without "$PnR", integer channels span the bits of "$PnB".
        std::int64_t span = range;
        if (span <= 0 && datatype == "I") {
          std::int64_t bits = 0;
          try {
            bits = StrToInt64(Trim(lookup.Get(ParKey(n, "B"))));
          } catch (const Exception&) {
          }
          if (bits >= 1 && bits <= 62) span = std::int64_t{1} << bits;
        }
        if (span > 0) {
          if (!(std::isfinite(f2) && f2 > 0)) f2 = 1.0;
          o.linear = TLogToLinear{f1, f2, static_cast<double>(span)};
          o.linearE = true;
          // The conversion rises with x: the largest value gives the largest.
          o.range = RangeText(std::max(f2 * std::pow(10.0, f1), static_cast<double>((*o.linear)(top()))));
        }
      }
    }
    if (o.range.empty() && r.empty()) o.range = RangeText(std::floor(static_cast<double>(top())) + 1);
    if (Trim(lookup.Get(ParKey(n, "N"))).empty()) o.name = "nn" + std::to_string(p);
  }
  return out;
}

}  // namespace dbc
