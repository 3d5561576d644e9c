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
// each setting without a margin, the precision the tool estimates from its
// per-bit quality (the margin is not modelled in the estimate); target on
// the default plate: within 1 percentage point.
//
//   bench_accuracy [FOLDER]   (the plates are written there, default /tmp)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/debarcoder.h"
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

std::string Decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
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
    o.events = 200000;
    o.params = 9;
    o.seed = 5;
    o.separation = separation;
    dbc::WriteSyntheticPlate(path, o);
    dbc::Debarcoder engine;
    engine.Open(path);
    std::filesystem::remove(path);
    engine.ProposeBits();
    const int truthIndex = engine.FindParameter("TrueCode");
    const dbc::TSingleVector& truth = engine.DataSet()->data.at(static_cast<std::size_t>(truthIndex));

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
        if (margin == 0) {
          const double estimated = 100 * engine.EstimatedPrecision();
          std::printf("  estimated precision %6.2f %%", estimated);
          // On the clean plate the estimate must be within a point.
          if (!separation) result("accuracy_" + name + "_estimate_error", std::abs(estimated - s.precision), "<=", 1);
        }
        std::printf("\n");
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
  for (const std::string& r : results) std::printf("%s\n", r.c_str());
  return 0;
}
