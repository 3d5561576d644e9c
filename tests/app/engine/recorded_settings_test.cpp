// A run record's settings applied to another opened file: the plan checks
// everything before anything changes, the apply places the recorded cuts
// at the same measured values on the new file's own scale.
#include "app/engine/recorded_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "support/expect_error.h"
#include "support/fcs_builder.h"

namespace dbc {
namespace {

using testing_support::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<std::string> kNames = {"Time", "BC1", "BC2", "BC3", "BC4", "BC5", "BC6", "BC7", "CD4"};

// A list-mode float plate: every parameter two populations around 15 and
// 1500, each value spread by up to `spread` of it either way (another
// spread, another range and another log scale).
std::string PlateBytes(unsigned seed, int events, float spread, const test::Keywords& extra = {}) {
  std::mt19937 rng(seed);
  test::FcsBuilder b = test::ListMode('F', std::vector<int>(kNames.size(), 32), events, "1,2,3,4", kNames,
                                      std::vector<std::int64_t>(kNames.size(), 262144));
  for (const auto& kv : extra) b.Key(kv.first, kv.second);
  for (int e = 0; e < events; ++e)
    for (std::size_t p = 0; p < kNames.size(); ++p)
      b.data += test::F32((rng() % 2 ? 1500.0f : 15.0f) *
                          (1 - spread + 2 * spread * static_cast<float>(rng() % 1000) / 1000));
  return b.Build();
}

const test::Keywords kSpillover = {{"$SPILLOVER", "2,BC1,BC2,1,0.1,0,1"}};

// The settings an engine would record (what Export writes into the run
// record's bits, guess, margin and compensation).
RunRecord RecordOf(const Debarcoder& engine) {
  RunRecord r;
  for (int bit = 1; bit <= 7; ++bit) {
    RecordedBit& b = r.bits[static_cast<std::size_t>(bit - 1)];
    b.parameter = engine.DataSet()->ParName(engine.BitParameter(bit));
    b.index = engine.BitParameter(bit);
    b.threshold = engine.Threshold(bit);
    b.measuredThreshold = engine.MeasuredThreshold(bit);
  }
  r.guess = GuessName(engine.Guess());
  r.margin = engine.Margin();
  r.compensate = engine.Options().compensate;
  return r;
}

// What a failed plan must leave alone.
struct EngineState {
  BitParams bits;
  BitThresholds thresholds;
  double margin;
  ThresholdGuess guess;
  bool compensate;
  std::int64_t inWells;
  bool operator==(const EngineState&) const = default;
};
EngineState StateOf(const Debarcoder& e) {
  return {e.BitParameters(), e.Thresholds(), e.Margin(), e.Guess(), e.Options().compensate, e.Counts().InWells()};
}

class RecordedSettings : public testing::Test {
 protected:
  // Plate A loaded, its bits on BC7..BC1 moved off the guess, margin and
  // guess set: the record of that.
  void SetUp() override {
    first.OpenBytes(PlateBytes(1, 3000, 0.3f, kSpillover), "a.fcs");
    first.ProposeBits();
    first.SetGuess(ThresholdGuess::Valley);
    first.SetMargin(0.05);
    first.Load();
    for (int bit = 1; bit <= 7; ++bit) first.SetThreshold(bit, first.Threshold(bit) + 0.01 * bit);
    record = RecordOf(first);
  }
  Debarcoder first;
  RunRecord record;
};

// Another plate of the same design, on another range: the same measured
// cuts, other thresholds on its own log scale; compensated or not as the
// record was.
TEST_F(RecordedSettings, TheSameMeasuredCutsOnAnotherPlate) {
  struct Case {
    const char* name;
    bool compensate;
    float spread;
  };
  for (const Case c :
       {Case{"measured, a wider range", false, 0.5f}, Case{"compensated, a narrower range", true, 0.05f}}) {
    SCOPED_TRACE(c.name);
    if (c.compensate) {
      first.SetLoadOptions({4.0, true, true});
      first.Load();
      for (int bit = 1; bit <= 7; ++bit) first.SetThreshold(bit, first.Threshold(bit) - 0.02 * bit);
      record = RecordOf(first);
    }
    Debarcoder next;
    next.OpenBytes(PlateBytes(2, 2000, c.spread, kSpillover), "b.fcs");
    const SettingsPlan plan = PlanSettings(next, record, "a/debarcode-run.json");
    EXPECT_FALSE(next.IsLoaded(1)) << "the plan changes nothing";
    ApplySettings(next, plan);
    EXPECT_TRUE(next.AllLoaded());
    EXPECT_EQ(next.Guess(), ThresholdGuess::Valley);
    EXPECT_EQ(next.Margin(), 0.05);
    EXPECT_EQ(next.Options().compensate, c.compensate);
    for (int bit = 1; bit <= 7; ++bit) {
      SCOPED_TRACE("bit " + std::to_string(bit));
      EXPECT_EQ(next.BitParameter(bit), first.BitParameter(bit));
      EXPECT_NEAR(next.MeasuredThreshold(bit), first.MeasuredThreshold(bit),
                  1e-9 * std::abs(first.MeasuredThreshold(bit)));
      EXPECT_GT(std::abs(next.Threshold(bit) - first.Threshold(bit)), 1e-3) << "another range, another scale";
    }
    EXPECT_EQ(next.Counts().total, 2000);
    const std::string said = AppliedSettingsText(next, plan);
    EXPECT_EQ(said.substr(0, said.find('\n')),
              std::string("Applied from a/debarcode-run.json: guess valley, margin 0.05, compensation ") +
                  (c.compensate ? "on" : "off"));
    EXPECT_NE(said.find("\n  bit 7 (BC1): threshold "), std::string::npos) << said;
    EXPECT_EQ(said.find("were measured"), std::string::npos) << "no note when the compensation is the record's";
  }
}

// The synthetic plate of two seeds: one plate's record serves the other.
TEST(RecordedSettingsOnSyntheticPlates, RecordOfOneSeedServesAnother) {
  TempDir dir;
  SyntheticPlateOptions o;
  o.events = 4000;
  o.params = 10;
  WriteSyntheticPlate((dir.path / "one.fcs").string(), o);
  o.seed = 5;
  o.events = 3000;
  WriteSyntheticPlate((dir.path / "two.fcs").string(), o);
  Debarcoder one;
  one.Open((dir.path / "one.fcs").string());
  one.ProposeBits();
  one.Load();
  one.Export((dir.path / "one").string(), false);
  Debarcoder two;
  two.Open((dir.path / "two.fcs").string());
  const std::string folder = (dir.path / "one").string();
  const SettingsPlan plan = PlanSettings(two, ReadSettingsRecord(folder), folder);
  ApplySettings(two, plan);
  for (int bit = 1; bit <= 7; ++bit)
    EXPECT_NEAR(two.MeasuredThreshold(bit), one.MeasuredThreshold(bit), 1e-9 * std::abs(one.MeasuredThreshold(bit)))
        << "bit " << bit;
  // The record file itself names the same.
  EXPECT_EQ(ReadSettingsRecord(folder + "/debarcode-run.json").bits[0].parameter,
            ReadSettingsRecord(folder).bits[0].parameter);
}

// Cuts without measured units (a record of an earlier version) and bits
// always on or off are applied as recorded; the caller's overrides win.
TEST_F(RecordedSettings, LogScaleCutsAndOverrides) {
  record.bits[0].measuredThreshold = std::numeric_limits<double>::quiet_NaN();
  record.bits[0].threshold = 1.25;
  record.bits[1].threshold = -kInf;
  record.bits[1].measuredThreshold = 0;
  record.bits[2].threshold = kInf;
  record.bits[2].measuredThreshold = kInf;
  Debarcoder next;
  next.OpenBytes(PlateBytes(3, 1000, 0.3f), "c.fcs");
  SettingsOverrides overrides;
  overrides.guess = ThresholdGuess::UpperTail;
  overrides.margin = 0.0;
  BitParams bits{};
  for (int bit = 1; bit <= 7; ++bit) bits[static_cast<std::size_t>(bit - 1)] = 8 - bit;  // BC7 .. BC1
  std::swap(bits[3], bits[4]);
  overrides.bits = bits;
  const SettingsPlan plan = PlanSettings(next, record, "r.json", overrides);
  ApplySettings(next, plan);
  EXPECT_EQ(next.Threshold(1), 1.25);
  EXPECT_EQ(next.Threshold(2), -kInf);
  EXPECT_EQ(next.Threshold(3), kInf);
  EXPECT_EQ(next.BitParameters(), bits);
  EXPECT_EQ(next.Guess(), ThresholdGuess::UpperTail);
  EXPECT_EQ(next.Margin(), 0);
  const std::string said = AppliedSettingsText(next, plan);
  EXPECT_NE(said.find("\n  bit 1 (BC7): threshold 1.25 on this file's log scale\n"), std::string::npos) << said;
}

// A record that does not fit the file is refused before anything changes,
// with a message that names what does not fit.
TEST_F(RecordedSettings, RecordsThatDoNotFitAreRefusedAndChangeNothing) {
  Debarcoder next;
  next.OpenBytes(PlateBytes(4, 1000, 0.3f, kSpillover), "d.fcs");
  next.ProposeBits();
  next.Load();
  next.SetThreshold(3, 1.5);
  const EngineState before = StateOf(next);

  struct Case {
    const char* name;
    void (*edit)(RunRecord&);
    std::string message;
  };
  const Case cases[] = {
      {"a parameter the file lacks", [](RunRecord& r) { r.bits[1].parameter = "Tyme"; },
       "The file has no parameter named 'Tyme' (bit 2 in r.json)"},
      {"two bits on one parameter", [](RunRecord& r) { r.bits[3].parameter = r.bits[2].parameter; },
       "r.json gives parameter BC5 to bits 3 and 4; a parameter carries one bit"},
      {"an unknown guess", [](RunRecord& r) { r.guess = "middle"; }, "Unknown guess 'middle' in r.json"},
      {"a negative margin", [](RunRecord& r) { r.margin = -0.1; },
       "The margin of r.json is no number of decades, 0 or more"},
      {"a margin that is no number", [](RunRecord& r) { r.margin = std::nan(""); },
       "The margin of r.json is no number of decades, 0 or more"},
      {"a threshold that is no number", [](RunRecord& r) { r.bits[4].threshold = std::nan(""); },
       "Bit 5's threshold in r.json is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord r = record;
    c.edit(r);
    EXPECT_THROW_MSG(PlanSettings(next, r, "r.json"), Exception, c.message);
    EXPECT_TRUE(StateOf(next) == before);
  }
  Debarcoder none;
  EXPECT_THROW_MSG(PlanSettings(none, record, "r.json"), Exception, "No file is open");
}

// A record made with compensation on a file without a spillover matrix:
// refused naming the file, unless compensation is turned off beside it.
TEST_F(RecordedSettings, CompensatedRecordOnAFileWithoutAMatrix) {
  first.SetLoadOptions({4.0, true, true});
  first.Load();
  record = RecordOf(first);
  ASSERT_TRUE(record.compensate);
  Debarcoder plain;
  plain.OpenBytes(PlateBytes(6, 1500, 0.3f), "plain.fcs");
  EXPECT_THROW_MSG(PlanSettings(plain, record, "a"), ENoSpilloverMatrix,
                   "The file plain.fcs has no spillover matrix to compensate with (the settings of a were made with "
                   "compensation)");
  EXPECT_FALSE(plain.IsLoaded(1));
  SettingsOverrides on;
  on.compensate = true;
  RunRecord measured = record;
  measured.compensate = false;
  EXPECT_THROW_MSG(PlanSettings(plain, measured, "a", on), ENoSpilloverMatrix,
                   "The file plain.fcs has no spillover matrix to compensate with");

  SettingsOverrides off;
  off.compensate = false;
  const SettingsPlan plan = PlanSettings(plain, record, "a", off);
  ApplySettings(plain, plan);
  EXPECT_TRUE(plain.AllLoaded());
  EXPECT_FALSE(plain.Options().compensate);
  for (int bit = 1; bit <= 7; ++bit)
    EXPECT_NEAR(plain.MeasuredThreshold(bit), first.MeasuredThreshold(bit),
                1e-9 * std::abs(first.MeasuredThreshold(bit)));
  const std::string said = AppliedSettingsText(plain, plan);
  EXPECT_NE(said.find(", compensation off\n"), std::string::npos) << said;
  EXPECT_NE(said.find("\nThe recorded thresholds were measured with compensation; they are placed on measured "
                      "values here."),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace dbc
