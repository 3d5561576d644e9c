#pragma once
// How every subcommand talks to its caller, so that a script can rely on
// it: results on standard output, errors, warnings and messages on
// standard error, and an exit status that says what happened.
#include <iosfwd>
#include <string>

#include "app/engine/progress.h"
#include "util/errors.h"

namespace dbc::cli {

// The exit statuses of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // an error, or differences found by verify
inline constexpr int kExitUsage = 2;    // an unknown option, a missing or malformed argument
inline constexpr int kExitQuality = 3;  // a quality check failed (--strict)

// A command line that cannot be right whatever the files hold: exit 2.
class EUsage : public Exception {
 public:
  using Exception::Exception;
};

// The streams of one command, and how much it says on them. Quiet keeps
// errors only (and a result the caller asked for by name, such as --json);
// progress draws one line on standard error that each new stage replaces,
// meant for a terminal.
class Console {
 public:
  Console(std::ostream& out, std::ostream& err, bool quiet = false, bool progress = false)
      : out_(out), err_(err), quiet_(quiet), progress_(progress && !quiet) {}

  std::ostream& Out() const noexcept { return out_; }
  bool Quiet() const noexcept { return quiet_; }
  // A line on standard error, always.
  void Error(const std::string& text) const;
  // A line on standard error unless quiet (warnings, notices, "Done").
  void Say(const std::string& text) const;
  // The progress function of a long step, empty when progress is off.
  // `prefix` comes before the stage ("plate.fcs: ").
  Progress ProgressOf(const std::string& prefix = {}) const;
  // Shows one stage at once (a step without progress of its own, as
  // reading a file).
  void Stage(const std::string& stage) const;
  // Wipes the progress line, so that what follows starts on a clean line.
  void EndProgress() const;

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool quiet_;
  bool progress_;
  mutable bool shown_ = false;
  mutable std::string last_;  // the stage shown
};

// Whether standard error is a terminal (progress is drawn only there).
bool StderrIsTerminal() noexcept;

}  // namespace dbc::cli
