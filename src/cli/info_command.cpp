// debarcode info FILE
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/info_json.h"
#include "fcs/fcs_stream.h"

namespace dbc::cli {

int RunInfo(const std::string& path, bool pretty, const Console& console, bool headerOnly) {
  try {
    std::vector<std::string> notices;
    // The third argument reads the events unless `headerOnly` is set.
    const TFCStream stream(path, false, !headerOnly, [&notices](const std::string& t) { notices.push_back(t); });
    console.Out() << FileJson(path, stream, notices, !headerOnly).dump(pretty ? 2 : -1, ' ', true) << '\n';
    // The notices are in the description and, as every command shows them,
    // on standard error.
    for (const std::string& n : notices) stream.badfile ? console.Error(n) : console.Say(n);
    // A bad file still gets its JSON, with "badfile": true, before the status 1.
    return stream.badfile ? kExitFailure : kExitSuccess;
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitFailure;
  }
}

void RegisterInfo(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand(
      "info", "Describe an FCS file as JSON: data sets, keywords, parameters, the reader's notices, events");
  auto path = std::make_shared<std::string>();
  auto pretty = std::make_shared<bool>(false);
  auto header = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "FCS file")->required();
  cmd->add_flag("--pretty", *pretty, "Indent the JSON");
  cmd->add_flag("--header", *header,
                "Read the header and keywords only, no event (at once, whatever the size of the file)");
  cmd->footer("Example:\n  debarcode info --header --pretty plate.fcs");
  cmd->callback([path, pretty, header, &inv] { inv.status = RunInfo(*path, *pretty, inv.StandardConsole(), *header); });
}

}  // namespace dbc::cli
