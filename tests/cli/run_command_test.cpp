// debarcode synth and debarcode run, through the functions behind them.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "app/output/run_record.h"
#include "app/report/report.h"
#include "app/synth/synthetic_plate.h"
#include "cli/commands.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "support/partial_plate.h"
#include "support/temp_dir.h"

namespace dbc::cli {
namespace {

namespace fs = std::filesystem;

// Fixture shared by the run tests: each test starts from a synthetic plate of 5000 events and 10
// parameters at pool.fcs in a fresh temporary folder. Tests change input, call Run, then read out,
// err and warnings, which the latest call always refills.
class RunCommand : public testing::Test {
 protected:
  // Every RunCommand test relies on this plate. Its default output folder is dir.File("pool"), so
  // tests check that path to learn whether anything was written.
  void SetUp() override {
    input = dir.File("pool.fcs");
    SyntheticPlateOptions o;
    o.events = 5000;
    o.params = 10;
    std::ostringstream out, err;
    ASSERT_EQ(RunSynth(input, o, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "") << "a message, no result";
    // rfind with position 0 is a prefix test: err must start with the message, and whatever
    // follows the path is not checked.
    EXPECT_EQ(err.str().rfind("Wrote 5000 events of 10 parameters to " + input, 0), 0u);
  }
  // Another plate of 10 parameters (the same names); it becomes the input.
  void NextInput(const std::string& name, std::int64_t events, std::uint64_t seed) {
    // Replacing input points every later Run call at the new file. Keeping 10 parameters keeps the
    // names equal, which records and --settings from the first plate need.
    input = dir.File(name);
    SyntheticPlateOptions o;
    o.events = events;
    o.params = 10;
    o.seed = seed;
    // Local streams, so the fixture's out and err keep the last run's text.
    std::ostringstream sout, serr;
    ASSERT_EQ(RunSynth(input, o, sout, serr), 0) << serr.str();
  }
  // Options are taken by value, so the inputs and json set here never reach the caller's
  // RunOptions, and a test can pass the same options again after editing a field. The three
  // buffers are emptied first so each assertion sees only this call's output.
  int Run(RunOptions o, bool json) {
    o.inputs = {input};
    o.json = json;
    out.str("");
    err.str("");
    warnings.clear();
    const int status = RunRun(o, out, err);
    // The quality warnings apart from the other messages.
    std::istringstream lines(err.str());
    std::string rest;
    // Each line that starts with "Warning: " loses those 9 characters and goes into warnings;
    // every other line goes back with a newline. For example, "Warning: Bit 6 ...\nDone\n" gives
    // warnings {"Bit 6 ..."} and leaves "Done\n".
    for (std::string line; std::getline(lines, line);)
      (line.rfind("Warning: ", 0) == 0 ? warnings.emplace_back(line.substr(9)) : rest += line + "\n");
    // From here on err holds only the non-warning lines, so exact comparisons of err.str() do not
    // depend on how many quality warnings a plate raises.
    err.str(rest);
    return status;
  }

  // Paths are built with dir.File(name); the folder belongs to the fixture, so each test starts
  // empty.
  test::TempDir dir;
  std::string input;
  std::ostringstream out, err;
  std::vector<std::string> warnings;
};

TEST_F(RunCommand, JsonReportsThePlate) {
  RunOptions o;
  // Thresholds are given as BIT=VALUE strings. 2.0000000000000004 differs from 2 only in the last
  // digit a double keeps, so the JSON must print and parse it without loss to compare equal below.
  o.thresholds = {"1=0.1", "7=2.0000000000000004"};
  ASSERT_EQ(Run(o, true), 0) << err.str();
  const auto j = nlohmann::json::parse(out.str());
  // The events in wells and the number of non-empty wells are summed from the JSON. Adding the
  // bool counts 1 per well holding at least one event, which rebuilds the summary line the run
  // prints.
  std::int64_t inWells = 0, wells = 0;
  for (const auto& [well, n] : j["wells"].items()) {
    inWells += n.get<std::int64_t>();
    wells += n.get<std::int64_t>() > 0;
  }
  // The default output folder is the input path without ".fcs": pool.fcs gives pool.
  EXPECT_EQ(err.str(), "Done\nThe files are in " + dir.File("pool") + "\n" + GroupedCount(inWells) +
                           " events went to " + std::to_string(wells) + " wells, " +
                           GroupedCount(j["trash"].get<std::int64_t>()) + " to the trash\n");
  EXPECT_EQ(j["input"], input);
  EXPECT_EQ(j["events"], 5000);
  EXPECT_EQ(j["output_dir"], dir.File("pool"));
  EXPECT_EQ(j["exported"], true);
  ASSERT_EQ(j["bits"].size(), 7u);
  // Proposed parameters run backwards: bit 1 takes a name starting with BC7, bit 7 one starting
  // with BC1, that is, BC(8 - bit).
  for (int bit = 1; bit <= 7; ++bit) {
    const auto& b = j["bits"][static_cast<std::size_t>(bit - 1)];
    EXPECT_EQ(b["bit"], bit);
    EXPECT_EQ(b["parameter"].get<std::string>().rfind("BC" + std::to_string(8 - bit), 0), 0u);
  }
  // Thresholds print so that they read back exactly.
  EXPECT_EQ(j["bits"][0]["threshold"].get<double>(), 0.1);
  EXPECT_EQ(j["bits"][6]["threshold"].get<double>(), 2.0000000000000004);
  ASSERT_EQ(j["wells"].size(), 96u);
  // With the default margin of 0 there are no ambiguous events, so trash plus all 96 wells must
  // account for every one of the 5000 events.
  std::int64_t total = j["trash"];
  for (const auto& [well, n] : j["wells"].items()) total += n.get<std::int64_t>();
  EXPECT_EQ(total, 5000);
  EXPECT_TRUE(j["wells"].contains("A01"));
  EXPECT_TRUE(j["wells"].contains("H12"));
  EXPECT_TRUE(fs::exists(dir.File("pool/trash/trash.fcs")));
}

TEST_F(RunCommand, TableDryRunAndOutputFolder) {
  RunOptions o;
  o.dryRun = true;
  // A dry run prints the table on out and says nothing on err, not even "Done".
  ASSERT_EQ(Run(o, false), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  const std::string table = out.str();
  // Each plate row of the table starts on its own line with its letter and two spaces; rows A and
  // H bound the plate.
  EXPECT_NE(table.find("\nA  "), std::string::npos);
  EXPECT_NE(table.find("\nH  "), std::string::npos);
  EXPECT_NE(table.find("\ntotal: 5000\n"), std::string::npos);
  EXPECT_NE(table.find("assigned to wells: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.File("pool"))) << "a dry run writes nothing";

  o.dryRun = false;
  // --out moves the outputs. The default folder must stay absent, because the dry run before wrote
  // nothing.
  o.outDir = dir.File("elsewhere");
  o.includeBarcode = true;
  ASSERT_EQ(Run(o, true), 0) << err.str();
  EXPECT_EQ(nlohmann::json::parse(out.str())["output_dir"], dir.File("elsewhere"));
  EXPECT_TRUE(fs::exists(dir.File("elsewhere/trash/trash.fcs")));
  EXPECT_FALSE(fs::exists(dir.File("pool")));
}

TEST_F(RunCommand, GuessMarginAndTheTrashPerCode) {
  struct Case {
    std::string guess;
    double margin;
  };
  // Both guesses with a zero and a positive margin. Each case gets its own output folder, so no
  // run finds another's files.
  const Case cases[] = {{"upper-tail", 0}, {"valley", 0}, {"valley", 0.1}, {"upper-tail", 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guess + " " + std::to_string(c.margin));
    RunOptions o;
    o.guess = c.guess;
    o.margin = c.margin;
    o.outDir = dir.File("out_" + c.guess + std::to_string(c.margin));
    ASSERT_EQ(Run(o, true), 0) << err.str();
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["guess"], c.guess);
    EXPECT_EQ(j["margin"].get<double>(), c.margin);
    // The trash explained: its events per code that is no well, ascending.
    const auto& perCode = j["trash_per_code"];
    // 7 bits give 128 codes and the plate has 96 wells, so 32 codes name no well. Their entries
    // must follow NoWellCodes() in order.
    ASSERT_EQ(perCode.size(), 32u);
    std::int64_t trash = 0;
    for (std::size_t k = 0; k < perCode.size(); ++k) {
      const int code = perCode[k]["code"];
      EXPECT_EQ(code, NoWellCodes()[k]);
      std::string bits;
      // The bit string runs from bit 7 down to bit 1: code 5 gives "0000101".
      for (int bit = 7; bit >= 1; --bit) bits += (code >> (bit - 1)) & 1 ? '1' : '0';
      EXPECT_EQ(perCode[k]["bits"], bits);
      trash += perCode[k]["events"].get<std::int64_t>();
    }
    EXPECT_EQ(trash, j["trash"].get<std::int64_t>());
    const std::int64_t ambiguous = j["ambiguous"];
    // Only a positive margin sets events aside as ambiguous. The four categories together must
    // still total 5000.
    EXPECT_EQ(ambiguous > 0, c.margin > 0);
    std::int64_t total = trash + ambiguous;
    for (const auto& [well, n] : j["wells"].items()) total += n.get<std::int64_t>();
    EXPECT_EQ(total, 5000);
    // ambiguous.fcs is written exactly when there is at least one ambiguous event.
    EXPECT_EQ(fs::exists(*o.outDir + "/trash/ambiguous.fcs"), ambiguous > 0);
  }
  // The table says the same.
  RunOptions o;
  o.margin = 0.1;
  o.guess = "valley";
  o.dryRun = true;
  ASSERT_EQ(Run(o, false), 0) << err.str();
  const std::string table = out.str();
  // The first trash entry of the table is code 0, all bits off.
  EXPECT_NE(table.find("\ntrash per code (bits 7..1):\n  0000000 "), std::string::npos) << table;
  EXPECT_NE(table.find("\nambiguous: "), std::string::npos);
  // With margin 0.1 the table's ambiguous line must not read 0.
  EXPECT_EQ(table.find("\nambiguous: 0\n"), std::string::npos);
}

TEST(YieldTable, TrashPerCodeAndAmbiguous) {
  std::array<std::int64_t, 128> perCode{};
  // Each code's count equals its own number, so every expected total can be computed from code
  // numbers alone. The codes sum to 0 + 1 + ... + 127 = 8128.
  for (int code = 0; code < 128; ++code) perCode[static_cast<std::size_t>(code)] = code;
  std::array<std::int64_t, 128> aside{};
  // Ambiguous events: 10 + 7 = 17, counted beside the 8128. The table's total is therefore 8145.
  aside[5] = 10;
  aside[100] = 7;
  const std::string table = FormatYieldTable(CountsFromPerCode(perCode, aside));
  // Four codes to a line: the first line holds the first four of the 32.
  const auto at = NoWellCodes();
  std::string first = "trash per code (bits 7..1):\n";
  for (int k = 0; k < 4; ++k) {
    // Each entry is two spaces, the 7 bits, a space and the count right-aligned in 10 columns, at
    // most 21 characters. Because count equals code, the code number is printed as its count.
    char entry[32];
    std::string bits;
    for (int bit = 7; bit >= 1; --bit) bits += (at[static_cast<std::size_t>(k)] >> (bit - 1)) & 1 ? '1' : '0';
    std::snprintf(entry, sizeof entry, "  %s %10d", bits.c_str(), at[static_cast<std::size_t>(k)]);
    first += entry;
  }
  EXPECT_NE(table.find(first + "\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\nambiguous: 17\ntotal: 8145\n"), std::string::npos) << table;
  std::int64_t trash = 0;
  for (const auto code : at) trash += code;
  EXPECT_NE(table.find("\ntrash: " + std::to_string(trash) + "\n"), std::string::npos);
  // Assigned to wells: neither trash nor ambiguous.
  char share[64];
  // Wells get the 8128 events minus the trash, as a share of all 8145: 100 * (8128 - trash) / 8145
  // printed with two decimals.
  std::snprintf(share, sizeof share, "assigned to wells: %.2f %%\n", 100.0 * (8128 - trash) / 8145.0);
  EXPECT_NE(table.find(share), std::string::npos) << table;
}

// A file cut short: the notice names both numbers on standard error, and
// the complete events are debarcoded and exported.
TEST_F(RunCommand, FileCutShortIsSaidAndItsCompleteEventsExported) {
  std::string bytes;
  {
    std::ifstream f(input, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const std::string half = dir.File("half.fcs");
  {
    std::ofstream f(half, std::ios::binary);
    // The copy loses its last 40 * 2500 + 7 bytes. The assertions below require only that between
    // 1 and 4999 events stay readable.
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 40 * 2500 - 7));
  }
  // Reads the truncated copy with messages ignored, to learn how many complete events a reader
  // recovers. The run must report and debarcode that same count.
  const TFCStream read(half, false, true, [](const std::string&) {});
  const int events = read.dataset[0]->GetEventCount();
  ASSERT_GT(events, 0);
  ASSERT_LT(events, 5000);
  input = half;
  ASSERT_EQ(Run(RunOptions{}, true), 0) << err.str();
  // The cut-short notice comes before "Done", and its two numbers are $TOT and the events actually
  // read.
  EXPECT_EQ(err.str().rfind("File " + half + " is cut short: $TOT announces 5000 events, the file holds " +
                                std::to_string(events) + " complete events, which are read\nDone\n",
                            0),
            0u)
      << err.str();
  EXPECT_EQ(nlohmann::json::parse(out.str())["events"], events);
  const TFCStream trash(dir.File("half/trash/trash.fcs"), false, false, [](const std::string&) {});
  // Each output carries its source file name without the folder, and the well it holds, "trash"
  // here.
  EXPECT_EQ(trash.dataset[0]->Text->GetValue("DEBARCODE_SOURCE"), "half.fcs");
  EXPECT_EQ(trash.dataset[0]->Text->GetValue("DEBARCODE_WELL"), "trash");
}

// Errors of the file exit 1, options malformed whatever the file holds
// exit 2; either way the message says what to do and nothing is written.
TEST_F(RunCommand, ErrorsAndUsageErrors) {
  // guess and margin default to valid values, so each case breaks only the option it names.
  struct Case {
    std::vector<std::string> channels, thresholds;
    int status;
    std::string message;
    std::string guess = "upper-tail";
    double margin = 0;
  };
  // The hint ends every message about a parameter name the file lacks, telling the user how to
  // list the names.
  const std::string hint = "debarcode channels " + input + " lists the parameters with their $PnN and $PnS names.\n";
  // Status 1 marks cases that depend on the file's parameter names, including one parameter given
  // for two bits. Status 2 marks options malformed on their own: bit 8, a bit given twice, a
  // non-finite or unreadable threshold, an unknown guess, a negative margin.
  const Case cases[] = {
      {{"1=nope"}, {}, 1, "No parameter named 'nope' for bit 1\n" + hint},
      {{"8=Time"}, {}, 2, "Invalid --channel '8=Time': expected BIT=NAME with BIT 1..7\n"},
      {{"1=Time", "1=BC2-Pd104Di"}, {}, 2, "--channel names bit 1 twice; give one value per bit\n"},
      {{"1=Time", "2=Time"}, {}, 1, "--channel names Time for bits 1 and 2; a parameter carries one bit\n"},
      {{},
       {"2=abc"},
       2,
       "Invalid --threshold '2=abc': 'abc' is no threshold; give a finite number, -inf (the bit always on) or inf "
       "(always off)\n"},
      {{},
       {"2=nan"},
       2,
       "Invalid --threshold '2=nan': 'nan' is no threshold; give a finite number, -inf (the bit always on) or inf "
       "(always off)\n"},
      {{},
       {"2=1e999"},
       2,
       "Invalid --threshold '2=1e999': '1e999' is no threshold; give a finite number, -inf (the bit always on) or "
       "inf (always off)\n"},
      // Bit 1 takes BC1 from bit 7, which is left without a parameter.
      {{"1=BC1-Pd102Di"},
       {},
       1,
       "Bit 7 is not defined\nIts proposed parameter BC1-Pd102Di carries bit 1.\nName its parameter with --channel "
       "7=NAME; " +
           hint},
      {{}, {}, 2, "Unknown --guess 'fit': expected upper-tail or valley\n", "fit"},
      {{}, {}, 2, "Invalid --margin: the margin must be a number of decades, 0 or more\n", "valley", -0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunOptions o;
    o.channels = c.channels;
    o.thresholds = c.thresholds;
    o.guess = c.guess;
    o.margin = c.margin;
    EXPECT_EQ(Run(o, true), c.status);
    EXPECT_EQ(err.str(), c.message);
    EXPECT_EQ(out.str(), "");
    // No case may create the default output folder, whichever check fails.
    EXPECT_FALSE(fs::exists(dir.File("pool")));
  }
  RunOptions o;
  // inputs is set directly rather than through Run, so the input is a file that does not exist.
  // Only the name's presence in the message is checked.
  o.inputs = {dir.File("missing.fcs")};
  out.str("");
  err.str("");
  EXPECT_EQ(RunRun(o, out, err), 1);
  EXPECT_NE(err.str().find("missing.fcs"), std::string::npos) << err.str();
}

TEST_F(RunCommand, AnotherInputsFolderNeedsForce) {
  RunOptions o;
  o.outDir = dir.File("shared");
  ASSERT_EQ(Run(o, false), 0) << err.str();
  const RunRecord first = ReadRunRecord(dir.File("shared"));
  // The same input may rewrite its own folder without --force.
  ASSERT_EQ(Run(o, false), 0) << "the same input again: " << err.str();

  const std::string firstInput = input;
  NextInput("other.fcs", 3000, 9);
  // A different input, same folder: refused with status 1, and the record still holds the first
  // input's digest.
  EXPECT_EQ(Run(o, false), 1);
  EXPECT_EQ(err.str(), "The folder \"" + dir.File("shared") + "\" holds the outputs of another input, \"" +
                           firstInput + "\". Add --force to replace them, or choose another folder with --out.\n");
  EXPECT_EQ(ReadRunRecord(dir.File("shared")).input.sha256, first.input.sha256);
  o.dryRun = true;
  // A dry run never reaches the folder check, so it succeeds without --force.
  EXPECT_EQ(Run(o, false), 0) << "a dry run writes nothing and asks nothing";
  o.dryRun = false;
  o.force = true;
  // With --force the folder is replaced. The record then names the new input and its 3000 events,
  // and verify passes on the new outputs.
  ASSERT_EQ(Run(o, false), 0) << err.str();
  const RunRecord second = ReadRunRecord(dir.File("shared"));
  EXPECT_EQ(second.input.path, input);
  EXPECT_EQ(second.input.eventsRead, 3000);
  EXPECT_EQ(RunVerify(dir.File("shared"), false, out, err), 0);
}

TEST_F(RunCommand, SettingsOfOneRunServeTheNext) {
  // Bit 2 takes a parameter that is no barcode channel; two thresholds
  // that need every digit.
  RunOptions o;
  o.thresholds = {"1=0.1", "4=2.0000000000000004"};
  // Bit 2 is sent to Time. The record must keep that name so the next plate can use it.
  o.channels = {"2=Time"};
  ASSERT_EQ(Run(o, false), 0) << err.str();
  const RunRecord a = ReadRunRecord(dir.File("pool"));
  EXPECT_EQ(a.bits[1].parameter, "Time");

  // The next plate, another file with the same names, takes them.
  const std::string record = dir.File("pool/debarcode-run.json");
  NextInput("next.fcs", 4000, 21);
  RunOptions next;
  // settings names the record file. No other option is given, so every bit comes from it.
  next.settings = record;
  ASSERT_EQ(Run(next, false), 0) << err.str();
  const RunRecord b = ReadRunRecord(dir.File("next"));
  // The same cuts in measured units, on another file's own log scale.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(b.bits[i].parameter, a.bits[i].parameter);
    // Equal within a relative 1e-9 in measured units, while the stored threshold on the file's own
    // scale differs, as the check that follows shows.
    EXPECT_NEAR(b.bits[i].measuredThreshold, a.bits[i].measuredThreshold, 1e-9 * std::abs(a.bits[i].measuredThreshold))
        << "bit " << i + 1;
  }
  EXPECT_NE(b.bits[0].threshold, 0.1) << "another file, another scale";
  EXPECT_EQ(b.input.eventsRead, 4000);
  // With nothing given on the command line, err starts by listing the guess, margin and
  // compensation taken from the record.
  EXPECT_EQ(err.str().rfind("Applied from " + record + ": guess upper-tail, margin 0, compensation off\n", 0), 0u)
      << err.str();

  // The folder names the record as well; options given beside it win.
  next.settings = dir.File("pool");
  next.thresholds = {"3=1.5"};
  ASSERT_EQ(Run(next, false), 0) << err.str();
  EXPECT_EQ(ReadRunRecord(dir.File("next")).bits[2].threshold, 1.5);
  EXPECT_EQ(ReadRunRecord(dir.File("next")).bits[0].threshold, b.bits[0].threshold);

  // A parameter the file lacks, and a file that is no record.
  {
    std::ifstream f(record);
    std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto at = t.find("\"Time\"");
    ASSERT_NE(at, std::string::npos);
    // Replaces the first "Time" with its quotes, 6 characters, so the record names a parameter the
    // input lacks.
    t.replace(at, 6, "\"Tyme\"");
    std::ofstream(dir.File("edited.json")) << t;
  }
  next.settings = dir.File("edited.json");
  // Cleared so the edited record alone decides the bits.
  next.thresholds.clear();
  EXPECT_EQ(Run(next, false), 1);
  EXPECT_EQ(err.str(), "The file has no parameter named 'Tyme' (bit 2 in " + dir.File("edited.json") + ")\n");
  // The FCS input itself given as settings: it parses as no JSON, and the status is 1.
  next.settings = input;
  EXPECT_EQ(Run(next, false), 1);
  EXPECT_EQ(err.str(), input + ": Not a run record: the text is no JSON\n");
}

// The guess, margin and compensation travel with the record; options given
// on the command line win.
TEST_F(RunCommand, SettingsCarryGuessMarginAndCompensation) {
  RunOptions o;
  o.guess = "valley";
  o.margin = 0.05;
  // All three are stored in the record of pool and applied to the next plate through --settings.
  o.compensate = true;
  ASSERT_EQ(Run(o, false), 0) << err.str();
  NextInput("next.fcs", 3000, 8);
  RunOptions next;
  next.settings = dir.File("pool");
  ASSERT_EQ(Run(next, false), 0) << err.str();
  RunRecord b = ReadRunRecord(dir.File("next"));
  EXPECT_EQ(b.guess, "valley");
  EXPECT_EQ(b.margin, 0.05);
  EXPECT_TRUE(b.compensate);
  next.margin = 0;
  // The ...Given flags mark these values as given on the command line. With them set, upper-tail
  // and 0 replace the record's valley and 0.05.
  next.marginGiven = true;
  next.guess = "upper-tail";
  next.guessGiven = true;
  ASSERT_EQ(Run(next, false), 0) << err.str();
  b = ReadRunRecord(dir.File("next"));
  EXPECT_EQ(b.guess, "upper-tail");
  EXPECT_EQ(b.margin, 0);
}

TEST_F(RunCommand, VerifySaysWhatDiffers) {
  RunOptions o;
  ASSERT_EQ(Run(o, false), 0) << err.str();
  const RunRecord r = ReadRunRecord(dir.File("pool"));
  out.str("");
  // A fresh run verifies: the output count comes from the record, the events sum to 5000, and each
  // output matches a fresh split.
  ASSERT_EQ(RunVerify(dir.File("pool"), false, out, err), 0);
  EXPECT_EQ(out.str(), "OK: " + std::to_string(r.outputs.size()) +
                           " outputs holding 5000 events, as the record says; each holds exactly the events the "
                           "input's split gives it\n");

  // A threshold edited in the record: the counts and digests still agree
  // with each other, only the new split shows it.
  const std::string recordName = dir.File("pool/debarcode-run.json");
  std::ifstream in(recordName, std::ios::binary);
  const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  {
    RunRecord edited = r;
    // Bit 4's threshold moves by 0.25. Counts and digests in the record are left as they were.
    edited.bits[3].threshold += 0.25;
    std::ofstream(recordName, std::ios::trunc) << RunRecordJson(edited);
  }
  out.str("");
  // With the second argument true, the edited record still verifies; with false, the split is
  // redone from the input and the changed threshold shows up.
  EXPECT_EQ(RunVerify(dir.File("pool"), true, out, err), 0) << out.str();
  out.str("");
  EXPECT_EQ(RunVerify(dir.File("pool"), false, out, err), 1);
  EXPECT_NE(out.str().find(": does not hold exactly the events the input's split gives it\n"), std::string::npos)
      << out.str();
  // The original bytes are restored before the next case, so only the removed file differs.
  std::ofstream(recordName, std::ios::trunc) << original;

  const std::string well = r.outputs.back().name;
  fs::remove(dir.File("pool/" + well));
  out.str("");
  EXPECT_EQ(RunVerify(dir.File("pool"), false, out, err), 1);
  // Removing the last output gives two differences: the missing file, and a total that falls short
  // of 5000 by that file's events.
  EXPECT_EQ(out.str(), well + ": missing\nthe outputs hold " + std::to_string(5000 - r.outputs.back().events) +
                           " events, the input 5000\n2 differences\n");

  // Nothing to check: no record, or one that cannot be read.
  for (const std::string& record : {std::string(), std::string("{")}) {
    if (record.empty())
      fs::remove(recordName);
    else
      std::ofstream(recordName, std::ios::trunc) << record;
    out.str("");
    err.str("");
    EXPECT_EQ(RunVerify(dir.File("pool"), false, out, err), 2);
    EXPECT_NE(err.str().find(record.empty() ? "no run record in " + dir.File("pool") : "Not a run record"),
              std::string::npos)
        << err.str();
  }
}

TEST_F(RunCommand, SynthRejectsBadOptions) {
  SyntheticPlateOptions o;
  o.params = 3;
  std::ostringstream sout, serr;
  // 3 parameters is below the allowed 9, so synth fails with status 1 and a range message.
  EXPECT_EQ(RunSynth(dir.File("x.fcs"), o, sout, serr), 1);
  EXPECT_EQ(serr.str(), "The number of parameters must be 9 .. 1000\n");
}

// debarcode demo: the path alone on standard output, the plate ready for
// debarcode run.
TEST_F(RunCommand, DemoWritesThePlateAndPrintsItsPath) {
  std::ostringstream dout, derr;
  ASSERT_EQ(RunDemo(dir.File("demo"), dout, derr), 0) << derr.str();
  const std::string path = dir.File("demo") + "/demo-plate.fcs";
  EXPECT_EQ(dout.str(), path + "\n");
  EXPECT_EQ(derr.str(), "");
  input = path;
  RunOptions o;
  o.dryRun = true;
  ASSERT_EQ(Run(o, true), 0) << err.str();
  const auto j = nlohmann::json::parse(out.str());
  // The demo plate has 200000 events, and even a dry run must send some to each of the 96 wells.
  EXPECT_EQ(j["events"], 200000);
  int empty = 0;
  for (const auto& [well, n] : j["wells"].items()) empty += n.get<int>() == 0;
  EXPECT_EQ(empty, 0) << "every well gets events";

  // A plain file named in-the-way blocks creating a folder beneath it. The demo then fails with
  // status 1 and prints no path.
  dir.Write("in-the-way", "x");
  dout.str("");
  EXPECT_EQ(RunDemo(dir.File("in-the-way") + "/demo", dout, derr), 1);
  EXPECT_EQ(dout.str(), "");
  EXPECT_EQ(derr.str().rfind("Cannot create folder \"" + dir.File("in-the-way") + "/demo\".", 0), 0u) << derr.str();
}

// The command lines as typed, through the registered subcommands.
int Parse(std::vector<std::string> args) {
  // Builds the same subcommands the program registers. require_subcommand(1) asks for exactly one
  // subcommand per command line.
  CLI::App app;
  app.require_subcommand(1);
  Invocation inv;
  // -1 stays only if no subcommand callback sets a status.
  inv.status = -1;
  RegisterRun(app, inv);
  RegisterSynth(app, inv);
  // CLI11's vector overload of parse reads its arguments from the back, so they are reversed to
  // keep the order as typed. Parse errors are thrown, not turned into a status.
  std::reverse(args.begin(), args.end());
  app.parse(args);
  return inv.status;
}

std::string Slurp(const std::string& path) {
  // Whole file as bytes; a file that cannot be opened gives an empty string.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(CommandLine, SynthSeparationAndRunOptions) {
  test::TempDir dir;
  // Without --separation the file of the seed as ever (the options'
  // default); with it, another. Same file names: $FIL holds the name.
  SyntheticPlateOptions o;
  o.events = 2000;
  o.params = 9;
  o.seed = 4;
  std::ostringstream sout, serr;
  // Three folders let all three files share the name p.fcs, since $FIL holds the file name.
  for (const char* sub : {"lib", "a", "b"}) fs::create_directory(dir.File(sub));
  ASSERT_EQ(RunSynth(dir.File("lib/p.fcs"), o, sout, serr), 0);
  // Synth's messages go to standard error; they are captured here and discarded.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse({"synth", dir.File("a/p.fcs"), "--events", "2000", "--params", "9", "--seed", "4"}), 0);
  EXPECT_EQ(Parse({"synth", dir.File("b/p.fcs"), "--events", "2000", "--params", "9", "--seed", "4",
                   "--separation", "0.8"}),
            0);
  testing::internal::GetCapturedStderr();
  // Equal bytes show the command line's defaults produce the same plate as the options struct with
  // the same seed.
  EXPECT_TRUE(Slurp(dir.File("a/p.fcs")) == Slurp(dir.File("lib/p.fcs")));
  EXPECT_FALSE(Slurp(dir.File("b/p.fcs")) == Slurp(dir.File("lib/p.fcs")));
  // --separation changes the values but not the layout of the file, so the size is unchanged.
  EXPECT_EQ(Slurp(dir.File("b/p.fcs")).size(), Slurp(dir.File("lib/p.fcs")).size());

  // The run subcommand prints its JSON on standard output, which is captured here and parsed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Parse({"run", dir.File("b/p.fcs"), "--guess", "valley", "--margin", "0.05", "--dry-run", "--json"}), 0);
  const auto j = nlohmann::json::parse(testing::internal::GetCapturedStdout());
  EXPECT_EQ(j["guess"], "valley");
  EXPECT_EQ(j["margin"], 0.05);
  // An unknown --guess is rejected by CLI11 validation during parse, before any run.
  EXPECT_THROW(Parse({"run", dir.File("b/p.fcs"), "--guess", "fit"}), CLI::ValidationError);
}

// The quality of every bit, the estimated precision and the warnings: the
// upper-tail guess reads a share of every "on" population as off and says
// so, bit by bit; --strict then writes nothing and exits 3. The valley
// sorts a well-separated plate without a warning.
TEST_F(RunCommand, QualityWarningsAndStrict) {
  RunOptions o;
  o.strict = true;
  // --strict refuses the run: nothing is written, yet the JSON still reports it, with exported
  // false and the warnings.
  EXPECT_EQ(Run(o, true), kExitQuality);
  EXPECT_FALSE(fs::exists(dir.File("pool"))) << "--strict writes nothing";
  EXPECT_EQ(err.str(), "Nothing was written: --strict refuses a run with quality warnings\n");
  ASSERT_FALSE(warnings.empty());
  for (const std::string& w : warnings) EXPECT_EQ(w.rfind("Bit ", 0), 0u) << w;
  // Warnings are ordered by bit, so the first concerns bit 1, whose parameter is BC7.
  EXPECT_NE(warnings[0].find("(BC7"), std::string::npos) << warnings[0];
  auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["exported"], false);
  EXPECT_EQ(j["warnings"].size(), warnings.size());
  EXPECT_EQ(j["warnings"][0].get<std::string>(), warnings[0]);
  // Upper-tail sees two well-separated populations on every bit but reads more than 1 % of "on"
  // events as off. That share is what lowers the estimated precision below 99.
  for (const auto& b : j["bits"]) {
    EXPECT_EQ(b["quality"]["two_populations"], true);
    EXPECT_GT(b["quality"]["separation"].get<double>(), 5.0);
    EXPECT_GT(b["quality"]["on_read_off_percent"].get<double>(), 1.0);
  }
  ASSERT_TRUE(j["estimated_precision"].is_number());
  EXPECT_LT(j["estimated_precision"].get<double>(), 99.0);

  input = dir.File("wide.fcs");
  SyntheticPlateOptions wide;
  wide.events = 5000;
  wide.params = 10;
  // A wider separation, and the valley guess, give a plate with no warnings and a precision above
  // 99.
  wide.separation = 2.0;
  std::ostringstream sout, serr;
  ASSERT_EQ(RunSynth(input, wide, sout, serr), 0) << serr.str();
  o.guess = "valley";
  ASSERT_EQ(Run(o, true), 0) << err.str();
  EXPECT_EQ(warnings, std::vector<std::string>{});
  j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["exported"], true);
  EXPECT_GT(j["estimated_precision"].get<double>(), 99.0);
  EXPECT_EQ(j["compensate"], false);
  const RunRecord record = ReadRunRecord(dir.File("wide"));
  // The record stores the precision as a fraction and the JSON as a percent; they must match
  // exactly after scaling.
  EXPECT_EQ(record.estimatedPrecision * 100, j["estimated_precision"].get<double>());
  EXPECT_TRUE(record.warnings.empty());
  EXPECT_TRUE(record.bits[0].quality.twoPopulations);

  // The table ends with the quality.
  o.strict = false;
  o.dryRun = true;
  // Only the success of the table run is checked here.
  ASSERT_EQ(Run(o, false), 0);
  EXPECT_NE(out.str().find("\nestimated precision: "), std::string::npos) << out.str();
}

// The synthetic plate carries a "$SPILLOVER": compensated, the run says
// so in its JSON and its record; the outputs keep the measured values.
TEST_F(RunCommand, CompensateWithTheFilesMatrix) {
  RunOptions o;
  // Compensation uses the file's own matrix. Valley is chosen so no quality warning interferes.
  o.compensate = true;
  o.guess = "valley";
  ASSERT_EQ(Run(o, true), 0) << err.str();
  const auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["compensate"], true);
  EXPECT_TRUE(ReadRunRecord(dir.File("pool")).compensate);
}

}  // namespace
}  // namespace dbc::cli

