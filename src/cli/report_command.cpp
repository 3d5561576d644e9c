// debarcode report DIR: report.html rebuilt from an output folder's run record.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "app/report/report.h"
#include "cli/commands.h"

namespace dbc::cli {

namespace {

// A report drawn without histograms carries the note that says why; one
// drawn with them has none.
bool ReportHasHistograms(const std::string& dir) {
  // The existing report is read whole. If it is missing or cannot be opened, it counts as having
  // no histograms.
  std::ifstream f(std::filesystem::path(dir) / kReportName, std::ios::binary);
  if (!f) return false;
  const std::string html{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // It has histograms only if it holds the channels block and no note paragraph.
  return html.find("<div class=\"channels\">") != std::string::npos &&
         html.find("<p class=\"note\">") == std::string::npos;
}

}  // namespace

int RunReport(const std::string& dir, bool force, const Console& console) {
  try {
    const ReportData data = ReportFromFolder(dir);
    const std::string path = dir + "/" + kReportName;
    // A non-empty note means the new report would have no histograms. An existing report that has
    // them is kept, with status 0, unless --force is given.
    if (!data.histogramNote.empty()) {
      if (!force && ReportHasHistograms(dir)) {
        console.Say(data.histogramNote + " Kept " + path +
                    ", which has them; add --force to replace it with a report without histograms.");
        return kExitSuccess;
      }
      // Otherwise the note is said and the report is written anyway.
      console.Say(data.histogramNote);
    }
    // "Wrote" is said only after WriteReport returns; when it throws, the catch below reports the
    // failure instead.
    WriteReport(dir, data);
    console.Say("Wrote " + path);
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Errors from reading the record or writing the report give status 1.
    console.Error(e.what());
    return kExitFailure;
  }
}

void RegisterReport(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand(
      "report", "Rebuild report.html in an output folder from its run record (the histograms from the "
                "input, when it is still where the record says)");
  auto dir = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("DIR", *dir, "The output folder")->required();
  cmd->add_flag("--force", *force,
                "Replace a report that has histograms by one without, when the input cannot be read again");
  cmd->footer("Example:\n  debarcode report plate");
  cmd->callback([dir, force, &inv] { inv.status = RunReport(*dir, *force, inv.StandardConsole()); });
}

}  // namespace dbc::cli
