// debarcode run FILE...: open, set the channels, Load with the chosen
// guess, apply the thresholds and the margin, report the plate's yield and
// export (unless a dry run) -- the window's workflow through the engine,
// for one file or for many with the same options.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "cli/commands.h"
#include "cli/run_plan.h"
#include "cli/run_report.h"
#include "fcs/dataset.h"
#include "util/errors.h"

namespace dbc::cli {

namespace {

// The output folder of every input: --out for one, else the default folder
// of the input (OutputDirFor), inside --out-dir when given. Two inputs
// that would share a folder are refused before anything runs.
std::vector<std::string> OutputFolders(const RunOptions& o) {
  // One folder per input, in input order; RunPlate and RunMany rely on dirs[i] belonging to
  // inputs[i].
  std::vector<std::string> dirs;
  for (const std::string& input : o.inputs) {
    // RunRun refuses --out with more than one input before calling this, so this branch serves one
    // input only.
    if (o.outDir) {
      dirs.push_back(*o.outDir);
      continue;
    }
    const std::string own = OutputDirFor(input);
    // With --out-dir only the last component of the default folder is kept. For example,
    // data/plate.fcs with --out-dir results goes to results/plate.
    dirs.push_back(o.outParent ? (std::filesystem::path(*o.outParent) / std::filesystem::path(own).filename()).string()
                               : own);
  }
  // Every pair is compared once. weakly_canonical also resolves folders that do not exist yet, and
  // it yields an empty path on error, which disables only that comparison. For example,
  // a/plate.fcs and b/plate.fcs with --out-dir r would both land in r/plate and are refused.
  for (std::size_t i = 0; i < dirs.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      std::error_code ec;
      const auto a = std::filesystem::weakly_canonical(dirs[i], ec), b = std::filesystem::weakly_canonical(dirs[j], ec);
      // EUsage makes RunRun return status 2 before any file is opened.
      if (dirs[i] == dirs[j] || (!a.empty() && a == b))
        throw EUsage(o.inputs[j] + " and " + o.inputs[i] + " would both be written into " + dirs[i] +
                     "; debarcode them in separate calls with --out-dir");
    }
  return dirs;
}

void Export(Debarcoder& engine, const RunOptions& options, PlateOutcome& outcome, const Console& console,
            const Progress& progress) {
  // The folder is locked from here to the end of the export; whose outputs
  // it holds is asked under the lock.
  const std::unique_ptr<OutputTransaction> tx = engine.BeginExport(outcome.outputDir);
  // Outputs of another input are refused without --force. The exception fails this file only,
  // because RunPlate catches it.
  if (!options.force)
    if (const std::optional<std::string> foreign = engine.ForeignOutputs(*tx))
      throw Exception(*foreign + " Add --force to replace them, or choose another folder with --out.");
  engine.Export(*tx, options.includeBarcode, progress);
  // `exported` is set only once Export has returned without throwing.
  outcome.exported = true;
  console.Say(DoneMessage(outcome.outputDir, engine.LastRecord()));
}

// One file from start to end. Its messages go to `console`, its progress
// to `progress`; an error ends the file only.
PlateOutcome RunPlate(const std::string& input, const std::string& outputDir, const RunOptions& options,
                      const RunPlan& plan, const Console& console, const Progress& progress,
                      const std::function<void(const std::string&)>& stage) {
  PlateOutcome outcome;
  outcome.input = input;
  outcome.outputDir = outputDir;
  // Every line the engine says is kept as a warning, split on '\n': "a\nb" gives "a" and "b",
  // while "a\n" gives "a" and an empty line. The whole text is also said.
  Debarcoder engine([&outcome, &console](const std::string& said) {
    for (std::size_t at = 0; at <= said.size();) {
      const std::size_t end = std::min(said.find('\n', at), said.size());
      outcome.warnings.push_back(said.substr(at, end - at));
      at = end + 1;
    }
    console.Say(said);
  });
  try {
    // The guess and the margin are set before Open and Load, which use them.
    engine.SetGuess(plan.guess);
    engine.SetMargin(plan.margin);
    if (stage) stage("Reading " + input);
    try {
      engine.Open(input);
    } catch (const ENotEnoughParameters& e) {
      if (e.events == 0) throw Exception("The file holds no events");
      throw Exception(input + " has " + std::to_string(e.parameters) + " parameters; " +
                      std::to_string(Debarcoder::kBits) + " barcode channels are needed");
    }
    if (engine.Events() == 0) throw Exception("The file holds no events");
    AssignChannels(engine, plan);
    // With --settings, the recorded plan is checked against this file and then applied. Otherwise
    // compensation, the layout and Load come from the command line.
    if (plan.settings) {
      // The record's settings, with the options given here in their place:
      // checked against this file before anything is set.
      const SettingsPlan settings = PlanRecordedSettings(engine, plan);
      ApplySettings(engine, settings, progress);
      console.Say(AppliedSettingsText(engine, settings));
    } else {
      // --compensate on a file without a spillover matrix fails the file rather than silently
      // using the measured values.
      if (plan.compensate && !engine.CanCompensate())
        throw Exception("The file " + input +
                        " has no spillover matrix to compensate with; run without --compensate to use the measured "
                        "values");
      // Without --compensate the engine's load options are left as they are.
      if (plan.compensate) engine.SetLoadOptions(LoadOptions{4.0, true, true});
      engine.SetLayout(plan.layout);
      engine.Load(progress);
    }
    // Thresholds from the command line come after Load or ApplySettings, so they replace the
    // guessed or recorded ones.
    for (const auto& [bit, value] : plan.thresholds) engine.SetThreshold(bit, value);
    for (const int bit : engine.UncompensatedBits())
      console.Say("Bit " + std::to_string(bit) + " (" + engine.DataSet()->ParName(engine.BitParameter(bit)) +
                  ") is not in the spillover matrix: used as measured");
    // Quality warnings are both said and stored in the outcome; --strict below depends on their
    // count.
    const std::vector<std::string> warnings = engine.Warnings();
    for (const std::string& w : warnings) {
      console.Say("Warning: " + w);
      outcome.warnings.push_back(w);
    }
    const double precision = engine.EstimatedPrecision();
    // A non-finite precision leaves outcome.precision unset.
    if (std::isfinite(precision)) outcome.precision = precision;
    outcome.quality = FormatQuality(engine);
    // Under --strict, any warning means nothing is written. A dry run skips only the export, so
    // counts, layout and JSON are still filled.
    outcome.refused = options.strict && !warnings.empty();
    if (outcome.refused)
      console.Say("Nothing was written: --strict refuses a run with quality warnings");
    else if (!options.dryRun)
      Export(engine, options, outcome, console, progress);
    outcome.counts = engine.Counts();
    outcome.layout = engine.Layout();
    outcome.ok = true;
    outcome.json = PlateJson(engine, outcome);
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = e.what();
    outcome.json = FailedPlateJson(outcome);
  }
  return outcome;
}

// One file: progress and stages are drawn on the caller's console, if it draws progress at all.
int RunOne(const RunOptions& options, const RunPlan& plan, const std::string& outputDir, const Console& console) {
  // A cancelled progress never happens here: the command has no way to stop.
  const PlateOutcome o = RunPlate(options.inputs[0], outputDir, options, plan, console, console.ProgressOf(),
                                  [&console](const std::string& s) { console.Stage(s); });
  if (!o.ok) {
    console.Error(o.error);
    return kExitFailure;
  }
  // JSON is printed even under --quiet, because it was asked for by name; the table only without
  // quiet.
  if (options.json)
    console.Out() << o.json.dump() << '\n';
  else if (!console.Quiet())
    console.Out() << FormatYieldTable(o.counts, o.layout ? &*o.layout : nullptr) << o.quality;
  // A refused (--strict) run gives 3, else 0.
  return o.refused ? kExitQuality : kExitSuccess;
}

// Several files, `jobs` at a time. Each file's messages are held until it
// is done and then printed together under its name, so that files run side
// by side do not mix their lines; one at a time, the progress line names
// the file.
int RunMany(const RunOptions& options, const RunPlan& plan, const std::vector<std::string>& dirs,
            const Console& console) {
  // `outcomes` is sized in advance; each slot is written by one worker only.
  const std::size_t n = options.inputs.size();
  std::vector<PlateOutcome> outcomes(n);
  std::mutex printing;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Workers take indices from the shared counter until it passes n, so each file is run exactly
    // once, whatever its size.
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      std::ostringstream said;
      // Each file's messages go to a buffer, with the same quiet setting and no progress of their
      // own.
      const Console own(said, said, console.Quiet(), false);
      const std::string prefix = "[" + std::to_string(i + 1) + "/" + std::to_string(n) + "] ";
      // Only with --jobs 1 is the shared progress line drawn, prefixed like "[2/5] plate.fcs: ".
      const bool alone = options.jobs == 1;
      outcomes[i] = RunPlate(options.inputs[i], dirs[i], options, plan, own,
                             alone ? console.ProgressOf(prefix + options.inputs[i] + ": ") : Progress{},
                             [&](const std::string& s) {
                               if (alone) console.Stage(prefix + s);
                             });
      // The error goes into the buffer, so it is printed with the file's other messages.
      if (!outcomes[i].ok) own.Error(outcomes[i].error);
      // The lock keeps one file's block from interleaving with another's.
      const std::lock_guard<std::mutex> lock(printing);
      std::string text = said.str();
      // A file that said nothing prints no block; leaving the iteration also releases the lock.
      if (text.empty()) continue;
      std::string indented;
      // Each line is indented by two blanks: "a\nb\n" becomes "  a\n  b\n".
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        indented += "  " + text.substr(at, end - at) + "\n";
        at = end == std::string::npos ? text.size() : end + 1;
      }
      // The last newline is dropped because Error adds one. Error is used so the block is printed
      // even under quiet, where the buffer holds only errors.
      console.Error(options.inputs[i] + ":\n" + indented.substr(0, indented.size() - 1));
    }
  };
  // The calling thread is itself a worker, so jobs - 1 threads are started at most. For example,
  // --jobs 4 with 2 files starts 1 thread.
  const auto workers = static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(options.jobs), n));
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  // Any failed file gives 1, which takes precedence over a refused one (3).
  bool failed = false, refused = false;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const PlateOutcome& o : outcomes) {
    failed = failed || !o.ok;
    refused = refused || o.refused;
    all.push_back(o.json);
  }
  // The JSON array is in input order, whatever order the files finished in.
  if (options.json)
    console.Out() << all.dump() << '\n';
  else if (!console.Quiet())
    console.Out() << FormatSummary(outcomes);
  return failed ? kExitFailure : refused ? kExitQuality : kExitSuccess;
}

}  // namespace

