// How well the guessed thresholds and the margin sort events into their
// wells, measured against the known truth of synthetic plates (the
// parameter TrueCode holds each event's intended code). Plates of 200,000
// events from the default separation of the "off" and "on" populations
// (1.49 decades on average) down to overlapping ones (1.0: the populations'
// tails cross about 2.2 standard deviations from either median, and one
// event in ten has a bit on the wrong side of the best threshold), and one
// plate further (0.8, reported only: no margin up to 0.2 sorts it to
// 99 %); for each guess and margin:
//   precision  the share of the events placed in wells that are in their
//              true well;
//   yield      the share of the events meant for wells that reach it.
// Targets: on the default plate a setting with precision >= 99.5 % and
// yield >= 99 %; on every plate the best setting (the highest yield among
// the settings with precision >= 99 %, else the highest precision) with
// precision >= 99 %, its yield reported. Beside the measured precision of
// each setting, the precision the tool estimates from its per-bit quality;
// target on every plate down to 1.0 decade: within 1 percentage point.
//
// Then one plate per scenario of `debarcode synth --scenario` (a fault
// real plates have), with the default setting (upper-tail, margin 0, no
// compensation, no layout) and the best setting the tool offers for it
// (valley with a margin of 0.05; with compensation for a file whose
// channels spill; with the plate's layout for a partial plate): precision,
// yield, the estimated precision and the warnings of each, and valley alone
// beside them. Targets: the best setting places >= 99 % of the events it
// places in their true well with a yield >= 95 % (>= 95 % precision with
// doublets and with mild forms of all faults); the defaults, which sort no
// scenario to 99 %, warn naming a bit on every plate, and name the broken
// bit of a plate no setting can sort (a dead channel, rows without
// samples); the estimate within 1 point of the measured precision on the
// clean, uneven-wells, stain-variation and weak-dye plates with either
// guess.
//
//   bench_accuracy [FOLDER]   (the plates are written there, default /tmp)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/debarcoder.h"
#include "app/engine/plate_layout.h"
#include "app/synth/synthetic_plate.h"
#include "fcs/dataset.h"

