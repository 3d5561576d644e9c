#pragma once
// What `debarcode run` reports of each file: the JSON object and the yield
// table of one plate, and the summary of several.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/debarcoder.h"

namespace dbc::cli {

// One input of a run and what came of it.
struct PlateOutcome {
  std::string input;
  std::string outputDir;
  bool ok = false;
  std::string error;  // why the file failed
  PlateCounts counts;
  std::optional<PlateLayout> layout;
  // The estimated share of events in the right well, once the engine
  // estimates one; the summary shows "-" without it.
  std::optional<double> precision;
  // Everything the run warned of: the reader's notices (a chain cut
  // short, a keyword replaced by its default, ...) and the engine's.
  std::vector<std::string> warnings;
  bool exported = false;
  // --strict found quality warnings: nothing was written.
  bool refused = false;
  // Per bit its quality and the estimated precision, for the table.
  std::string quality;
  nlohmann::ordered_json json;  // PlateJson, or what is known of a failed file
};

// JSON has no infinities or NaN: such a number is written as the run
// record writes it, the string "Infinity", "-Infinity" or "NaN".
nlohmann::ordered_json JsonNumber(double v);

// The report of one debarcoded file: input, events, per bit its parameter,
// the guessed and the used threshold (on the log scale, in decades, and in
// the measured units of the parameter) and its events above the threshold,
// the wells, the trash (per code), the ambiguous events, guess, margin,
// output folder, whether it was exported, warnings and status.
nlohmann::ordered_json PlateJson(const Debarcoder& engine, const PlateOutcome& outcome);
// The JSON of a file that failed: input, output folder, status, error.
nlohmann::ordered_json FailedPlateJson(const PlateOutcome& outcome);

// Per bit its separation and wrong-side shares, then the estimated
// precision, as the table after the yield table shows them.
std::string FormatQuality(const Debarcoder& engine);

// One line per file: file, events, % in wells, % trash, % ambiguous,
// estimated precision, warnings, status.
std::string FormatSummary(const std::vector<PlateOutcome>& outcomes);

}  // namespace dbc::cli