namespace dbc::cli {
namespace {

// A plate whose samples fill rows A..D only. Without a layout, bit 6 (rows
// E..H) has one population: a warning, and events sent to rows E..H. With
// --wells A01-D12 the bit is fixed off, the events of empty wells' codes
// are counted apart, and every file, the table, the JSON and the record
// say so; --settings carries the layout to the next plate, and --wells or
// --layout given beside it win.
class PartialPlateRun : public RunCommand {
 protected:
  // Replaces RunCommand's SetUp entirely, so pool.fcs is never made. The input is half.fcs with
  // 12000 events from PartialPlateBytes.
  void SetUp() override {
    const test::PartialPlate plate = test::PartialPlateBytes(12000, 0, 3, 3);
    input = dir.File("half.fcs");
    std::ofstream(input, std::ios::binary) << plate.bytes;
  }
};

TEST_F(PartialPlateRun, WellsFixTheBitAndCountTheEmptyWells) {
  RunOptions o;
  o.guess = "valley";
  ASSERT_EQ(Run(o, true), 0) << err.str();
  auto j = nlohmann::json::parse(out.str());
  std::int64_t lower = 0;
  for (const auto& [well, n] : j["wells"].items())
    if (well[0] >= 'E') lower += n.get<std::int64_t>();
  EXPECT_GT(lower, 600) << "without a layout, rows E..H receive events";
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "Bit 6 (BC2): one population only; its threshold splits it at random");
  EXPECT_TRUE(j["layout"].is_null());

