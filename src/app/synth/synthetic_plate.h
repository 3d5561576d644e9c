#pragma once
// A synthetic barcoded plate: an FCS file that looks like a pooled run of
// 96 barcoded samples, for trying the tool and for tests and benchmarks.
//
// Each event belongs to a well chosen at random and carries that well's
// code on seven channels "BC1-..." .. "BC7-..." (BCi carries bit 8 - i):
// an "on" bit is drawn from a log-normal population about a decade and a
// half above the "off" population (each bit's own distance; a chosen
// separation scales them all to that distance on average). A few per cent are noise events (a
// random code that is no well) and doublets (two wells' codes combined,
// kept only when the result is no well). The other channels are
// log-normal, plus "Time" and the parameter "TrueCode" holding each event's
// intended code, so that a run can count the events that reach their well.
//
// A doublet of two different wells is meant for no well: when its combined
// code is a well, its TrueCode is 128 + that code.
//
// A scenario adds a fault that real plates have (a partial plate, spillover,
// a dead channel, doublets, uneven wells, ...; see SyntheticScenario); the
// clean scenario is the plate above.
//
// The same options and seed give the same file on every platform: the
// random numbers come from a generator of our own, not from the standard
// library's distributions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/vectors.h"

namespace dbc {

// The faults a plate can carry. Each scenario's plate is the clean plate
// with the fault added; its events keep their intended codes in TrueCode.
enum class SyntheticScenario {
  Clean,           // the plate without a scenario
  PartialPlate,    // samples in rows A-D only: bit 6 (rows E-H) is never on
  Spillover,       // each barcode dye spills 12 % into the next barcode channel, with $SPILLOVER
  DeadChannel,     // one barcode channel (bit 5) all zero
  Doublets,        // 5 % doublets of two random wells (their values summed)
  UnevenWells,     // well sizes varying 10x, four wells nearly empty
  StainVariation,  // each well's populations shifted by a fraction of a decade
  WeakDye,         // one bit (bit 2) 1.1 decades between off and on
  BdDisplay,       // $PnDISPLAY LOG display hints (BD FACSDiva), values linear
  LogAmplified,    // 16-bit channel numbers, $PnE 4,1 and $PnR 1024
  MildAll,         // mild forms of all faults a plate can carry at once
};

// "clean", "partial-plate", "spillover", ... (lower case, hyphens).
const char* ScenarioName(SyntheticScenario scenario);
std::optional<SyntheticScenario> ScenarioNamed(const std::string& name);
// Every scenario, clean first.
std::vector<SyntheticScenario> AllScenarios();
// The fault in a few words, for the command's help.
const char* ScenarioDescription(SyntheticScenario scenario);

// What a scenario changes in the clean plate.
struct SyntheticFaults {
  int missingBit = 0;         // 1..7: no event has the bit on (the rows without samples)
  double spill = 0;           // share of each barcode dye read in the next barcode channel
  int deadBit = 0;            // 1..7: the bit's channel is all zero
  double doubletShare = 0;    // doublets of two random wells, values summed (0: the clean plate's)
  double wellSpread = 0;      // decades between the largest and the smallest well size
  int nearlyEmptyWells = 0;   // wells with 1/200 of an average well's events
  double stainSd = 0;         // decades: each well's shift of each population's median (sd)
  int weakBit = 0;            // 1..7: the bit with a weak dye
  double weakSeparation = 0;  // its decades between off and on
  bool displayLog = false;    // "$PnDISPLAY" LOG on the measured channels, "$PnR" 262144
  bool logAmplified = false;  // 16-bit integers, the measured channels log-amplified
  // The bit whose fault no setting can undo and that the defaults must
  // warn about, 0 when none.
  int BrokenBit() const noexcept { return deadBit ? deadBit : missingBit; }
};
SyntheticFaults FaultsOf(SyntheticScenario scenario);

struct SyntheticPlateOptions {
  std::int64_t events = 100000;
  int params = 16;         // at least kMinSyntheticParams
  std::uint64_t seed = 1;
  char datatype = 'F';     // 'F' 32-bit float, 'I' 16-bit integer, 'D' 64-bit float
  // Decades between the medians of the "off" and the "on" populations, on
  // average over the seven bits (0 .. 6); none: each bit's own distance,
  // DefaultSeparation() on average.
  std::optional<double> separation;
  SyntheticScenario scenario = SyntheticScenario::Clean;  // log-amplified writes 16-bit integers
};

// The average distance in decades between "off" and "on" without a chosen
// separation.
double DefaultSeparation();

constexpr int kMinSyntheticParams = 9;  // Time, seven barcode channels, TrueCode

struct SyntheticPlateSummary {
  std::vector<std::string> names;  // parameter names in file order
  std::array<int, 7> barcodeIndex{};  // parameter index of BC1 .. BC7
  int trueCodeIndex = -1;
  std::int64_t wellEvents = 0;
  std::int64_t noiseEvents = 0;
  std::int64_t doubletEvents = 0;
};

// Checks the options; throws Exception with the reason.
void CheckSyntheticPlateOptions(const SyntheticPlateOptions& options);

// Writes the file (FCS 3.0). Throws the writer's errors.
SyntheticPlateSummary WriteSyntheticPlate(const std::string& filename,
                                          const SyntheticPlateOptions& options);

// A classification measured against the intended codes, in per cent.
struct PlateAccuracy {
  double precision = 0;  // of the events placed in wells, those in their intended well
  double yield = 0;      // of the events meant for wells, those that reach their well
};
// Events with an ambiguous bit (when `ambiguous` is not empty: one per
// code) are placed nowhere. `trueCodes` holds the TrueCode column; at
// least as many values as codes.
PlateAccuracy MeasureAccuracy(const TByteVector& codes, const TByteVector& ambiguous,
                              const TSingleVector& trueCodes);

}  // namespace dbc
