// The built debarcode program as a script runs it: exit statuses, what
// goes to standard output and what to standard error, the files made.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/output/run_record.h"
#include "cli/binary_support.h"
#include "cli/console.h"
#include "support/temp_dir.h"

namespace dbc::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture for every end-to-end test: each test gets a fresh TempDir that holds its input plates
// and output folders, and that also serves as the scratch folder where Debarcode keeps the
// captured standard output and standard error.
class Binary : public testing::Test {
 protected:
  // The quality warnings of a run ("Warning: Bit n (NAME): ...", see the
  // run command's tests) are taken out of standard error and its JSON, so
  // that these tests see the other messages alone.
  Ran Run(const std::vector<std::string>& args) {
    // The fixture's own folder is the scratch place, so the two capture files are written there
    // and removed before this returns.
    Ran r = Debarcode(args, dir.path().string());
    std::istringstream lines(r.err);
    std::string rest;
    // rfind with position 0 is a prefix test: only lines beginning with "Warning: Bit " are
    // dropped. Every kept line gets a newline back, so a last line without one gains one, and an
    // empty err stays empty.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Warning: Bit ", 0) != 0) rest += line + "\n";
    r.err = rest;
    return r;
  }
  // Same filter for the JSON warnings: entries beginning with "Bit " are dropped and the rest keep
  // their order. Each entry must be a string, because get<std::string> throws on anything else.
  static json WithoutQuality(const json& warnings) {
    json out = json::array();
    for (const json& w : warnings)
      if (w.get<std::string>().rfind("Bit ", 0) != 0) out.push_back(w);
    return out;
  }
  // A synthetic plate written by the program itself.
  std::string Plate(const std::string& name, int seed = 1, int events = 3000) {
    // The plate is made by the program's own synth subcommand, with seed 1 and 3000 events by
    // default.
    const std::string path = dir.File(name);
    const Ran r = Run({"synth", path, "--events", std::to_string(events), "--seed", std::to_string(seed)});
    // EXPECT, not ASSERT, so a failed synth is reported but the path is still returned and the
    // caller goes on.
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  }
  TempDir dir;
};

// Takes the text after the last newline once trailing newlines are stripped. For "a\nb\n\n" this
// gives "b". With no newline, rfind gives npos, and npos + 1 wraps to 0, so the whole string comes
// back; an empty string gives "".
std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