  // With --wells, bit 6 is fixed off, no event lands above it, and no warning remains.
  o.wells = "A01-D12";
  ASSERT_EQ(Run(o, true), 0) << err.str();
  j = nlohmann::json::parse(out.str());
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(j["bits"][5]["fixed"], "off");
  EXPECT_TRUE(j["bits"][0]["fixed"].is_null());
  EXPECT_EQ(j["bits"][5]["events_above"], 0);
  EXPECT_EQ(j["layout"]["wells"], "A01-D12");
  EXPECT_EQ(j["layout"]["used"], 48);
  const std::int64_t unused = j["unused_wells"].get<std::int64_t>();
  // With a layout, events fall into four categories that together account for all 12000: wells,
  // trash, ambiguous, and the codes of empty wells.
  EXPECT_EQ(
      j["in_wells"].get<std::int64_t>() + j["trash"].get<std::int64_t>() + j["ambiguous"].get<std::int64_t>() + unused,
      12000);
  lower = 0;
  for (const auto& [well, n] : j["wells"].items())
    if (well[0] >= 'E') lower += n.get<std::int64_t>();
  EXPECT_EQ(lower, 0);
  const RunRecord r = ReadRunRecord(dir.File("half"));
  ASSERT_TRUE(r.layout.has_value());
  EXPECT_EQ(WellListText(*r.layout), "A01-D12");
  EXPECT_EQ(r.bits[5].fixed, FixedBit::Off);
  EXPECT_EQ(r.unusedWells, unused);
  // unused-wells.fcs is written exactly when some events carry the code of an empty well.
  EXPECT_EQ(fs::exists(dir.File("half/trash/unused-wells.fcs")), unused > 0);

