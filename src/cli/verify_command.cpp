// debarcode verify DIR...: output folders checked against their run records.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/engine/verify_split.h"
#include "app/output/run_record.h"
#include "app/output/verify_folder.h"
#include "cli/commands.h"

namespace dbc::cli {

namespace {

enum class Verdict { Holds, Differs, Failed, NothingToCheck };

struct Checked {
  Verdict verdict = Verdict::Holds;
  std::string line;  // the folder's line of several
};

// The reader's notices of the outputs: the outputs carry their input's
// keywords, so most say the same of every output. Each text once, with the
// number of outputs it was said of in place of the file name.
std::vector<std::string> Grouped(const std::vector<std::string>& notices) {
  std::vector<std::pair<std::string, int>> seen;
  for (const std::string& n : notices) {
    // "File PATH: what" -> "what"; other notices stay whole.
    const std::size_t colon = n.rfind("File ", 0) == 0 ? n.find(".fcs: ") : std::string::npos;
    const std::string what = colon == std::string::npos ? n : n.substr(colon + 6);
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == what; });
    if (it == seen.end())
      seen.emplace_back(what, 1);
    else
      ++it->second;
  }
  std::vector<std::string> lines;
  for (const auto& [what, n] : seen)
    lines.push_back("Read from " + std::to_string(n) + (n == 1 ? " output: " : " outputs: ") + what);
  return lines;
}

// One folder: its differences and notes on out when `detail`, errors on err.
Checked VerifyOne(const std::string& dir, const Console& console, bool detail, bool quick) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / kRunRecordName, ec)) {
    const std::string why = "no run record in " + dir;
    if (detail) console.Error(why + " (" + kRunRecordName + " is written by debarcode run)");
    return {Verdict::NothingToCheck, why};
  }
  try {
    FolderCheck check = VerifyOutputFolder(dir);
    if (!check.record) {
      // A record that cannot be read: nothing to check against.
      const std::string why = check.differences.empty() ? "no readable run record in " + dir : check.differences[0];
      if (detail) console.Error(why);
      return {Verdict::NothingToCheck, why};
    }
    if (!quick) VerifySplit(dir, check);
    for (const std::string& n : Grouped(check.notices)) console.Say(detail ? n : dir + ": " + n);
    if (detail) {
      for (const std::string& d : check.differences) console.Out() << d << '\n';
      for (const std::string& n : check.notes) console.Out() << "note: " << n << '\n';
    }
    const std::size_t n = check.differences.size();
    if (n > 0) return {Verdict::Differs, std::to_string(n) + (n == 1 ? " difference" : " differences")};
    return {Verdict::Holds,
            "OK: " + std::to_string(check.outputs) + " outputs holding " + std::to_string(check.events) +
                " events, as the record says" +
                (quick || !check.inputMatches ? "" : "; each holds exactly the events the input's split gives it")};
  } catch (const std::exception& e) {
    if (detail) console.Error(e.what());
    return {Verdict::Failed, e.what()};
  }
}

}  // namespace

// One folder: its differences, then the verdict. Several: one line per
// folder, "DIR: verdict". The status is 1 when any folder differs or
// cannot be checked for an error, else 2 when any holds nothing to check.
int RunVerify(const std::vector<std::string>& dirs, const Console& console, bool quick) {
  bool differs = false, nothing = false;
  for (const std::string& dir : dirs) {
    const bool one = dirs.size() == 1;
    const Checked c = VerifyOne(dir, console, one, quick);
    differs = differs || c.verdict == Verdict::Differs || c.verdict == Verdict::Failed;
    nothing = nothing || c.verdict == Verdict::NothingToCheck;
    // Alone, an error or a missing record has been said on standard error.
    const bool said = one && (c.verdict == Verdict::Failed || c.verdict == Verdict::NothingToCheck);
    if (said || (c.verdict == Verdict::Holds && console.Quiet())) continue;
    console.Out() << (one ? "" : dir + ": ") << c.line << '\n';
  }
  return differs ? kExitFailure : nothing ? kExitUsage : kExitSuccess;
}

void RegisterVerify(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand("verify",
                                 "Check output folders against their run records: every output's size, SHA-256 and "
                                 "events, the counts, no output missing or extra; then split each input again with "
                                 "the recorded settings and check every output's events (--quick skips this)");
  auto dirs = std::make_shared<std::vector<std::string>>();
  auto quick = std::make_shared<bool>(false);
  cmd->add_option("DIR", *dirs, "Output folders")->required();
  cmd->add_flag("--quick", *quick, "Skip splitting the input again to check every output's events");
  cmd->footer(
      "Exit status: 0 all hold, 1 a difference or an error, 2 a folder without a run record.\n\n"
      "Examples:\n  debarcode verify plate\n  debarcode verify results/*/");
  cmd->callback([dirs, quick, &inv] { inv.status = RunVerify(*dirs, inv.StandardConsole(), *quick); });
}

}  // namespace dbc::cli