TEST_F(Binary, VersionExitStatusesAndWhereTextGoes) {
  // Both spellings must print exactly one line on standard output and nothing on standard error.
  for (const char* flag : {"--version", "-V"}) {
    const Ran r = Run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("debarcode ") + ProgramVersion() + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Usage errors: 2, the message on standard error only.
  const std::vector<std::vector<std::string>> usage = {
      {}, {"frobnicate"}, {"run"}, {"run", "--bogus", "x.fcs"}, {"run", "x.fcs", "--channel"}, {"info"}};
  // The usage cases are no arguments, an unknown subcommand, run without a file, an unknown
  // option, --channel without its value, and info without a file. Each must exit with 2 and write
  // only to standard error.
  for (const auto& args : usage) {
    const Ran r = Run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // A failure: 1, the error alone on standard error.
  Ran r = Run({"run", dir.File("missing.fcs")});
  // A missing input is a failure (1), not a usage error (2), and its message names the file.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("missing.fcs"), std::string::npos) << r.err;

  // Messages are no results: synth says what it wrote on standard error;
  // --quiet (before or after the subcommand) silences it.
  r = Run({"synth", dir.File("a.fcs"), "--events", "2000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // rfind at 0 checks that standard error begins with the count that was asked for.
  EXPECT_EQ(r.err.rfind("Wrote 2000 events", 0), 0u) << r.err;
  for (const auto& args : {std::vector<std::string>{"--quiet", "synth", dir.File("b.fcs"), "--events", "2000"},
                           std::vector<std::string>{"synth", dir.File("b.fcs"), "--events", "2000", "-q"}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  // run: the table on standard output, "Done" on standard error, nothing
  // drawn for progress when standard error is no terminal.
  r = Run({"run", dir.File("a.fcs")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\ntotal: 2000\n"), std::string::npos) << r.out;
  // The output folder of a.fcs is dir/a, the input name without its extension, and the message
  // names it.
  EXPECT_EQ(r.err.rfind("Done\nThe files are in " + dir.File("a") + "\n", 0), 0u) << r.err;
  // No carriage return appears, because Debarcode redirects standard error into a file, so it is
  // never a terminal here.
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  // --quiet: nothing but a result asked for by name.
  r = Run({"run", dir.File("a.fcs"), "--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  // With --json and --dry-run, the JSON is still printed under --quiet, since it is a result asked
  // for by name.
  r = Run({"run", dir.File("a.fcs"), "--quiet", "--json", "--dry-run"});
  EXPECT_EQ(json::parse(r.out)["events"], 2000);
  EXPECT_EQ(r.err, "");
  // Checks the folder that the earlier run of a.fcs wrote.
  r = Run({"verify", dir.File("a"), "--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

// Every help ends with an example of its own command.
TEST_F(Binary, EveryHelpEndsWithAnExample) {
  // The empty entry stands for the top-level help; *sub is false only for it.
  for (const char* sub : {"", "info", "channels", "run", "synth", "demo", "verify", "report"}) {
    const Ran r = *sub ? Run({sub, "--help"}) : Run({"--help"});
    EXPECT_EQ(r.status, 0) << sub;
    const std::string last = LastLine(r.out);
    // The last non-empty line of each help must begin with two spaces and "debarcode ".
    EXPECT_EQ(last.rfind("  debarcode ", 0), 0u) << sub << ": " << last;
  }
}

TEST_F(Binary, OptionsInAnyOrderAndChannelsAsOneSet) {
  const std::string plate = Plate("plate.fcs");
  // Collects the "parameter" of each bit from the JSON, so index i holds bit i + 1.
  auto bits = [](const Ran& r) {
    std::vector<std::string> names;
    const json j = json::parse(r.out);
    for (const auto& b : j["bits"]) names.push_back(b["parameter"]);
    return names;
  };
  // Options before, between and after the file; a value per occurrence.
  const Ran first = Run({"run", "--channel", "1=Time", "--threshold", "2=0.5", plate, "--dry-run", "--json"});
  const Ran second = Run({"run", plate, "--threshold=2=0.5", "--dry-run", "--channel", "1=Time", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  // --channel 1=Time puts the Time parameter on bit 1.
  EXPECT_EQ(bits(first)[0], "Time");
  EXPECT_EQ(json::parse(first.out)["bits"][1]["threshold"], 0.5);

  // BC1 and BC7 trade bits, named by $PnS, in either order.
  const Ran swapA = Run({"run", plate, "--channel", "1=BC1", "--channel", "7=BC7", "--dry-run", "--json"});
  const Ran swapB = Run({"run", plate, "--channel", "7=BC7", "--channel", "1=BC1", "--dry-run", "--json"});
  ASSERT_EQ(swapA.status, 0) << swapA.err;
  EXPECT_EQ(swapA.out, swapB.out);
  // The options name the $PnS labels (BC1), but the JSON reports the $PnN names.
  EXPECT_EQ(bits(swapA)[0], "BC1-Pd102Di");
  EXPECT_EQ(bits(swapA)[6], "BC7-In113Di");
}

TEST_F(Binary, ChannelsListsTheParametersAndTheProposal) {
  const std::string plate = Plate("plate.fcs");
  Ran r = Run({"channels", plate});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, row;
  std::getline(lines, header);
  // The first 21 characters of the header give the column layout: the parameter number, then $PnN,
  // then the $PnS column.
  EXPECT_EQ(header.substr(0, 21), " P  $PnN          $Pn") << header;
  bool sawBc1 = false;
  while (std::getline(lines, row))
    if (row.find("BC1-Pd102Di") != std::string::npos) {
      sawBc1 = true;
      // The row has no newline, so LastLine returns it whole; its last character is the proposed
      // bit, 7 for BC1-Pd102Di.
      EXPECT_EQ(LastLine(row).back(), '7') << row;
    }
  EXPECT_TRUE(sawBc1) << r.out;

  r = Run({"channels", "--json", plate});
  ASSERT_EQ(r.status, 0);
  const json j = json::parse(r.out);
  // events_announced is the $TOT of the plate, 3000 as Plate makes by default.
  EXPECT_EQ(j["events_announced"], 3000);
  EXPECT_EQ(j["parameters"][0]["name"], "Time");
  // Time gets no proposed bit, so its bit is null.
  EXPECT_EQ(j["parameters"][0]["bit"], nullptr);
  EXPECT_EQ(j["parameters"][1],
            json({{"index", 1}, {"name", "BC1-Pd102Di"}, {"label", "BC1"}, {"range", 65536}, {"bit", 7}}));

  // Fewer than seven parameters are listed too, with the reason they
  // cannot be debarcoded.
  const std::string six = dir.Write("six.fcs", BarcodedFile({"BC1", "BC2", "BC3", "BC4", "BC5", "BC6"}, 10).Build());
  r = Run({"channels", six});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, six + " has 6 parameters; 7 barcode channels are needed\n");
}

TEST_F(Binary, MessagesSayWhatToDoNext) {
  // No parameter named BC1..BC7: the names found and the way out.
  const std::string plain =
      dir.Write("plain.fcs", BarcodedFile({"Time", "FSC", "SSC", "CD3", "CD4", "CD8", "CD19", "CD45"}, 50).Build());
  // None of these names begins with BC1 ... BC7, so no bit can be proposed.
  Ran r = Run({"run", plain});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Bit 1 is not defined\nNo parameter name or description begins with BC1 ... BC7; the file has Time, FSC, "
            "SSC, CD3, CD4, "
            "CD8, CD19, CD45.\nName its parameter with --channel 1=NAME; debarcode channels " +
                plain + " lists the parameters with their $PnN and $PnS names.\n");

  // Moving a parameter leaves its old bit without one: said so.
  r = Run({"run", Plate("p.fcs"), "--channel", "1=BC1-Pd102Di"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Bit 7 is not defined\nIts proposed parameter BC1-Pd102Di carries bit 1.\n", 0), 0u) << r.err;

  // Six parameters; no events, whatever else is missing.
  const std::string six = dir.Write("six.fcs", BarcodedFile({"BC1", "BC2", "BC3", "BC4", "BC5", "BC6"}, 10).Build());
  // The six-parameter file has 10 events, so the parameter count is checked and reported here.
  r = Run({"run", six});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, six + " has 6 parameters; 7 barcode channels are needed\n");
  // Three name sets with zero events: eight barcode names, only three names, and eight names with
  // no BC prefix. Each reports only the missing events, so that check comes before the parameter
  // count and name checks.
  for (const auto& names : {BarcodeNames(), std::vector<std::string>{"A", "B", "C"},
                            std::vector<std::string>{"T", "U", "V", "W", "X", "Y", "Z", "Q"}}) {
    // Each pass overwrites the same empty.fcs.
    const std::string empty = dir.Write("empty.fcs", BarcodedFile(names, 0).Build());
    r = Run({"run", empty});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The file holds no events\n");
  }

  // A trash folder that cannot be made: its own reason.
  const std::string plate = Plate("q.fcs");
  // A regular file at out/trash stands where the run needs its trash folder. Creating the folder
  // fails with the system's reason, status 1.
  fs::create_directory(dir.File("out"));
  dir.Write("out/trash", "a file where the folder goes");
  r = Run({"run", plate, "--out", dir.File("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot create folder \"" + dir.File("out/trash") + "\". Not a directory\n");

  // verify without a record: nothing to check.
  r = Run({"verify", dir.File("nowhere")});
  // A folder with no record is a usage error (2), not a failure.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no run record in " + dir.File("nowhere") + " (debarcode-run.json is written by debarcode run)\n");
}

// Compensation as --settings records it, unless --compensate or
// --no-compensate says otherwise; a file without a spillover matrix says
// how to go on.
TEST_F(Binary, CompensationFromTheRecordOrTheCommandLine) {
  // The $SPILLOVER value is a 2 x 2 matrix over BC1 and BC2, row by row [[1, 0.1], [0, 1]], so
  // compensation is possible for this file.
  const std::string matrix = dir.Write(
      "matrix.fcs", BarcodedFile(BarcodeNames(), 400).Key("$SPILLOVER", "2,BC1-Pd102Di,BC2-Pd104Di,1,0.1,0,1").Build());
  const std::string plain = dir.Write("plain.fcs", BarcodedFile(BarcodeNames(), 300).Build());
  const std::string compensated = dir.File("compensated"), measured = dir.File("measured");
  // Two real runs write records with compensation on and off. They serve as the --settings sources
  // of the cases below.
  for (const auto& [out, flag] : {std::pair{compensated, "--compensate"}, std::pair{measured, "--no-compensate"}}) {
    const Ran r = Run({"run", matrix, flag, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ASSERT_TRUE(ReadRunRecord(compensated).compensate);
  ASSERT_FALSE(ReadRunRecord(measured).compensate);

  // The shared start of both failure messages for a file without a matrix.
  const std::string noMatrix = "The file " + plain + " has no spillover matrix to compensate with";
  // A flag on the command line overrides the record. A record made with compensation fails on a
  // file without a matrix unless --no-compensate is given. The last case expects an empty first
  // line, meaning nothing on standard error.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;  // the first line of standard error
    bool compensate;   // when it ran
  } cases[] = {
      {{"run", matrix, "--settings", compensated},
       0,
       "Applied from " + compensated + ": guess upper-tail, margin 0, compensation on",
       true},
      {{"run", matrix, "--settings", compensated, "--no-compensate"},
       0,
       "Applied from " + compensated + ": guess upper-tail, margin 0, compensation off",
       false},
      {{"run", matrix, "--settings", measured, "--compensate"},
       0,
       "Applied from " + measured + ": guess upper-tail, margin 0, compensation on",
       true},
      {{"run", plain, "--settings", compensated},
       1,
       noMatrix + " (the settings of " + compensated +
           " were made with compensation); run with --no-compensate to use the measured values",
       false},
      {{"run", plain, "--settings", compensated, "--no-compensate"},
       0,
       "Applied from " + compensated + ": guess upper-tail, margin 0, compensation off",
       false},
      {{"run", plain, "--settings", measured, "--compensate"},
       1,
       noMatrix + "; run without --compensate to use the measured values",
       false},
      {{"run", plain, "--compensate"}, 1, noMatrix + "; run without --compensate to use the measured values", false},
      {{"run", plain, "--no-compensate"}, 0, "", false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    // --dry-run writes nothing, and --json makes the compensation actually used readable from
    // standard output.
    args.insert(args.end(), {"--dry-run", "--json"});
    const Ran r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // find gives npos when there is no newline, so substr takes the whole text; an empty err gives
    // "".
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said);
    if (c.status == 0) {
      // Only successful runs print JSON, so compensate is checked only for them.
      EXPECT_EQ(json::parse(r.out)["compensate"], c.compensate);
    }
  }
}

TEST_F(Binary, ThresholdsAndTheirJson) {
  const std::string plate = Plate("plate.fcs");
  // -inf and inf are accepted as thresholds. JSON has no infinities, so they come out as the
  // strings "-Infinity" and "Infinity", while a finite value stays a number.
  Ran r = Run({"run", plate, "--threshold", "1=-inf", "--threshold", "2=inf", "--threshold", "3=1.25", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  const json& b = j["bits"];
  EXPECT_EQ(b[0]["threshold"], "-Infinity");
  EXPECT_EQ(b[0]["threshold_measured"], "-Infinity");
  // With -inf, all 3000 events of the plate are above the threshold.
  EXPECT_EQ(b[0]["events_above"], 3000) << "-inf: the bit always on";
  EXPECT_EQ(b[1]["threshold"], "Infinity");
  EXPECT_EQ(b[1]["events_above"], 0) << "inf: always off";
  EXPECT_EQ(b[2]["threshold"], 1.25);
  // Setting a threshold by hand still leaves the guessed values in the JSON as numbers.
  EXPECT_TRUE(b[2]["guessed"].is_number());
  EXPECT_TRUE(b[2]["guessed_measured"].is_number());
  EXPECT_GT(b[2]["threshold_measured"].get<double>(), 1.0) << "1.25 decades of a positive range";
  // Besides the per-bit quality warnings, the run has no warnings.
  EXPECT_EQ(WithoutQuality(j["warnings"]), json::array());
  // As the record writes them.
  const RunRecord rec = ReadRunRecord(dir.File("plate"));
  // The JSON counts match the record for all seven bits.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(b[i]["events_above"], rec.bits[i].above) << i;
  // The record file spells -inf with the same string as the printed JSON.
  EXPECT_NE(ReadText(dir.File("plate/debarcode-run.json")).find("\"threshold\": \"-Infinity\""), std::string::npos);

  // Refused values are nan in either sign, an empty value, hex, a value past the double range
  // (1e400) and an explicit plus sign. Each is a usage error whose message begins with the
  // argument quoted.
  for (const char* bad : {"1=nan", "1=-nan", "1=", "1=0x10", "1=1e400", "1=+1"}) {
    r = Run({"run", plate, "--threshold", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.rfind("Invalid --threshold '" + std::string(bad) + "'", 0), 0u) << r.err;
  }
}

TEST_F(Binary, OutputFoldersNeverCollide) {
  const std::string plate = Plate("x.fcs");
  // Every input below holds the same bytes as x.fcs under another name.
  const std::string bytes = ReadText(plate);
  // Input name to output folder, as these cases show: Big.FCS loses its extension regardless of
  // case. Plate.001, Plate.002 and plate get ".out" added instead, so no output folder takes the
  // name of its input file.
  const std::pair<const char*, const char*> cases[] = {
      {"Plate.001", "Plate.001.out"}, {"Plate.002", "Plate.002.out"}, {"plate", "plate.out"}, {"Big.FCS", "Big"}};
  for (const auto& [input, folder] : cases) {
    dir.Write(input, bytes);
    const Ran r = Run({"run", dir.File(input)});
    EXPECT_EQ(r.status, 0) << input << ": " << r.err;
    EXPECT_TRUE(fs::exists(dir.File(std::string(folder) + "/debarcode-run.json"))) << input;
  }
}

TEST_F(Binary, ManyPlatesInOneCall) {
  // Plate a has seed 1 and 3000 events, b has seed 2 and 2000 events; broken has only three
  // parameters.
  const std::string a = Plate("a.fcs", 1), b = Plate("b.fcs", 2, 2000);
  const std::string broken = dir.Write("broken.fcs", BarcodedFile({"A", "B", "C"}, 5).Build());
  // The same run with one job and with two: the table and the folders must not depend on the
  // number of jobs.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const std::string out = dir.File(std::string("results") + jobs);
    // The good files still run; the single failure makes the status 1.
    Ran r = Run({"run", a, broken, b, "--out-dir", out, "--jobs", jobs, "--threshold", "1=1.5"});
    EXPECT_EQ(r.status, 1) << "one file failed";
    std::istringstream lines(r.out);
    std::string header, la, lbroken, lb;
    // The table is a header and then one line per file, in the order given.
    std::getline(lines, header);
    std::getline(lines, la);
    std::getline(lines, lbroken);
    std::getline(lines, lb);
    EXPECT_EQ(header.rfind("file", 0), 0u) << r.out;
    for (const char* column : {"events", "in wells", "trash", "ambiguous", "est. precision", "warnings", "status"})
      EXPECT_NE(header.find(column), std::string::npos) << column;
    EXPECT_EQ(la.rfind(a, 0), 0u);
    // The events column of a shows its 3000 events.
    EXPECT_NE(la.find(" 3000 "), std::string::npos) << la;
    // The status is the last column, "ok" for a good file.
    EXPECT_EQ(la.substr(la.size() - 2), "ok");
    EXPECT_NE(lbroken.find("FAILED: " + broken + " has 3 parameters"), std::string::npos) << lbroken;
    EXPECT_EQ(lb.substr(lb.size() - 2), "ok");
    // The error under the file's name on standard error.
    EXPECT_NE(r.err.find(broken + ":\n  " + broken + " has 3 parameters; 7 barcode channels are needed\n"),
              std::string::npos)
        << r.err;
    // Each good file in its own folder, checked.
    r = Run({"verify", out + "/a", out + "/b"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // --threshold 1=1.5 reaches the record of every file: bits[0] is bit 1.
    EXPECT_EQ(ReadRunRecord(out + "/a").bits[0].threshold, 1.5);
    // A failed file leaves no folder behind.
    EXPECT_FALSE(fs::exists(out + "/broken"));
  }
  // The JSON: one array, in the order given.
  Ran r = Run({"run", a, broken, b, "--out-dir", dir.File("j"), "--json", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  const json j = json::parse(r.out);
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["status"], "ok");
  EXPECT_EQ(j[0]["events"], 3000);
  EXPECT_EQ(j[1]["status"], "failed");
  EXPECT_EQ(j[1]["error"], broken + " has 3 parameters; 7 barcode channels are needed");
  EXPECT_EQ(j[2]["events"], 2000);
  // A dry run does not even create the --out-dir.
  EXPECT_FALSE(fs::exists(dir.File("j"))) << "a dry run writes nothing";
  // All good: 0.
  r = Run({"run", a, b, "--out-dir", dir.File("k")});
  EXPECT_EQ(r.status, 0) << r.err;

  // Refused before anything runs: two files into one folder, --out for
  // several, --jobs 0.
  fs::create_directory(dir.File("other"));
  // A second a.fcs in another folder would map to the same output folder under one --out-dir.
  dir.Write("other/a.fcs", ReadText(a));
  // Four refused argument lists: two inputs with one output name, the same file twice, --out with
  // several files, and --jobs 0. Each is refused with 2, before any folder is made.
  for (const auto& args :
       {std::vector<std::string>{"run", a, dir.File("other/a.fcs"), "--out-dir", dir.File("m")},
        std::vector<std::string>{"run", a, a}, std::vector<std::string>{"run", a, b, "--out", dir.File("m")},
        std::vector<std::string>{"run", a, "--jobs", "0"}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir.File("m")));
  }
}

TEST_F(Binary, VerifySeveralFoldersOneLineEach) {
  const std::string a = Plate("a.fcs", 1), b = Plate("b.fcs", 2);
  // Without --out, the runs write to dir/a and dir/b.
  ASSERT_EQ(Run({"run", a, b}).status, 0);
  Ran r = Run({"verify", dir.File("a"), dir.File("b")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(dir.File("a") + ": OK: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n" + dir.File("b") + ": OK: "), std::string::npos) << r.out;
  // Removing b's trash file makes verify report a difference for b.
  fs::remove(dir.File("b/trash/trash.fcs"));
  r = Run({"verify", dir.File("a"), dir.File("b"), dir.File("none")});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::string la, lb, ln, more;
  std::getline(lines, la);
  std::getline(lines, lb);
  std::getline(lines, ln);
  // Exactly three lines are printed, one per folder, each starting with its path.
  EXPECT_FALSE(std::getline(lines, more)) << r.out;
  EXPECT_EQ(lb.rfind(dir.File("b") + ": ", 0), 0u);
  EXPECT_NE(lb.find(" difference"), std::string::npos) << lb;
  EXPECT_EQ(ln, dir.File("none") + ": no run record in " + dir.File("none"));
  r = Run({"verify", dir.File("a"), dir.File("none")});
  // Here the only problem is a missing record, which gives 2. Above, the difference in b made the
  // status 1 even though a record was missing too.
  EXPECT_EQ(r.status, 2) << "nothing to check in one";
}

TEST_F(Binary, ReportKeepsItsHistogramsUnlessForced) {
  const std::string plate = Plate("plate.fcs");
  ASSERT_EQ(Run({"run", plate}).status, 0);
  const std::string report = dir.File("plate/report.html");
  const std::string first = ReadText(report);
  // Moving the plate away leaves report without the events it needs to redraw the histograms.
  fs::rename(plate, dir.File("moved.fcs"));
  Ran r = Run({"report", dir.File("plate")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Without --force, a report that has histograms is kept, and the run still succeeds.
  EXPECT_NE(r.err.find("Kept " + report + ", which has them; add --force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(report), first);
  r = Run({"report", dir.File("plate"), "--force"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Wrote " + report), std::string::npos) << r.err;
  // --force rewrites the report; the new one says the histograms cannot be drawn.
  EXPECT_NE(ReadText(report), first);
  EXPECT_NE(ReadText(report).find("the histograms cannot be drawn"), std::string::npos);
  // Without histograms already: replaced without asking.
  r = Run({"report", dir.File("plate")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("Kept"), std::string::npos) << r.err;
}

TEST_F(Binary, InfoHeaderReadsNoEvent) {
  // $TOT announces far more events than the file holds: reading them says
  // so; the header alone does not look at them.
  FcsBuilder big = BarcodedFile(BarcodeNames(), 20);
  // $TOT announces 2000000000 events while the file holds 20.
  big.Set("$TOT", "2000000000");
  const std::string path = dir.Write("big.fcs", big.Build());
  Ran r = Run({"info", path});
  EXPECT_EQ(r.status, 0);
  // A full info reads the events and reports the shortfall, still with status 0.
  EXPECT_NE(r.err.find("is cut short"), std::string::npos) << r.err;
  // --header reads no events, so there is no notice. Only the announced count appears; the tot,
  // first_events and column_sums members are absent.
  r = Run({"info", "--header", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json j = json::parse(r.out);
  const json& ds = j["datasets"][0];
  EXPECT_EQ(ds["tot_announced"], 2000000000);
  EXPECT_FALSE(ds.contains("tot"));
  EXPECT_FALSE(ds.contains("first_events"));
  EXPECT_FALSE(ds.contains("column_sums"));
  // Eight parameters: the seven barcode channels and Time from BarcodeNames.
  EXPECT_EQ(ds["parameters"].size(), 8u);
}

TEST_F(Binary, WhatTheReaderReplacesIsSaid) {
  FcsBuilder b = BarcodedFile(BarcodeNames(), 400);
  // The "x" makes the spillover matrix unreadable, and "1024.5" is not a valid $P1R.
  b.Key("$SPILLOVER", "2,BC1,BC2,1,x,0,1").Key("$P1R", "1024.5");
  const std::string path = dir.Write("odd.fcs", b.Build());
  const std::string spill = "File " + path +
                            ": the spillover matrix cannot be read (Error Reading Spillover Matrix); "
                            "the data set is read without one";
  const std::string range = "File " + path + ": $P1R '1024.5' is not a number; read as 0 (no range)";
  Ran r = Run({"info", "--header", path});
  EXPECT_EQ(r.status, 0);
  // The range notice comes before the spillover notice.
  EXPECT_EQ(json::parse(r.out)["notices"], json({range, spill}));
  r = Run({"run", path, "--json", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  // run gives the same two notices, in the same order, on standard error and among the JSON
  // warnings.
  EXPECT_EQ(r.err, range + "\n" + spill + "\n");
  EXPECT_EQ(WithoutQuality(json::parse(r.out)["warnings"]), json({range, spill}));
  // The outputs carry the keywords: verify says it once for all of them.
  r = Run({"run", path});
  ASSERT_EQ(r.status, 0) << r.err;
  // The number of outputs from the record, used to check the count that verify reports.
  const int outputs = static_cast<int>(ReadRunRecord(dir.File("odd")).outputs.size());
  r = Run({"verify", dir.File("odd")});
  EXPECT_EQ(r.status, 0) << r.out;
  // (Only the trash file keeps the barcode channels the matrix names.)
  EXPECT_EQ(r.err,
            "Read from " + std::to_string(outputs) +
                " outputs: $P1R '1024.5' is not a number; read as 0 (no "
                "range)\nRead from 1 output: the spillover matrix cannot be read (Error Reading Spillover Matrix); "
                "the data set is read without one\n");
  // In the summary of several: counted.
  r = Run({"run", path, Plate("plate.fcs"), "--dry-run"});
  // The odd file still succeeds in a run of several; its row is the second line of the table.
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string header, odd;
  std::getline(lines, header);
  std::getline(lines, odd);
  // Two notices and the quality warnings of its bits.
  EXPECT_NE(odd.find("  ok (dry run)"), std::string::npos) << r.out;
}

// On a terminal each stage replaces the last on one line, wiped before the
// next message.
TEST(Console, ProgressDrawsOneLineOnlyWhenAsked) {
  std::ostringstream out, err;
  // The third argument is the quiet switch, as the last check shows. With it false and the fourth
  // true, progress is drawn.
  const cli::Console console(out, err, false, true);
  const Progress p = console.ProgressOf("a.fcs: ");
  ASSERT_TRUE(p);
  // The fraction 0.5 is drawn as "50 %".
  EXPECT_TRUE(p("Loading bit 1", 0.5));
  // 0.501 also rounds to 50 %, so nothing new is written, but the callback still returns true.
  EXPECT_TRUE(p("Loading bit 1", 0.501)) << "the same line is not drawn again";
  console.Say("Done");
  // Each line starts with a carriage return and ESC [K, which erases to the end of the line, so
  // "Done" overwrites the progress text.
  EXPECT_EQ(err.str(), "\r\x1b[Ka.fcs: Loading bit 1 50 %\r\x1b[KDone\n");
  // A console built with only the two streams gives an empty Progress, which tests false.
  EXPECT_FALSE(cli::Console(out, err).ProgressOf());
  EXPECT_FALSE(cli::Console(out, err, true, true).ProgressOf()) << "quiet draws nothing";
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace dbc::test
