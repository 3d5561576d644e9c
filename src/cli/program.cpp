// The program's command line: the subcommands, the options that apply to
// all, and the exit statuses of a parse that fails.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "app/output/run_record.h"
#include "cli/commands.h"

namespace dbc::cli {

Console Invocation::StandardConsole() const { return Console(std::cout, std::cerr, quiet, StderrIsTerminal()); }

void RegisterAll(CLI::App& app, Invocation& inv) {
  app.set_version_flag("-V,--version", std::string("debarcode ") + ProgramVersion(), "Print the version and exit");
  app.add_flag("-q,--quiet", inv.quiet,
               "Print errors only (and the result a subcommand is asked for by name, "
               "such as --json); may also follow the subcommand");
  // Options of the program may follow the subcommand too.
  app.fallthrough();
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 failure (an error, or differences found by verify), 2 usage error, "
      "3 a quality check failed.\n\n"
      "Examples:\n"
      "  debarcode channels plate.fcs\n"
      "  debarcode run plate.fcs --channel 1=CD45-Pd110Di\n"
      "  debarcode run plate1.fcs plate2.fcs --out-dir results --jobs 2\n"
      "  debarcode verify plate");
  RegisterInfo(app, inv);
  RegisterChannels(app, inv);
  RegisterRun(app, inv);
  RegisterSynth(app, inv);
  RegisterDemo(app, inv);
  RegisterVerify(app, inv);
  RegisterReport(app, inv);
}

int Main(int argc, const char* const* argv) {
  CLI::App app{"debarcode: split a pooled, barcoded FCS file into one FCS file per well"};
  Invocation inv;
  RegisterAll(app, inv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are printed on standard output and succeed; every
    // other parse error is a usage error.
    const int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? kExitSuccess : kExitUsage;
  }
  return inv.status;
}

}  // namespace dbc::cli
