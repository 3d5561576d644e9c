// debarcode synth --scenario: the plate of the library's scenario, the
// names it takes and the help that lists them.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/synth/synthetic_plate.h"
#include "cli/commands.h"
#include "support/temp_dir.h"

namespace dbc::cli {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes, so the comparisons below are byte for byte.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One CLI app with only the synth subcommand registered; each parse needs a fresh instance.
struct Synth {
  CLI::App app;
  Invocation inv;
  Synth() {
    app.require_subcommand(1);
    // Starts at -1 so a parse that never runs the command cannot pass as status 0.
    inv.status = -1;
    RegisterSynth(app, inv);
  }
  int Parse(std::vector<std::string> args) {
    // CLI11's vector overload of parse takes the arguments last-first, so the natural order is
    // reversed here.
    std::reverse(args.begin(), args.end());
    // The "Wrote ..." lines are not this test's.
    testing::internal::CaptureStdout();
    // Capture must end even when parsing throws, and the exception is rethrown so that
    // EXPECT_THROW sees it.
    try {
      app.parse(args);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
    return inv.status;
  }
};

TEST(SynthCommand, Scenarios) {
  test::TempDir dir;
  for (const char* sub : {"lib", "cli"}) fs::create_directory(dir.File(sub));
  // For each scenario, the library and the CLI write with the same events, params and seed; the
  // two files must be identical.
  for (const SyntheticScenario s : {SyntheticScenario::Spillover, SyntheticScenario::LogAmplified}) {
    const std::string name = std::string(ScenarioName(s)) + ".fcs";
    SyntheticPlateOptions o;
    o.events = 2000;
    o.params = 9;
    o.seed = 4;
    o.scenario = s;
    WriteSyntheticPlate(dir.File("lib/" + name), o);
    Synth synth;
    EXPECT_EQ(synth.Parse({"synth", dir.File("cli/" + name), "--events", "2000", "--params", "9", "--seed", "4",
                           "--scenario", ScenarioName(s)}),
              0);
    EXPECT_TRUE(Slurp(dir.File("cli/" + name)) == Slurp(dir.File("lib/" + name))) << name;
  }
  // Without --scenario, and with the clean one: the plate as ever.
  Synth plain, clean;
  // No --params on either, so both use the same default parameter count.
  EXPECT_EQ(plain.Parse({"synth", dir.File("lib/p.fcs"), "--events", "2000", "--seed", "4"}), 0);
  EXPECT_EQ(clean.Parse({"synth", dir.File("cli/p.fcs"), "--events", "2000", "--seed", "4", "--scenario", "clean"}), 0);
  EXPECT_TRUE(Slurp(dir.File("cli/p.fcs")) == Slurp(dir.File("lib/p.fcs")));

  Synth wrong;
  // An unknown scenario name fails validation during parsing, before the command runs.
  EXPECT_THROW(wrong.Parse({"synth", dir.File("x.fcs"), "--scenario", "spill"}), CLI::ValidationError);
  // The help names every scenario.
  Synth help;
  const std::string text = help.app.get_subcommand("synth")->help();
  // The help lists each name on its own line, indented two spaces and followed by a space.
  for (const SyntheticScenario s : AllScenarios())
    EXPECT_NE(text.find(std::string("\n  ") + ScenarioName(s) + " "), std::string::npos) << ScenarioName(s);
}

}  // namespace
}  // namespace dbc::cli