  // The table: unused wells as "-", the count and the fixed bit.
  ASSERT_EQ(Run(o, false), 0) << err.str();
  // Row E of the table shows "-" for each well the layout leaves empty.
  EXPECT_NE(out.str().find("E         -       -"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("layout: 48 wells used (A01-D12)\nunused wells (codes of wells the layout leaves empty): " +
                           std::to_string(unused) + " ("),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("  bit 6 BC2          always off (layout)\n"), std::string::npos) << out.str();

  // Usage errors: both options, a bad list, a sheet that cannot be read.
  o.layout = dir.File("layout.csv");
  EXPECT_EQ(Run(o, false), 2);
  EXPECT_EQ(err.str(), "Give --wells or --layout, not both\n");
  o.layout.reset();
  // Column 13 does not exist, so D13 is no well.
  o.wells = "A01-D13";
  EXPECT_EQ(Run(o, false), 2);
  EXPECT_EQ(err.str().rfind("Invalid --wells: The well list holds 'A01-D13', and 'D13' is no well", 0), 0u)
      << err.str();
  o.wells.reset();
  std::ofstream(dir.File("layout.csv")) << "well,sample\nA01,x\nA1,y\n";
  o.layout = dir.File("layout.csv");
  EXPECT_EQ(Run(o, false), 1);
  EXPECT_EQ(err.str(), dir.File("layout.csv") + ", line 3: well A01 is listed again (first on line 2)\n");
}

TEST_F(PartialPlateRun, SampleSheetAndSettingsCarryTheLayout) {
  // CRLF line ends and a quoted sample with a comma are read. B01-x is no well, so the sheet is
  // rejected with status 1.
  std::ofstream(dir.File("layout.csv")) << "well,sample\r\nA01,Donor 1\r\nA02,\"Donor 2, day 3\"\r\nB01-x,\r\n";
  RunOptions o;
  o.layout = dir.File("layout.csv");
  EXPECT_EQ(Run(o, false), 1) << "B01-x is no well";
  std::ofstream(dir.File("layout.csv")) << "well,sample\r\n"
                                        <<
      [] {
        std::string rows;
        // Rows A to D with unpadded columns, 48 wells in all, each sample named S, row letter,
        // column, like SC7.
        for (char r = 'A'; r <= 'D'; ++r)
          for (int c = 1; c <= 12; ++c)
            rows += std::string(1, r) + std::to_string(c) + ",S" + r + std::to_string(c) + "\r\n";
        return rows;
      }();
  ASSERT_EQ(Run(o, false), 0) << err.str();
  {
    TFCStream s(dir.File("half/Well_C07.fcs"), false, true);
    // Each well's output carries its sample name in $SMNO.
    EXPECT_EQ(s.dataset[0]->Text->GetValue("$SMNO"), "SC7");
  }
  const RunRecord first = ReadRunRecord(dir.File("half"));
  ASSERT_TRUE(first.layout.has_value());
  // Samples are indexed by row * 12 + column - 1: C07 is 2 * 12 + 6 = 30.
  EXPECT_EQ(first.layout->sample[2 * 12 + 6], "SC7");

  // The next plate takes the layout from the record.
  input = dir.File("next.fcs");
  std::ofstream(input, std::ios::binary) << test::PartialPlateBytes(3000, 0, 3, 4).bytes;
  RunOptions next;
  next.settings = dir.File("half");
  ASSERT_EQ(Run(next, false), 0) << err.str();
  // The line that lists the settings applied ends with the layout taken from the record.
  EXPECT_NE(err.str().find(", layout A01-D12\n"), std::string::npos) << err.str();
  RunRecord b = ReadRunRecord(dir.File("next"));
  ASSERT_TRUE(b.layout.has_value());
  EXPECT_EQ(*b.layout, *first.layout);
  // --wells beside it wins.
  next.wells = "A01-H12";
  ASSERT_EQ(Run(next, false), 0) << err.str();
  b = ReadRunRecord(dir.File("next"));
  ASSERT_TRUE(b.layout.has_value());
  EXPECT_EQ(UsedWellCount(*b.layout), 96);
  EXPECT_NE(err.str().find(", layout A01-H12\n"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace dbc::cli
