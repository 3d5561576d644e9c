/*
 * Generates a pooled 96-well barcoded FCS file and scores a classification against it.
 * WriteSyntheticPlate names and places the parameters and gives each a role (Time, TrueCode,
 * Event_length, barcode bit 1..7 or another marker). It writes the TEXT keywords, then fills the
 * data either with its own clean-plate loop or, for any other scenario, with WriteScenarioEvents
 * using the SyntheticFaults that FaultsOf returns. Both loops take every random number from one
 * Random seeded with the options' seed, build one row of doubles per event, hand it to WriteRow
 * and finally Finish the file. MeasureAccuracy reads the TrueCode column back to turn assigned
 * codes into precision and yield.
 */
#include "app/synth/synthetic_plate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "app/engine/plate.h"
#include "fcs/fcs_write.h"
#include "util/errors.h"

namespace dbc {

namespace {

// xoshiro256** seeded through splitmix64.
class Random {
 public:
  // Each of the four state words comes from the seed advanced by a fixed step and then mixed by
  // the splitmix64 finaliser, so neighbouring seeds such as 1 and 2 still give unrelated states.
  explicit Random(std::uint64_t seed) {
    for (auto& s : s_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      s = z ^ (z >> 31);
    }
  }
  // The output is taken from s_[1] before the state is stirred; the xors, shift and rotation must
  // keep this order, since each step reads words changed by the one before it.
  std::uint64_t Next() {
    const std::uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Scales a uniform draw and truncates, giving 0 .. n-1 for positive n; for example a draw of
  // 0.73 with n = 96 gives 70.
  int Below(int n) { return static_cast<int>(Uniform() * n); }
  // Box-Muller: each pair of uniforms yields two independent standard normals; the sine one waits
  // in cached_ and is returned by the next call, so calls alternate between computing a pair and
  // using the spare.
  double Normal() {
    if (spare_) {
      spare_ = false;
      return cached_;
    }
    // u = 0 would make log(u) infinite; 1 - Uniform() lies in (0, 1], so the radius is always
    // finite.
    const double u = 1.0 - Uniform();  // (0, 1]
    const double v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    cached_ = r * std::sin(2 * std::numbers::pi * v);
    spare_ = true;
    return r * std::cos(2 * std::numbers::pi * v);
  }
  // The natural logarithm of the result is normal with mean log(median) and sd sigma; e.g. median
  // 9 and sigma 0.6 put about two thirds of the values between 9/e^0.6 ≈ 4.9 and 9·e^0.6 ≈ 16.4.
  double LogNormal(double median, double sigma) { return median * std::exp(sigma * Normal()); }

 private:
  // The four state words, set by the constructor and advanced by each Next().
  std::uint64_t s_[4];
  // True while cached_ holds a normal value not yet returned.
  bool spare_ = false;
  double cached_ = 0;
};

// Barcode channels as a palladium/indium mass-tag barcode names them.
const char* const kBarcodeNames[7] = {"BC1-Pd102Di", "BC2-Pd104Di", "BC3-Pd105Di", "BC4-Pd106Di",
                                      "BC5-Pd108Di", "BC6-Pd110Di", "BC7-In113Di"};
// Names for the non-barcode parameters, taken in order for the slots left after Time, TrueCode and
// the barcodes; slots beyond this list are named Ch<n>Di. Its first entry is the name
// WriteSyntheticPlate looks for to give the Event_length role.
const char* const kOtherNames[] = {"Event_length", "CD45-Y89Di",   "CD3-Cd112Di", "CD19-Nd142Di",
                                   "CD4-Nd145Di",  "CD8a-Nd146Di", "CD14-Nd148Di", "CD56-Sm149Di",
                                   "CD16-Eu151Di", "CD20-Sm147Di", "CD11c-Sm154Di", "CD123-Eu153Di",
                                   "HLA-DR-Yb174Di", "CD38-Er167Di", "CD27-Er167Di", "DNA1-Ir191Di",
                                   "DNA2-Ir193Di"};

// Median of every "on" barcode population, bit 1..7, and the "off" median;
// sigmas of the natural logarithm.
constexpr double kOnMedian[7] = {260, 310, 180, 400, 220, 350, 290};
constexpr double kOffMedian = 9;
constexpr double kOnSigma = 0.45;
constexpr double kOffSigma = 0.6;
// A Uniform() draw below this share makes an event a noise event.
constexpr double kNoiseShare = 0.03;
// Doublet share of the clean plate, and of a scenario whose doubletShare is 0; a draw in [0.03,
// 0.05) then tries for a doublet.
constexpr double kDoubletShare = 0.02;

// The "on" medians: the bits' own, or scaled on the log scale so that
// their average distance from "off" is the chosen separation.
std::array<double, 7> OnMedians(const std::optional<double>& separation) {
  std::array<double, 7> on{};
  // With a separation s each on/off ratio is raised to s / DefaultSeparation(), which multiplies
  // every bit's decades by the same factor; e.g. s twice the default (about 2.98) turns 180 into
  // 9·20² = 3600.
  for (std::size_t b = 0; b < on.size(); ++b)
    on[b] = separation ? kOffMedian * std::pow(kOnMedian[b] / kOffMedian, *separation / DefaultSeparation())
                       : kOnMedian[b];
  return on;
}

}  // namespace

// Average over the seven bits of log10(on/off) for the built-in medians; with off at 9 this comes
// to about 1.49 decades (400/9 gives 1.65, 180/9 gives 1.30).
double DefaultSeparation() {
  double sum = 0;
  for (double on : kOnMedian) sum += std::log10(on / kOffMedian);
  return sum / 7;
}

namespace {

// One row of the scenario table: the enum value, its command-line name and its help text.
struct ScenarioEntry {
  SyntheticScenario scenario;
  const char* name;
  const char* description;
};
// Clean is the first row, so AllScenarios lists it first and EntryOf falls back to it;
// ScenarioNamed compares names exactly, case included.
constexpr ScenarioEntry kScenarios[] = {
    {SyntheticScenario::Clean, "clean", "the plate without --scenario (3 % noise, 2 % doublets)"},
    {SyntheticScenario::PartialPlate, "partial-plate", "samples in rows A-D only (bit 6 never on)"},
    {SyntheticScenario::Spillover, "spillover",
     "each barcode dye spills 12 % into the next barcode channel ($SPILLOVER says so)"},
    {SyntheticScenario::DeadChannel, "dead-channel", "the channel of bit 5 all zero"},
    {SyntheticScenario::Doublets, "doublets", "5 % doublets of two random wells"},
    {SyntheticScenario::UnevenWells, "uneven-wells", "well sizes varying 10x, four wells nearly empty"},
    {SyntheticScenario::StainVariation, "stain-variation", "each well's populations shifted (sd 0.1 decade)"},
    {SyntheticScenario::WeakDye, "weak-dye", "bit 2 only 1.1 decades between off and on"},
    {SyntheticScenario::BdDisplay, "bd-display", "$PnDISPLAY LOG display hints, linear values"},
    {SyntheticScenario::LogAmplified, "log-amplified", "16-bit channel numbers, $PnE 4,1 and $PnR 1024"},
    {SyntheticScenario::MildAll, "mild-all",
     "4 % spillover, 5 % doublets, uneven wells, stain variation, a weaker dye, display hints"},
};

// Linear search; a value not in the table yields the clean entry instead of failing.
const ScenarioEntry& EntryOf(SyntheticScenario scenario) {
  for (const ScenarioEntry& e : kScenarios)
    if (e.scenario == scenario) return e;
  return kScenarios[0];
}

}  // namespace

const char* ScenarioName(SyntheticScenario scenario) { return EntryOf(scenario).name; }
const char* ScenarioDescription(SyntheticScenario scenario) { return EntryOf(scenario).description; }

// Returns nullopt for any name not in the table, e.g. "Spillover" with a capital S.
std::optional<SyntheticScenario> ScenarioNamed(const std::string& name) {
  for (const ScenarioEntry& e : kScenarios)
    if (name == e.name) return e.scenario;
  return std::nullopt;
}

// Table order, so adding a row to kScenarios adds the scenario to every list built from this.
std::vector<SyntheticScenario> AllScenarios() {
  std::vector<SyntheticScenario> out;
  for (const ScenarioEntry& e : kScenarios) out.push_back(e.scenario);
  return out;
}

// Each field a case does not set keeps the SyntheticFaults default of 0 or false, which
// WriteScenarioEvents reads as no fault; MildAll combines milder values but sets neither
// missingBit, deadBit nor logAmplified.
SyntheticFaults FaultsOf(SyntheticScenario scenario) {
  SyntheticFaults f;
  switch (scenario) {
    case SyntheticScenario::Clean: break;
    case SyntheticScenario::PartialPlate: f.missingBit = 6; break;
    case SyntheticScenario::Spillover: f.spill = 0.12; break;
    case SyntheticScenario::DeadChannel: f.deadBit = 5; break;
    case SyntheticScenario::Doublets: f.doubletShare = 0.05; break;
    case SyntheticScenario::UnevenWells:
      f.wellSpread = 1;
      f.nearlyEmptyWells = 4;
      break;
    case SyntheticScenario::StainVariation: f.stainSd = 0.1; break;
    case SyntheticScenario::WeakDye:
      f.weakBit = 2;
      f.weakSeparation = 1.1;
      break;
    case SyntheticScenario::BdDisplay: f.displayLog = true; break;
    case SyntheticScenario::LogAmplified: f.logAmplified = true; break;
    case SyntheticScenario::MildAll:
      f.spill = 0.04;
      f.doubletShare = 0.05;
      f.wellSpread = 0.5;
      f.stainSd = 0.05;
      f.weakBit = 2;
      f.weakSeparation = 1.25;
      f.displayLog = true;
      break;
  }
  return f;
}

// WriteSyntheticPlate calls this before it writes anything.
void CheckSyntheticPlateOptions(const SyntheticPlateOptions& o) {
  if (o.events < 0 || o.events > std::numeric_limits<std::int32_t>::max())
    throw Exception("The number of events must be 0 .. 2147483647");
  // The lower bound leaves room for Time, the seven barcode channels and TrueCode.
  if (o.params < kMinSyntheticParams || o.params > 1000)
    throw Exception("The number of parameters must be " + std::to_string(kMinSyntheticParams) +
                    " .. 1000");
  if (o.datatype != 'F' && o.datatype != 'I' && o.datatype != 'D')
    throw Exception("The data type must be F, I or D");
  // Written as a negated range test, so a NaN separation is rejected too.
  if (o.separation && !(*o.separation >= 0 && *o.separation <= 6))
    throw Exception("The separation must be 0 .. 6 decades");
}

namespace {

// One event's values in the file's data type: 'F' 32-bit float (through
// `frow`, one per value), 'I' 16-bit integer (rounded, clamped to
// 0 .. 65535), else 64-bit float.
void WriteRow(TFCSWrite& w, const std::vector<double>& row, TSingleVector& frow, char datatype) {
  // The 'I' case writes each value as it stands, so values are expected on a 0 .. 65535 channel
  // scale; e.g. 312.6 becomes 313 and -4 becomes 0.
  switch (datatype) {
    case 'F':
      for (std::size_t p = 0; p < row.size(); ++p) frow[p] = static_cast<float>(row[p]);
      w.WriteData(frow);
      break;
    case 'I':
      for (double v : row) w.Write16(static_cast<std::uint16_t>(std::clamp(std::nearbyint(v), 0.0, 65535.0)));
      break;
    default:
      // bit_cast keeps the exact 64-bit pattern of each double.
      for (double v : row) w.Write64(std::bit_cast<std::uint64_t>(v));
      break;
  }
}

// The events of a scenario's plate (the clean plate's generator with the
// faults added), then the end of the file. `role` as WriteSyntheticPlate
// gives it: -2 Time, -3 TrueCode, -4 Event_length, 1..7 barcode bit, 0
// another marker.
void WriteScenarioEvents(TFCSWrite& w, const SyntheticPlateOptions& o, const SyntheticFaults& f,
                         const std::vector<int>& role, SyntheticPlateSummary& sum) {
  const int P = o.params;
  const auto idx = [](int i) { return static_cast<std::size_t>(i); };
  // A generator seeded from the options and used for every draw below in a fixed order, so one
  // seed gives one file.
  Random rng(o.seed);
  std::array<double, 7> onMedian = OnMedians(o.separation);
  // The weak bit's on median is set in absolute decades above off, overriding any chosen
  // separation; with 1.1 it is 9·10^1.1 ≈ 113.
  if (f.weakBit > 0) onMedian[idx(f.weakBit - 1)] = kOffMedian * std::pow(10.0, f.weakSeparation);
  // Bit mask of the missing bit: missingBit 6 gives 32, so every well whose code has 32 set gets
  // size 0.
  const int missing = f.missingBit > 0 ? 1 << (f.missingBit - 1) : 0;

  // Well sizes: equal, or spread over wellSpread decades, a few nearly
  // empty; none for the wells of the missing bit.
  std::array<double, 96> size{};
  // Each size is 10 to the power of minus wellSpread times a uniform draw, so with wellSpread 1
  // sizes lie in (0.1, 1]; one draw is spent per well even when wellSpread is 0, where every size
  // is 1.
  for (int well = 0; well < 96; ++well)
    size[idx(well)] = (WellCode(well / 12, well % 12) & missing) ? 0 : std::pow(10.0, -f.wellSpread * rng.Uniform());
  // Picks may repeat, so at most nearlyEmptyWells distinct wells end up at 0.005.
  for (int k = 0; k < f.nearlyEmptyWells; ++k) size[idx(rng.Below(96))] = 0.005;
  std::array<double, 96> cumulative{};
  double total = 0;
  // Running sums: cumulative[w] is the total size of wells 0 .. w, and total the size of all 96.
  for (int well = 0; well < 96; ++well) cumulative[idx(well)] = total += size[idx(well)];
  // Picks a well with chance proportional to its size: upper_bound finds the first running sum
  // above u, so a zero-size well, whose sum equals the one before, is never chosen; the min keeps
  // the index in range if upper_bound returns the end.
  const auto pickWell = [&] {
    const double u = rng.Uniform() * total;
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
    return std::min(95, static_cast<int>(it - cumulative.begin()));
  };
  // Each well's shift of each bit's off and on medians, as a factor.
  std::vector<std::array<std::array<double, 2>, 7>> stain(96);
  // Normal() is drawn only when stainSd > 0, so without stain variation no random numbers are
  // spent here; with sd 0.1 a draw of 1.5 gives the factor 10^0.15 ≈ 1.41.
  for (auto& wellShift : stain)
    for (auto& bitShift : wellShift)
      for (double& factor : bitShift) factor = f.stainSd > 0 ? std::pow(10.0, f.stainSd * rng.Normal()) : 1.0;
  // Noise codes: the codes that are no well, without the missing bit.
  std::vector<int> noiseCodes;
  // Noise codes drop every code with the missing bit, so on a partial plate the noise never has
  // that bit on either.
  for (const std::uint8_t c : NoWellCodes())
    if (!(c & missing)) noiseCodes.push_back(c);
  // A scenario's own doubletShare switches doublets to the summed form; otherwise the clean
  // plate's multiplied form with kDoubletShare is used.
  const bool summedDoublets = f.doubletShare > 0;
  const double doubletShare = summedDoublets ? f.doubletShare : kDoubletShare;
  // Parameter index of BC1 .. BC7 (BCk carries bit 8 - k).
  const std::array<int, 7>& bc = sum.barcodeIndex;

  // Time rises evenly from 0 towards 6000 over the events; zero events leave the step 0 and the
  // loop empty.
  const double timeStep = o.events > 0 ? 6000.0 / static_cast<double>(o.events) : 0;
  std::vector<double> medians(idx(P));
  // Each other marker gets its own random median, larger on average for higher p % 5; e.g. p = 4
  // with a draw of 0.5 gives 5 + 40·0.5·5 = 105.
  for (int p = 0; p < P; ++p) medians[idx(p)] = 5 + 40 * rng.Uniform() * (1 + p % 5);
  std::vector<double> row(idx(P));
  TSingleVector frow(idx(P));
  for (std::int64_t e = 0; e < o.events; ++e) {
    // The code the values carry, the code meant, and the wells whose
    // stains the values carry (-1: none).
    int code = -1, truth = -1, wellA = -1, wellB = -1;
    bool doublet = false;
    // kind below 0.03 makes a noise event, below 0.03 + doubletShare a doublet, and anything else
    // a single-well event.
    const double kind = rng.Uniform();
    if (kind >= kNoiseShare + doubletShare) {
      wellA = pickWell();
      code = truth = WellCode(wellA / 12, wellA % 12);
      ++sum.wellEvents;
    } else if (kind >= kNoiseShare) {
      if (summedDoublets) {
        // Two cells of random wells: one of a single well is meant for it;
        // one of two wells for none, even when their codes combined make a well's.
        wellA = pickWell();
        wellB = pickWell();
        code = WellCode(wellA / 12, wellA % 12) | WellCode(wellB / 12, wellB % 12);
        // Example: if wells A and B carry codes 5 and 3, the values carry 7; when 7 is a well's
        // code, TrueCode is 135 so no well claims the event, while a well picked twice keeps its
        // own code.
        truth = wellA == wellB || CodeWell(code).col < 0 ? code : 128 + code;
      } else {
        // Up to 20 pairs are tried for a combined code that is no well; if every pair combines
        // into a well's code, code stays -1 and the event becomes noise below.
        for (int attempt = 0; attempt < 20 && code < 0; ++attempt) {
          const int a = pickWell(), b = pickWell();
          const int c = WellCode(a / 12, a % 12) | WellCode(b / 12, b % 12);
          if (CodeWell(c).col < 0) code = truth = c;
        }
      }
      // A summed doublet always counts as a doublet, whatever its truth.
      doublet = code >= 0;
    }
    if (code < 0) {
      // Noise events take a random no-well code, which is also their TrueCode.
      code = truth = noiseCodes[idx(rng.Below(static_cast<int>(noiseCodes.size())))];
      ++sum.noiseEvents;
    } else if (doublet) {
      ++sum.doubletEvents;
    }
    // One barcode value: the on or off median, times that well's stain factor when a well is
    // given; noise and unsummed doublets pass -1 and keep the plain median.
    const auto draw = [&](int bit, int well, bool on) {
      double median = on ? onMedian[idx(bit - 1)] : kOffMedian;
      if (well >= 0) median *= stain[idx(well)][idx(bit - 1)][on ? 1 : 0];
      return rng.LogNormal(median, on ? kOnSigma : kOffSigma);
    };
    for (int p = 0; p < P; ++p) {
      const int r = role[idx(p)];
      double v;
      if (r >= 1) {
        if (summedDoublets && doublet) {
          // Summed doublet: each cell draws with its own well's code and stain, so a bit that is
          // on in either well yields an on-sized value.
          v = draw(r, wellA, (WellCode(wellA / 12, wellA % 12) >> (r - 1)) & 1) +
              draw(r, wellB, (WellCode(wellB / 12, wellB % 12) >> (r - 1)) & 1);
        } else {
          // Single-well events and unsummed doublets draw from the combined code; an unsummed
          // doublet is then scaled by 1.5.
          v = draw(r, wellA, (code >> (r - 1)) & 1);
          if (doublet) v *= 1.5;
        }
      } else if (r == -2) {
        v = static_cast<double>(e) * timeStep;
      } else if (r == -3) {
        v = truth;
      } else if (r == -4) {
        // Event length near 22, at least 10, and 1.6 times longer for doublets of either kind.
        v = std::max(10.0, std::nearbyint(22 + 4 * rng.Normal()) * (doublet ? 1.6 : 1.0));
      } else {
        v = rng.LogNormal(medians[idx(p)], 1.0);
      }
      row[idx(p)] = v;
    }
    // BCk spills into BCk+1 (from the heaviest down, so that each spill
    // comes from a value without spill).
    if (f.spill > 0)
      for (int k = 6; k >= 1; --k) row[idx(bc[idx(k)])] += f.spill * row[idx(bc[idx(k - 1)])];
    // Bit b sits on BC(8 - b), which is barcodeIndex[7 - b]: deadBit 5 zeroes BC3; zeroing after
    // the spill keeps the channel exactly zero.
    if (f.deadBit > 0) row[idx(bc[idx(7 - f.deadBit)])] = 0;
    // Channel numbers x of 0 .. 1023 for the value 10^(4 x / 1024).
    if (f.logAmplified)
      for (int p = 0; p < P; ++p)
        if (role[idx(p)] >= 0) row[idx(p)] = std::clamp(std::nearbyint(256 * std::log10(row[idx(p)])), 0.0, 1023.0);
    // Log-amplified rows are written as 16-bit integers whatever the chosen type; by the
    // conversion above, a value of 300 gives 256·log10(300) ≈ 634.8, rounded to 635, and a dead
    // channel's 0 gives minus infinity, clamped to 0.
    WriteRow(w, row, frow, f.logAmplified ? 'I' : o.datatype);
  }
  // Called once after the last row, with the number of rows written.
  w.Finish(o.events);
}

}  // namespace

SyntheticPlateSummary WriteSyntheticPlate(const std::string& filename,
                                          const SyntheticPlateOptions& o) {
  // An invalid option throws before TFCSWrite is constructed.
  CheckSyntheticPlateOptions(o);
  const SyntheticFaults f = FaultsOf(o.scenario);
  const bool clean = o.scenario == SyntheticScenario::Clean;
  // A log-amplified scenario replaces the chosen data type with 'I'; $DATATYPE, $PnB and the rows
  // all follow this.
  const char datatype = f.logAmplified ? 'I' : o.datatype;
  const int P = o.params;
  SyntheticPlateSummary sum;
  sum.names.assign(static_cast<std::size_t>(P), "");
  sum.names.front() = "Time";
  sum.names.back() = "TrueCode";
  sum.trueCodeIndex = P - 1;
  // The barcode channels spread among the other channels.
  const int middle = P - 2;
  for (int k = 0; k < 7; ++k) {
    // Spreads BC1..BC7 over indices 1 .. P-2; e.g. P = 16 gives middle 14 and indices 1, 3, 5, 7,
    // 9, 11, 13, while P = 9 packs them into 1 .. 7.
    const int idx = 1 + (k * middle) / 7;
    sum.barcodeIndex[static_cast<std::size_t>(k)] = idx;
    sum.names[static_cast<std::size_t>(idx)] = kBarcodeNames[k];
  }
  // The remaining empty slots take kOtherNames in order, so with P = 16 index 2 is Event_length; P
  // = 9 leaves no slot and hence no Event_length parameter.
  std::size_t other = 0;
  for (auto& name : sum.names)
    if (name.empty()) {
      name = other < std::size(kOtherNames) ? kOtherNames[other]
                                            : "Ch" + std::to_string(other + 1) + "Di";
      ++other;
    }
  // Role of every parameter: -2 Time, -3 TrueCode, -4 Event_length,
  // 1..7 barcode bit, 0 another marker.
  std::vector<int> role(static_cast<std::size_t>(P), 0);
  role.front() = -2;
  role.back() = -3;
  // BC(k+1) gets role 7 - k: BC1 carries bit 7 and BC7 bit 1.
  for (int k = 0; k < 7; ++k) role[static_cast<std::size_t>(sum.barcodeIndex[static_cast<std::size_t>(k)])] = 8 - (k + 1);
  // Event_length is found by its name, so it gets role -4 only when the naming reached it.
  for (int p = 0; p < P; ++p)
    if (sum.names[static_cast<std::size_t>(p)] == "Event_length") role[static_cast<std::size_t>(p)] = -4;

  TFCSWrite w(filename);
  TPreText& t = w.Text();
  // FCS byte order 1,2,3,4 marks little-endian values.
  t.SetValue("$BYTEORD", "1,2,3,4");
  t.SetValue("$DATATYPE", std::string(1, datatype));
  t.SetValue("$MODE", "L");
  t.SetValue("$NEXTDATA", "0");
  t.SetValue("$PAR", std::to_string(P));
  t.SetValue("$CYT", "synthetic plate");
  // $FIL takes the part after the last '/', or the whole name when there is none.
  const auto slash = filename.rfind('/');
  t.SetValue("$FIL", slash == std::string::npos ? filename : filename.substr(slash + 1));
  const int bits = datatype == 'I' ? 16 : datatype == 'F' ? 32 : 64;
  for (int p = 0; p < P; ++p) {
    // The channels an instrument measures: the barcode channels and the markers.
    const bool measured = role[static_cast<std::size_t>(p)] >= 0;
    const std::string n = "$P" + std::to_string(p + 1);
    t.SetValue(n + "N", sum.names[static_cast<std::size_t>(p)]);
    // $PnS is the part before the first dash, e.g. CD45 from CD45-Y89Di; names without a dash,
    // such as Time or Ch18Di, get none.
    const auto dash = sum.names[static_cast<std::size_t>(p)].find('-');
    if (dash != std::string::npos) t.SetValue(n + "S", sum.names[static_cast<std::size_t>(p)].substr(0, dash));
    t.SetValue(n + "B", std::to_string(bits));
    // Log-amplified measured channels declare 1024 channels with $PnE 4,1 (four decades);
    // display-log files declare 262144, all others 65536.
    t.SetValue(n + "R", f.logAmplified && measured ? "1024" : f.displayLog ? "262144" : "65536");
    t.SetValue(n + "E", f.logAmplified && measured ? "4,1" : "0,0");
    if (f.displayLog && measured) t.SetValue(n + "DISPLAY", "LOG");
  }
  // A spill of every barcode channel into the next heavier one: on the
  // clean plate a small one the values do not carry (the plate as it has
  // always been), on a scenario's plate exactly the values' spill.
  if (clean || f.spill > 0) {
    // $SPILLOVER in FCS form: the count 7, the seven barcode names, then 49 values row by row; row
    // i has 1 on the diagonal and the share in column i + 1, so with 0.12 the row of BC2 reads
    // 0,1,0.12,0,0,0,0.
    std::string spill = "7";
    for (const char* name : kBarcodeNames) spill += std::string(",") + name;
    char share[32];
    // %g keeps the share short: 0.012 or 0.04 as written.
    std::snprintf(share, sizeof share, ",%g", clean ? 0.012 : f.spill);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) spill += i == j ? ",1" : j == i + 1 ? share : ",0";
    t.SetValue("$SPILLOVER", spill);
  }
  w.BeginData();
  // Scenario plates write their events and finish the file in WriteScenarioEvents; only the clean
  // plate continues below.
  if (!clean) {
    WriteScenarioEvents(w, o, f, role, sum);
    return sum;
  }

