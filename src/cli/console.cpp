#include "cli/console.h"

#include <unistd.h>

#include <cmath>
#include <ostream>

namespace dbc::cli {

void Console::Error(const std::string& text) const {
  EndProgress();
  err_ << text << '\n' << std::flush;
}

void Console::Say(const std::string& text) const {
  if (quiet_) return;
  EndProgress();
  err_ << text << '\n' << std::flush;
}

// "\r" goes back to the start of the line and ESC [K wipes what is left of
// the previous stage.
// A line that would not change is not drawn again.
void Console::Stage(const std::string& stage) const {
  if (!progress_ || (shown_ && stage == last_)) return;
  err_ << "\r\x1b[K" << stage << std::flush;
  shown_ = true;
  last_ = stage;
}

Progress Console::ProgressOf(const std::string& prefix) const {
  if (!progress_) return {};
  return [this, prefix](const std::string& stage, double fraction) {
    const double f = std::isfinite(fraction) ? std::fmin(std::fmax(fraction, 0.0), 1.0) : 0.0;
    Stage(prefix + stage + " " + std::to_string(static_cast<int>(f * 100)) + " %");
    return true;
  };
}

void Console::EndProgress() const {
  if (!shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

bool StderrIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

}  // namespace dbc::cli
