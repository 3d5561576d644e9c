// debarcode synth OUT.fcs
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/synth/synthetic_plate.h"
#include "cli/commands.h"

namespace dbc::cli {

// Writes the plate and reports the file's size together with how its events split into well, noise
// and doublet events. Any std::exception becomes an error message and the failure status, so the
// command never throws.
int RunSynth(const std::string& path, const SyntheticPlateOptions& options, const Console& console) {
  try {
    const SyntheticPlateSummary s = WriteSyntheticPlate(path, options);
    console.Say("Wrote " + std::to_string(options.events) + " events of " + std::to_string(options.params) +
                " parameters to " + path + " (" + std::to_string(s.wellEvents) + " in wells, " +
                std::to_string(s.noiseEvents) + " noise, " + std::to_string(s.doubletEvents) + " doublets)");
    return kExitSuccess;
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitFailure;
  }
}

void RegisterSynth(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand("synth", "Write a synthetic barcoded 96-well plate as an FCS file");
  // The parsed values live in shared_ptrs because CLI11 keeps references to them until parsing.
  // The callback copies the pointers, so the storage outlives this function.
  auto o = std::make_shared<SyntheticPlateOptions>();
  auto path = std::make_shared<std::string>();
  // The datatype is parsed as a string so IsMember can check it; the callback keeps only its first
  // character.
  auto datatype = std::make_shared<std::string>("F");
  // Only a placeholder for parsing: the options' own separation is kept unless --separation was
  // given.
  auto separation = std::make_shared<double>(DefaultSeparation());
  auto scenario = std::make_shared<std::string>("clean");
  cmd->add_option("OUT", *path, "The FCS file to write")->required();
  cmd->add_option("--events", o->events, "Number of events")->capture_default_str();
  cmd->add_option("--params", o->params, "Number of parameters (at least 9)")->capture_default_str();
  cmd->add_option("--seed", o->seed, "Seed of the random numbers")->capture_default_str();
  cmd->add_option("--datatype", *datatype, "F (32-bit float), I (16-bit integer) or D (64-bit float)")
      ->check(CLI::IsMember({"F", "I", "D"}))
      ->capture_default_str();
  // Without the option each bit keeps its own distance (the same file as
  // ever for a seed); with it the distances are scaled to D on average.
  auto* sep = cmd->add_option("--separation", *separation,
                              "Decades between the off and the on populations (0 .. 6; by default "
                              "each bit its own, about 1.49 on average)");
  std::vector<std::string> names;
  std::string scenarios =
      "Scenarios (each the clean plate with one fault; TrueCode keeps every event's intended code):";
  // Builds the list of allowed scenario names for the check and the help footer from one pass over
  // the scenarios.
  for (const SyntheticScenario s : AllScenarios()) {
    names.push_back(ScenarioName(s));
    // Pads each name to 18 columns so the descriptions line up; for example "clean" (5 characters)
    // is followed by 13 spaces.
    scenarios +=
        "\n  " + std::string(ScenarioName(s)) + std::string(18 - names.back().size(), ' ') + ScenarioDescription(s);
  }
  cmd->add_option("--scenario", *scenario,
                  "A fault the plate carries (see below; log-amplified writes 16-bit integers)")
      ->check(CLI::IsMember(names))
      ->capture_default_str();
  cmd->footer(scenarios +
              "\n\nExample:\n  debarcode synth plate.fcs --events 100000 --seed 7\n"
              "  debarcode synth spill.fcs --scenario spillover");
  // Runs after a successful parse and turns the parsed strings into the options' fields.
  cmd->callback([o, path, datatype, separation, sep, scenario, &inv] {
    o->datatype = (*datatype)[0];
    // IsMember already limits the string to known names, so the Clean fallback only matters when
    // the lookup finds nothing.
    o->scenario = ScenarioNamed(*scenario).value_or(SyntheticScenario::Clean);
    // The count is how often the option appeared on the command line.
    if (sep->count() > 0) o->separation = *separation;
    // The exit status goes back through the invocation rather than the callback's return.
    inv.status = RunSynth(*path, *o, inv.StandardConsole());
  });
}

}  // namespace dbc::cli