// Checks of the options come first. Usage errors give 2, while other errors from OutputFolders or
// PlanRun give 1, and both happen before any file is read.
int RunRun(const RunOptions& options, const Console& console) {
  RunPlan plan;
  std::vector<std::string> dirs;
  try {
    if (options.inputs.empty()) throw EUsage("No input file; give one or more FCS files");
    if (options.outDir && options.inputs.size() > 1)
      throw EUsage("--out names the folder of one file; with several files use --out-dir DIR");
    if (options.outDir && options.outParent) throw EUsage("Give --out or --out-dir, not both");
    if (options.jobs < 1) throw EUsage("--jobs must be 1 or more");
    dirs = OutputFolders(options);
    plan = PlanRun(options);
  } catch (const EUsage& e) {
    console.Error(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitFailure;
  }
  // A dry run creates no folder at all.
  if (options.outParent && !options.dryRun) {
    // The folder of the output folders, with its parents.
    std::error_code ec;
    std::filesystem::create_directories(*options.outParent, ec);
    // The is_directory check turns a path that exists but is not a folder into a not_a_directory
    // error.
    if (!ec && !std::filesystem::is_directory(*options.outParent, ec))
      ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      console.Error("Cannot create folder \"" + *options.outParent + "\". " + ec.message());
      return kExitFailure;
    }
  }
  // Several inputs always go through RunMany, even with --jobs 1, so each file's messages appear
  // under its name.
  if (options.inputs.size() == 1) return RunOne(options, plan, dirs[0], console);
  return RunMany(options, plan, dirs, console);
}

