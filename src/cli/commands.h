#pragma once
// The subcommands of the debarcode program. Each one adds itself to the
// command line with Register<Name>(app, invocation); when it runs, it
// stores the program's exit status in invocation.status (cli/console.h:
// 0 success, 1 failure, 2 usage error). Results go to standard output,
// everything else to standard error.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"

namespace CLI {
class App;
}

namespace dbc {
struct SyntheticPlateOptions;
struct PlateCounts;
struct PlateLayout;
}  // namespace dbc

namespace dbc::cli {

// What main shares with every subcommand: the options given before (or
// after) the subcommand that apply to all, and the exit status.
struct Invocation {
  bool quiet = false;
  int status = kExitSuccess;
  // Standard output and error; progress when standard error is a terminal.
  Console StandardConsole() const;
};

// debarcode info FILE [--header] [--pretty]: the file's data sets,
// keywords, parameters, the reader's notices and (without --header) a
// summary of its events as JSON on standard output.
void RegisterInfo(CLI::App& app, Invocation& inv);
// The work behind it; returns the exit status (1 also when the file is no
// FCS file; the JSON then says "badfile": true). headerOnly reads the
// header and TEXT only, no event.
int RunInfo(const std::string& path, bool pretty, const Console& console, bool headerOnly = false);
inline int RunInfo(const std::string& path, bool pretty, std::ostream& out, std::ostream& err) {
  return RunInfo(path, pretty, Console(out, err));
}

// debarcode channels FILE [--json]: every parameter (index, $PnN, $PnS,
// $PnR, the bit proposed for it).
void RegisterChannels(CLI::App& app, Invocation& inv);
int RunChannels(const std::string& path, bool json, const Console& console);

// debarcode run FILE... [--out DIR | --out-dir DIR] [--jobs N]
// [--include-barcode] [--settings RECORD] [--channel BIT=NAME]...
// [--threshold BIT=VALUE]... [--guess NAME] [--margin M]
// [--compensate | --no-compensate] [--strict] [--force] [--dry-run]
// [--json]: the debarcoding engine without a window. One file: its yield
// table (or JSON object) on out. Several: each into its own folder, then a
// summary table (or a JSON array).
struct RunOptions {
  std::vector<std::string> inputs;
  std::optional<std::string> outDir;     // one input only: the output folder
  std::optional<std::string> outParent;  // the output folders go into this folder
  int jobs = 1;                          // files debarcoded at a time
  bool includeBarcode = false;
  // "BIT=NAME" and "BIT=VALUE" as given on the command line.
  std::vector<std::string> channels;
  std::vector<std::string> thresholds;
  // A run record (or a folder holding one) whose bits, by parameter name,
  // guess, margin, compensation and thresholds are applied (see
  // app/engine/recorded_settings.h); the options above given beside it win.
  std::optional<std::string> settings;
  // The plate layout: a well list ("A01-D12,H12") or a sample sheet (CSV
  // "well,sample"); at most one of them. Either overrides the layout of
  // --settings.
  std::optional<std::string> wells;
  std::optional<std::string> layout;
  // Replace the outputs of another input in the output folder.
  bool force = false;
  std::string guess = "upper-tail";     // a name of GuessNames()
  double margin = 0;                    // decades; see Debarcoder::SetMargin
  // The guess and the margin were given on the command line (they then
  // override those of --settings).
  bool guessGiven = false;
  bool marginGiven = false;
  // Compensate the barcode channels with the file's spillover matrix (true)
  // or not (false); nothing: as --settings says, else not.
  std::optional<bool> compensate;
  // A quality warning makes the run write nothing and exit 3.
  bool strict = false;
  bool dryRun = false;
  bool json = false;
};
void RegisterRun(CLI::App& app, Invocation& inv);
int RunRun(const RunOptions& options, const Console& console);
inline int RunRun(const RunOptions& options, std::ostream& out, std::ostream& err) {
  return RunRun(options, Console(out, err));
}
// The yield table that RunRun prints for one file; with a layout, its
// unused wells show "-" and the events of their codes are counted apart.
std::string FormatYieldTable(const PlateCounts& counts, const PlateLayout* layout = nullptr);
// Rows as a text table: columns two blanks apart, each padded to its widest
// cell, to the right where `right` says so (numbers), else to the left.
std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

// debarcode verify DIR...: checks output folders against their run
// records; what differs on out, status 1 when anything does.
void RegisterVerify(CLI::App& app, Invocation& inv);
// Unless `quick`, each folder's input (when it is there as recorded) is
// split again with the recorded settings and every output compared.
int RunVerify(const std::vector<std::string>& dirs, const Console& console, bool quick = false);
inline int RunVerify(const std::string& dir, bool quick, std::ostream& out, std::ostream& err) {
  return RunVerify(std::vector<std::string>{dir}, Console(out, err), quick);
}

// debarcode report DIR [--force]: report.html rebuilt from the folder's
// run record. A report with histograms is not replaced by one without
// unless force.
void RegisterReport(CLI::App& app, Invocation& inv);
int RunReport(const std::string& dir, bool force, const Console& console);
inline int RunReport(const std::string& dir, std::ostream& out, std::ostream& err) {
  return RunReport(dir, false, Console(out, err));
}

// debarcode synth OUT.fcs [--events N] [--params P] [--seed S] [--datatype F|I|D]
// [--separation D]: writes a synthetic barcoded plate.
void RegisterSynth(CLI::App& app, Invocation& inv);
int RunSynth(const std::string& path, const SyntheticPlateOptions& options, const Console& console);
inline int RunSynth(const std::string& path, const SyntheticPlateOptions& options, std::ostream& out,
                    std::ostream& err) {
  return RunSynth(path, options, Console(out, err));
}

// debarcode demo [--dir DIR]: writes the demo plate (app/synth/demo_plate.h)
// into DIR, or the demo folder when DIR is empty, and prints its path alone.
void RegisterDemo(CLI::App& app, Invocation& inv);
int RunDemo(const std::string& dir, std::ostream& out, std::ostream& err);

// Every subcommand on app, the program's version on -V/--version, the
// global --quiet, and the examples under each help text.
void RegisterAll(CLI::App& app, Invocation& inv);
// Parses argv and runs the subcommand; the exit status (usage errors 2).
int Main(int argc, const char* const* argv);

}  // namespace dbc::cli