  Random rng(o.seed);
  const std::array<std::uint8_t, kNoWellCodeCount> trash = NoWellCodes();
  const std::array<double, 7> onMedian = OnMedians(o.separation);
  const double timeStep = o.events > 0 ? 6000.0 / static_cast<double>(o.events) : 0;
  std::vector<double> medians(static_cast<std::size_t>(P));
  for (int p = 0; p < P; ++p) medians[static_cast<std::size_t>(p)] = 5 + 40 * rng.Uniform() * (1 + p % 5);
  std::vector<double> row(static_cast<std::size_t>(P));
  TSingleVector frow(static_cast<std::size_t>(P));
  for (std::int64_t e = 0; e < o.events; ++e) {
    int code = -1;
    bool doublet = false;
    const double kind = rng.Uniform();
    if (kind >= kNoiseShare + kDoubletShare) {
      // On the clean plate every well is equally likely.
      const int well = rng.Below(96);
      code = WellCode(well / 12, well % 12);
      ++sum.wellEvents;
    } else if (kind >= kNoiseShare) {
      // The same 20 tries as a scenario's unsummed doublets; when all fail, the event becomes
      // noise.
      for (int attempt = 0; attempt < 20 && code < 0; ++attempt) {
        const int a = rng.Below(96), b = rng.Below(96);
        const int c = WellCode(a / 12, a % 12) | WellCode(b / 12, b % 12);
        if (CodeWell(c).col < 0) code = c;
      }
      doublet = code >= 0;
    }
    if (code < 0) {
      code = trash[static_cast<std::size_t>(rng.Below(static_cast<int>(trash.size())))];
      ++sum.noiseEvents;
    } else if (doublet) {
      ++sum.doubletEvents;
    }
    for (int p = 0; p < P; ++p) {
      const int r = role[static_cast<std::size_t>(p)];
      double v;
      if (r >= 1) {
        // Bit r of the code selects on or off; e.g. code 37 (bits 1, 3 and 6) draws BC7, BC5 and
        // BC2 from their on populations.
        const bool on = (code >> (r - 1)) & 1;
        v = on ? rng.LogNormal(onMedian[static_cast<std::size_t>(r - 1)], kOnSigma)
               : rng.LogNormal(kOffMedian, kOffSigma);
        if (doublet) v *= 1.5;
      } else if (r == -2) {
        v = static_cast<double>(e) * timeStep;
      } else if (r == -3) {
        // TrueCode is the code the values carry, so a clean doublet keeps its combined no-well
        // code.
        v = code;
      } else if (r == -4) {
        v = std::max(10.0, std::nearbyint(22 + 4 * rng.Normal()) * (doublet ? 1.6 : 1.0));
      } else {
        v = rng.LogNormal(medians[static_cast<std::size_t>(p)], 1.0);
      }
      row[static_cast<std::size_t>(p)] = v;
    }
    // Written in the chosen data type; the clean plate has no log-amplified case.
    WriteRow(w, row, frow, o.datatype);
  }
  w.Finish(o.events);
  return sum;
}

PlateAccuracy MeasureAccuracy(const TByteVector& codes, const TByteVector& ambiguous,
                              const TSingleVector& trueCodes) {
  // `trueCodes` may be longer than `codes`; only the first codes.size() values are read, and an
  // empty `ambiguous` means no event is ambiguous.
  if (trueCodes.size() < codes.size() || (!ambiguous.empty() && ambiguous.size() != codes.size()))
    throw Exception("MeasureAccuracy: one intended code and one ambiguity per code expected");
  std::int64_t placed = 0, right = 0, meant = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const float t = trueCodes[i];
    // TrueCode is a float column; any value outside 0 .. kCodeCount - 1 counts as no code.
    const int truth = t >= 0 && t < kCodeCount ? static_cast<int>(t) : -1;
    // meant counts every event whose intended code is a well, whether or not it is placed.
    if (truth >= 0 && CodeWell(truth).col >= 0) ++meant;
    // Ambiguous events, and codes that name no well once bit 7 is masked off with 0x7F, are not
    // placed.
    if ((!ambiguous.empty() && ambiguous[i] != 0) || CodeWell(codes[i] & 0x7F).col < 0) continue;
    ++placed;
    if (codes[i] == truth) ++right;
  }
  PlateAccuracy a;
  // Example: 950 placed, 940 right and 960 meant give precision 98.9 % and yield 97.9 %; with
  // nothing placed or meant the field stays 0.
  if (placed > 0) a.precision = 100.0 * static_cast<double>(right) / static_cast<double>(placed);
  if (meant > 0) a.yield = 100.0 * static_cast<double>(right) / static_cast<double>(meant);
  return a;
}

}  // namespace dbc