void RegisterRun(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand("run",
                                 "Debarcode each FILE as the window would: propose the channels, load, guess the "
                                 "thresholds and export one FCS file per well");
  // Everything the callback needs is held in shared pointers that outlive this function.
  auto o = std::make_shared<RunOptions>();
  auto out = std::make_shared<std::string>();
  auto outDir = std::make_shared<std::string>();
  // Every option takes one value per occurrence, so that options and files
  // may come in any order; repeat an option for more values.
  cmd->add_option("FILE", o->inputs, "The pooled FCS files")->required();
  // --out and --out-dir are read into strings, where empty means not given. The callback turns
  // them into the optionals.
  cmd->add_option("--out", *out,
                  "Output folder of the one FILE (default: FILE without its .fcs extension; another "
                  "extension or none: FILE.out)");
  cmd->add_option("--out-dir", *outDir, "Put each file's output folder into this folder");
  cmd->add_option("--jobs", o->jobs, "Files debarcoded at a time")->capture_default_str();
  cmd->add_flag("--include-barcode", o->includeBarcode, "Keep the barcode channels in the well files");
  cmd->add_option("--settings", o->settings,
                  "RECORD: a run record (or its folder) whose bits, by parameter name, guess, margin, "
                  "compensation and thresholds, in measured units, are applied; options given here win");
  // One value per occurrence, so a file name after --channel BIT=NAME is not taken as a second
  // value.
  cmd->add_option("--channel", o->channels,
                  "BIT=NAME: the parameter of $PnN (or else $PnS) NAME carries bit 1..7; repeat for "
                  "more bits")
      ->allow_extra_args(false);
  cmd->add_option("--threshold", o->thresholds,
                  "BIT=VALUE: threshold of bit 1..7 on the log scale: a number, -inf (always on) or inf "
                  "(always off); repeat for more bits")
      ->allow_extra_args(false);
  cmd->add_option("--wells", o->wells,
                  "LIST: the wells that hold samples, comma-separated wells and rectangles between two corner "
                  "wells (A01-D12 or A01-A06,B01-B06,H12); a bit the same in every used well is fixed, events "
                  "with the code of an empty well go to trash/unused-wells.fcs");
  cmd->add_option("--layout", o->layout,
                  "FILE.csv: a sample sheet with the header well,sample; the wells it lists are used (as "
                  "--wells) and each well file carries its sample name in $SMNO");
  cmd->add_flag("--force", o->force, "Replace the outputs of another input in the output folder");
  cmd->add_option("--guess", o->guess,
                  "How Load guesses the thresholds: upper-tail (the valley, then 2.5 % into the "
                  "population above it) or valley (the valley point)")
      ->check(CLI::IsMember(GuessNames()))
      ->capture_default_str();
  cmd->add_option("--margin", o->margin,
                  "Decades of the log scale: an event this close to a threshold on any bit goes to "
                  "trash/ambiguous.fcs")
      ->capture_default_str();
  cmd->add_flag("--dry-run", o->dryRun, "Classify and report, write nothing");
  cmd->add_flag("--json", o->json, "Report as JSON (an array for several files)");
  cmd->footer(
      "Examples:\n"
      "  debarcode run plate.fcs\n"
      "  debarcode run plate.fcs --channel 1=CD45 --threshold 1=1.8 --dry-run\n"
      "  debarcode run *.fcs --settings plate1 --out-dir results --jobs 2\n"
      "  debarcode run half-plate.fcs --wells A01-D12");
  // The flag's plain bool cannot tell "not given" apart, so the callback copies it into the
  // optional only when it was given.
  auto compensate = std::make_shared<bool>(false);
  cmd->add_flag("--compensate,!--no-compensate", *compensate,
                "Compensate the barcode channels with the file's spillover matrix (the outputs keep the "
                "measured values); --no-compensate uses the measured values, whatever --settings holds");
  cmd->add_flag("--strict", o->strict, "Write nothing and exit 3 when a quality warning is given");
  cmd->callback([o, out, outDir, compensate, cmd, &inv] {
    // Both names belong to one option, so either --compensate or --no-compensate counts here.
    if (cmd->get_option("--compensate")->count() > 0) o->compensate = *compensate;
    // A default guess or margin must not replace what --settings holds, so it matters whether they
    // were given.
    o->guessGiven = cmd->get_option("--guess")->count() > 0;
    o->marginGiven = cmd->get_option("--margin")->count() > 0;
    if (!out->empty()) o->outDir = *out;
    if (!outDir->empty()) o->outParent = *outDir;
    inv.status = RunRun(*o, inv.StandardConsole());
  });
}

}  // namespace dbc::cli