namespace {

struct Setting {
  std::string name;
  dbc::PlateAccuracy score;
};

// The highest yield among the settings at or above the precision floor;
// without one, the highest precision.
const Setting& Best(const std::vector<Setting>& settings, double floor) {
  const Setting* best = nullptr;
  for (const Setting& s : settings)
    if (s.score.precision >= floor && (!best || s.score.yield > best->score.yield)) best = &s;
  if (best) return *best;
  best = &settings.front();
  for (const Setting& s : settings)
    if (s.score.precision > best->score.precision) best = &s;
  return *best;
}

// The layout of the wells a plate's samples were put in (`--wells`), for
// the plate that fills only part of the plate: rows A-D. Returns whether it
// was applied.
bool ApplyOfferedLayout(dbc::Debarcoder& engine, dbc::SyntheticScenario scenario) {
  if (dbc::FaultsOf(scenario).missingBit == 0) return false;
  engine.SetLayout(dbc::ParseWellList("A01-D12"));
  return true;
}

struct Run {
  dbc::PlateAccuracy score;
  double estimated = 0;  // per cent
  std::vector<std::string> warnings;
};

Run Measure(dbc::Debarcoder& engine, const dbc::TSingleVector& truth) {
  Run r;
  r.score = dbc::MeasureAccuracy(engine.Codes(), engine.AmbiguousBits(), truth);
  r.estimated = 100 * engine.EstimatedPrecision();
  r.warnings = engine.Warnings();
  return r;
}

std::string Decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Writes the plate of 200,000 events with these options into the folder,
// opens it in the engine (the file is removed again, the engine keeps its
// events), proposes its bits and returns its TrueCode column.
const dbc::TSingleVector& OpenPlate(dbc::Debarcoder& engine, const std::string& path, dbc::SyntheticPlateOptions o) {
  o.events = 200000;
  o.params = 9;
  o.seed = 5;
  dbc::WriteSyntheticPlate(path, o);
  engine.Open(path);
  std::filesystem::remove(path);
  engine.ProposeBits();
  const int truthIndex = engine.FindParameter("TrueCode");
  return engine.DataSet()->data.at(static_cast<std::size_t>(truthIndex));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  struct Plate {
    std::optional<double> separation;  // none: the default
    bool targets;
  };
  const Plate plates[] = {{std::nullopt, true}, {1.3, true}, {1.2, true}, {1.1, true}, {1.0, true}, {0.8, false}};
  const double margins[] = {0, 0.05, 0.1, 0.2};
  const dbc::ThresholdGuess guesses[] = {dbc::ThresholdGuess::UpperTail, dbc::ThresholdGuess::Valley};
  std::vector<std::string> results;
  auto result = [&results](const std::string& name, double value, const char* op, double target) {
    char line[160];
    std::snprintf(line, sizeof line, "RESULT %s %.2f %% target %s %g", name.c_str(), value, op, target);
    results.push_back(line);
  };

  for (const Plate& p : plates) {
    const std::optional<double>& separation = p.separation;
    char sep[16];
    std::snprintf(sep, sizeof sep, "sep%.1f", separation.value_or(0));
    const std::string plate = separation ? sep : "default";
    const std::string path = folder + "/bench_accuracy_" + plate + ".fcs";
    dbc::SyntheticPlateOptions o;
    o.separation = separation;
    dbc::Debarcoder engine;
    const dbc::TSingleVector& truth = OpenPlate(engine, path, o);

    std::printf("%s plate (%.2f decades between off and on):\n", plate.c_str(),
                separation ? *separation : dbc::DefaultSeparation());
    std::vector<Setting> settings;
    for (const dbc::ThresholdGuess guess : guesses) {
      engine.SetMargin(0);
      engine.SetGuess(guess);
      engine.Load();
      for (const double margin : margins) {
        engine.SetMargin(margin);
        const dbc::PlateAccuracy s = dbc::MeasureAccuracy(engine.Codes(), engine.AmbiguousBits(), truth);
        const std::string name = plate + "_" + dbc::GuessName(guess) + "_m" + Decimal(margin);
        std::printf("  %-14s margin %-5s precision %6.2f %%  yield %6.2f %%  ambiguous %lld", dbc::GuessName(guess),
                    Decimal(margin).c_str(), s.precision, s.yield, static_cast<long long>(engine.Counts().ambiguous));
        const double estimated = 100 * engine.EstimatedPrecision();
        std::printf("  estimated precision %6.2f %%\n", estimated);
        // The estimate within a point of the truth, down to a decade.
        if (p.targets) result("accuracy_" + name + "_estimate_error", std::abs(estimated - s.precision), "<=", 1);
        // Every setting is reported; the targets are on the best ones below.
        result("accuracy_" + name + "_precision", s.precision, ">=", 0);
        result("accuracy_" + name + "_yield", s.yield, ">=", 0);
        settings.push_back({name, s});
      }
    }
    const double floor = separation ? 99 : 99.5;
    const Setting& best = Best(settings, floor);
    std::printf("  best: %s\n", best.name.c_str());
    if (!p.targets) continue;
    result("accuracy_" + plate + "_best_precision", best.score.precision, ">=", floor);
    result("accuracy_" + plate + "_best_yield", best.score.yield, ">=", separation ? 0 : 99);
  }

  // The scenarios.
  std::printf("\nscenario plates (200,000 events): default = upper-tail, margin 0; best = the setting offered\n");
  std::printf("%-16s %-17s %-9s %-17s %-9s %-45s %-17s %-9s %s\n", "scenario", "default prec/yield", "estimated",
              "valley prec/yield", "estimated", "best offered", "best prec/yield", "estimated",
              "warnings (default | best)");
  for (const dbc::SyntheticScenario scenario : dbc::AllScenarios()) {
    const std::string name = dbc::ScenarioName(scenario);
    const dbc::SyntheticFaults faults = dbc::FaultsOf(scenario);
    const std::string path = folder + "/bench_accuracy_" + name + ".fcs";
    dbc::SyntheticPlateOptions o;
    o.scenario = scenario;
    dbc::Debarcoder engine;
    const dbc::TSingleVector& truth = OpenPlate(engine, path, o);

    engine.SetGuess(dbc::ThresholdGuess::UpperTail);
    engine.SetLoadOptions({});
    engine.Load();
    engine.SetMargin(0);
    const Run defaults = Measure(engine, truth);
    // The estimate with the valley guess and nothing else, for the estimate's target.
    engine.SetGuess(dbc::ThresholdGuess::Valley);
    engine.Load();
    const Run valley = Measure(engine, truth);

    // Valley with a margin of 0.05 decade: a point of precision on close
    // or shifted populations for about half a point of yield.
    constexpr double kOfferedMargin = 0.05;
    std::string best = "valley, margin 0.05";
    dbc::LoadOptions load;
    if (faults.spill > 0) {
      load.compensate = true;
      best += ", compensate";
    }
    engine.SetLoadOptions(load);
    if (ApplyOfferedLayout(engine, scenario)) best += ", wells A01-D12";
    engine.Load();
    engine.SetMargin(kOfferedMargin);
    const Run offered = Measure(engine, truth);

    auto pair = [](const dbc::PlateAccuracy& a) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%6.2f / %6.2f", a.precision, a.yield);
      return std::string(buf);
    };
    std::printf("%-16s %-17s %6.2f %%  %-17s %6.2f %%  %-45s %-17s %6.2f %%  %zu | %zu\n", name.c_str(),
                pair(defaults.score).c_str(), defaults.estimated, pair(valley.score).c_str(), valley.estimated,
                best.c_str(), pair(offered.score).c_str(), offered.estimated, defaults.warnings.size(),
                offered.warnings.size());
    for (const std::string& w : defaults.warnings) std::printf("    default: %s\n", w.c_str());
    for (const std::string& w : offered.warnings) std::printf("    best:    %s\n", w.c_str());

    const std::string prefix = "accuracy_scenario_" + name;
    const auto warnsBit = [](const Run& run) {
      return std::any_of(run.warnings.begin(), run.warnings.end(),
                         [](const std::string& w) { return w.rfind("Bit ", 0) == 0; });
    };
    if (defaults.score.precision < 99 || defaults.score.yield < 95) {
      char line[160];
      std::snprintf(line, sizeof line, "RESULT %s_default_warns_a_bit %d bool target == 1", prefix.c_str(),
                    warnsBit(defaults) ? 1 : 0);
      results.push_back(line);
    }
    const int broken = faults.BrokenBit();
    if (broken > 0) {
      // No setting sorts the plate; the defaults must say which bit.
      const std::string bit = "Bit " + std::to_string(broken) + " ";
      const bool named = std::any_of(defaults.warnings.begin(), defaults.warnings.end(),
                                     [&bit](const std::string& w) { return w.rfind(bit, 0) == 0; });
      char line[160];
      std::snprintf(line, sizeof line, "RESULT %s_default_warns_bit%d %d bool target == 1", prefix.c_str(), broken,
                    named ? 1 : 0);
      results.push_back(line);
    }
    if (broken == 0 || faults.missingBit > 0) {
      const bool loose = faults.doubletShare > 0;
      result(prefix + "_best_precision", offered.score.precision, ">=", loose ? 95 : 99);
      result(prefix + "_best_yield", offered.score.yield, ">=", 95);
    }
    const bool estimated =
        scenario == dbc::SyntheticScenario::Clean || scenario == dbc::SyntheticScenario::UnevenWells ||
        scenario == dbc::SyntheticScenario::StainVariation || scenario == dbc::SyntheticScenario::WeakDye;
    if (estimated) {
      result(prefix + "_upper-tail_estimate_error", std::abs(defaults.estimated - defaults.score.precision), "<=", 1);
      result(prefix + "_valley_estimate_error", std::abs(valley.estimated - valley.score.precision), "<=", 1);
    }
  }
  for (const std::string& r : results) std::printf("%s\n", r.c_str());
  return 0;
}
