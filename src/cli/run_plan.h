#pragma once
// The options of `debarcode run` checked once for every file of the call,
// and how they set the bits of one opened file.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/plate_layout.h"
#include "app/engine/recorded_settings.h"
#include "app/engine/threshold_guess.h"
#include "app/output/run_record.h"
#include "cli/commands.h"

namespace dbc {
class Debarcoder;
}

namespace dbc::cli {

struct RunPlan {
  std::vector<std::pair<int, std::string>> channels;  // bit, $PnN or $PnS
  std::vector<std::pair<int, double>> thresholds;     // bit, value on the log scale
  ThresholdGuess guess = ThresholdGuess::UpperTail;
  double margin = 0;
  bool compensate = false;
  // The record of --settings and where it came from; the options given on
  // the command line win over what it holds.
  std::optional<RunRecord> settings;
  std::string settingsSource;
  SettingsOverrides overrides;
  // The plate layout of --wells or --layout; with --settings it wins over
  // the record's (which the recorded settings apply otherwise).
  std::optional<PlateLayout> layout;
};

// Raises EUsage for an option that is malformed whatever the file holds
// (a bit outside 1..7, a bit named twice, a threshold that is no number,
// an unknown guess, a negative margin, a --wells list that names no well,
// --wells with --layout), Exception for a --settings or a --layout that
// cannot be read.
RunPlan PlanRun(const RunOptions& options);

// A threshold as given: a finite number, -inf (the bit always on) or inf
// (always off); anything else raises EUsage naming the option.
double ParseThreshold(const std::string& option, const std::string& value);

// Sets every bit of the opened file as one set: the --channel options,
// and for every other bit the parameter of the --settings record or the
// one proposed from its name, unless a --channel took that parameter.
// Raises, with what to do next, when a name is no parameter or a bit is
// left without one.
void AssignChannels(Debarcoder& engine, const RunPlan& plan);

// The --settings record checked against the opened file, its bits as
// AssignChannels set them and the options given on the command line in
// place of the record's. Raises what PlanSettings raises, a file without a
// spillover matrix with how to run without compensation.
SettingsPlan PlanRecordedSettings(const Debarcoder& engine, const RunPlan& plan);

}  // namespace dbc::cli
