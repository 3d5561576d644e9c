// debarcode channels FILE: the parameters of a file and the bit proposed
// for each, read from the header and keywords alone.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/engine/debarcoder.h"
#include "cli/commands.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "util/text.h"

namespace dbc::cli {

namespace {

// One row of the listing. `index` counts from 0. `range` is the parameter's $PnR. A `bit` of 0 is
// shown as "-" in the table and as null in the JSON.
struct Channel {
  int index;
  std::string name, label;
  std::int64_t range;
  int bit;  // proposed, 0 for none
};

// The header row comes first, then one row per parameter. P is shown as index + 1, so the first
// parameter is 1, and an empty $PnS is shown as "-".
std::string Table(const std::vector<Channel>& channels) {
  std::vector<std::vector<std::string>> rows = {{"P", "$PnN", "$PnS", "$PnR", "bit"}};
  for (const Channel& c : channels)
    rows.push_back({std::to_string(c.index + 1), c.name, c.label.empty() ? "-" : c.label, std::to_string(c.range),
                    c.bit > 0 ? std::to_string(c.bit) : "-"});
  return AlignedColumns(rows, {true, false, false, true, false});  // the numbers to the right
}

}  // namespace

int RunChannels(const std::string& path, bool json, const Console& console) {
  try {
    std::vector<std::string> notices;
    // The third argument false reads the header and keywords but no events, as `info --header`
    // does. The reader's notices are collected here rather than printed at once.
    const TFCStream stream(path, false, false, [&notices](const std::string& t) { notices.push_back(t); });
    // With a bad file or no data set, the notices are the only explanation, so they go out as
    // errors, which quiet does not hide, and the status is 1.
    if (stream.badfile || stream.dataset.empty()) {
      for (const std::string& n : notices) console.Error(n);
      return kExitFailure;
    }
    // Otherwise the notices are only said, and only the first data set is listed.
    for (const std::string& n : notices) console.Say(n);
    const TDataSet& ds = *stream.dataset[0];
    std::vector<std::string> names;
    for (int p = 0; p < ds.parcount(); ++p) names.push_back(ds.ParName(p));
    // As the engine proposes: by $PnN, or by $PnS when no $PnN begins BC1 .. BC7.
    BitParams proposed = ProposedBits(names);
    // Each entry of `proposed` holds a parameter index, or a negative number when no parameter
    // matched that bit. Only when every bit is unmatched by $PnN are the $PnS labels tried; a
    // partial match by $PnN is kept as it is.
    if (std::all_of(proposed.begin(), proposed.end(), [](int p) { return p < 0; })) {
      std::vector<std::string> labels;
      for (int p = 0; p < ds.parcount(); ++p) labels.push_back(ds.ParLongName(p));
      proposed = ProposedBits(labels);
    }
    std::vector<Channel> channels;
    for (int p = 0; p < ds.parcount(); ++p) {
      // The bit is the position of `p` in `proposed` plus one: if proposed[2] == p, the parameter
      // carries bit 3.
      const auto at = std::find(proposed.begin(), proposed.end(), p);
      channels.push_back({p, names[static_cast<std::size_t>(p)], ds.ParLongName(p),
                          ds.Text->pars[static_cast<std::size_t>(p)].resolution,
                          at == proposed.end() ? 0 : static_cast<int>(at - proposed.begin()) + 1});
    }
    // The JSON keeps the 0-based index, unlike the table's P, and writes null for a parameter with
    // no bit.
    if (json) {
      nlohmann::ordered_json j;
      j["file"] = BytesToUtf8(path);
      j["events_announced"] = ds.Text->announced;
      j["parameters"] = nlohmann::ordered_json::array();
      for (const Channel& c : channels)
        j["parameters"].push_back({{"index", c.index},
                                   {"name", BytesToUtf8(c.name)},
                                   {"label", BytesToUtf8(c.label)},
                                   {"range", c.range},
                                   {"bit", c.bit > 0 ? nlohmann::ordered_json(c.bit) : nlohmann::ordered_json()}});
      console.Out() << j.dump() << '\n';
    } else {
      console.Out() << Table(channels);
    }
    // These hints come after the listing and only on standard error. Too few parameters is
    // reported in place of the count of bits whose entry is -1.
    if (ds.parcount() < Debarcoder::kBits)
      console.Say(path + " has " + std::to_string(ds.parcount()) + " parameters; " + std::to_string(Debarcoder::kBits) +
                  " barcode channels are needed");
    else if (const auto unset = std::count(proposed.begin(), proposed.end(), -1); unset > 0)
      console.Say(std::to_string(unset) + (unset == 1 ? " bit has" : " bits have") +
                  " no proposed parameter (no name begins with its BC prefix); name them with "
                  "debarcode run --channel BIT=NAME, by $PnN or $PnS");
    // Missing bits still give status 0: the listing itself succeeded.
    return kExitSuccess;
  } catch (const std::exception& e) {
    console.Error(e.what());
    return kExitFailure;
  }
}

void RegisterChannels(CLI::App& app, Invocation& inv) {
  auto* cmd = app.add_subcommand("channels",
                                 "List the parameters of an FCS file ($PnN, $PnS, $PnR) and the bit proposed for each "
                                 "(a $PnN beginning BC1 .. BC7 carries bit 7 .. 1)");
  // The values live in shared pointers so that they outlive RegisterChannels. CLI11 fills them
  // during parsing, and the callback reads them afterwards.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "FCS file")->required();
  cmd->add_flag("--json", *json, "List as JSON");
  cmd->footer("Example:\n  debarcode channels plate.fcs\n  debarcode run plate.fcs --channel 1=CD45");
  // The callback runs after a successful parse, and the status it stores is what Main returns.
  cmd->callback([path, json, &inv] { inv.status = RunChannels(*path, *json, inv.StandardConsole()); });
}

}  // namespace dbc::cli
