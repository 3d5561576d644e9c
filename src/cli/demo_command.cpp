// debarcode demo [--dir DIR]
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "app/synth/demo_plate.h"
#include "cli/commands.h"

namespace dbc::cli {

int RunDemo(const std::string& dir, std::ostream& out, std::ostream& err) {
  try {
    // Only the path goes to standard output, so `$(debarcode demo)` can pass it to another
    // command. An empty --dir means the default demo folder.
    out << WriteDemoPlate(dir.empty() ? DemoPlateFolder() : dir) << '\n';
    return kExitSuccess;
  } catch (const std::exception& e) {
    // A failure writes its message and gives status 1; standard output then stays empty.
    err << e.what() << '\n';
    return kExitFailure;
  }
}

void RegisterDemo(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand(
      "demo", "Write the demo plate (200,000 synthetic barcoded events, always the same) into the demo "
              "folder and print its path");
  auto dir = std::make_shared<std::string>();
  cmd->add_option("--dir", *dir,
                  "Folder instead of $DEBARCODE_DEMO_DIR, $XDG_DATA_HOME/debarcode/demo or "
                  "~/.local/share/debarcode/demo");
  cmd->footer("Example:\n  debarcode run \"$(debarcode demo)\"");
  cmd->callback([dir, &inv] { inv.status = RunDemo(*dir, std::cout, std::cerr); });
}

}  // namespace dbc::cli
