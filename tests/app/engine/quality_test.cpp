// Per-bit quality on plates whose truth is known: the estimated precision
// against the measured one, and the warnings for channels that cannot
// tell wells apart.
#include "app/engine/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/engine/debarcoder.h"
#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "support/fcs_builder.h"

namespace dbc {
namespace {

using testing_support::TempDir;

TEST(Quality, EstimatedPrecisionFollowsTheTruePrecision) {
  TempDir dir;
  SyntheticPlateOptions o;
  o.events = 40000;
  o.params = 9;
  o.seed = 12;
  const SyntheticPlateSummary s = WriteSyntheticPlate(dir / "plate.fcs", o);
  Debarcoder engine;
  engine.Open(dir / "plate.fcs");
  engine.ProposeBits();
  const TSingleVector& truth = engine.DataSet()->data[static_cast<std::size_t>(s.trueCodeIndex)];
  for (const ThresholdGuess guess : {ThresholdGuess::UpperTail, ThresholdGuess::Valley}) {
    engine.SetGuess(guess);
    engine.Load();
    const double measured = MeasureAccuracy(engine.Codes(), engine.AmbiguousBits(), truth).precision;
    const double estimated = 100 * engine.EstimatedPrecision();
    ASSERT_TRUE(std::isfinite(estimated));
    EXPECT_NEAR(estimated, measured, 1.0) << GuessName(guess);
    // The shares follow the threshold: a threshold moved down reads more
    // of the lower population as on, less of the upper as off.
    const BitQuality at = engine.Quality(3);
    engine.SetThreshold(3, engine.Threshold(3) - 0.3);
    const BitQuality lower = engine.Quality(3);
    EXPECT_GT(lower.offAbove, at.offAbove);
    EXPECT_LT(lower.onBelow, at.onBelow);
    EXPECT_EQ(lower.separation, at.separation);
    // The measured threshold maps back onto the log scale.
    for (int bit = 1; bit <= 7; ++bit)
      EXPECT_NEAR(engine.ThresholdAtMeasured(bit, engine.MeasuredThreshold(bit)), engine.Threshold(bit), 1e-9);
  }
  // The upper-tail guess reads more than 1 % of each upper population as
  // off: a warning per bit, naming it.
  engine.SetGuess(ThresholdGuess::UpperTail);
  engine.Load();
  const std::vector<std::string> w = engine.Warnings();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0].rfind("Bit ", 0), 0u);
  EXPECT_NE(w[0].find("the threshold lies inside a population"), std::string::npos) << w[0];
}

// A dead channel (all zero), one with one population and a plate with
// most events outside the wells.
TEST(Quality, ChannelsThatCannotTellWellsApart) {
  const int events = 4000;
  test::FcsBuilder b;
  b.Key("$BYTEORD", "1,2,3,4").Key("$DATATYPE", "F").Key("$MODE", "L").Key("$PAR", "7");
  b.Key("$TOT", std::to_string(events));
  for (int p = 1; p <= 7; ++p)
    b.Key("$P" + std::to_string(p) + "N", "BC" + std::to_string(8 - p)).Key("$P" + std::to_string(p) + "B", "32");
  std::mt19937 rng(5);
  std::lognormal_distribution<float> off(4.0f, 0.4f), on(8.0f, 0.4f);
  for (int e = 0; e < events; ++e)
    for (int p = 1; p <= 7; ++p) {
      float v = rng() % 2 ? on(rng) : off(rng);
      if (p == 2) v = 0;         // bit 2: dead
      if (p == 4) v = off(rng);  // bit 4: one population
      b.data += test::F32(v);
    }
  Debarcoder engine;
  engine.OpenBytes(b.Build(), "dead.fcs");
  engine.ProposeBits();
  engine.SetGuess(ThresholdGuess::Valley);
  engine.Load();
  EXPECT_TRUE(engine.Quality(2).constant);
  EXPECT_FALSE(engine.Quality(4).twoPopulations);
  EXPECT_TRUE(engine.Quality(1).twoPopulations);
  EXPECT_TRUE(std::isnan(engine.EstimatedPrecision()));
  const std::vector<std::string> w = engine.Warnings();
  const auto has = [&w](const std::string& text) { return std::find(w.begin(), w.end(), text) != w.end(); };
  EXPECT_TRUE(has("Bit 2 (BC6): the channel is constant; it cannot tell wells apart")) << ::testing::PrintToString(w);
  EXPECT_TRUE(has("Bit 4 (BC4): one population only; its threshold splits it at random"))
      << ::testing::PrintToString(w);
  for (const std::string& text : w) EXPECT_EQ(text.find("Bit 1 "), std::string::npos) << text;
}

TEST(Quality, WarningsInWords) {
  std::array<BitQuality, 7> bits{};
  for (BitQuality& q : bits) {
    q.twoPopulations = true;
    q.separation = 8;
    q.modes = 2;
  }
  bits[2].modes = 3;
  bits[5].onBelow = 0.025;
  const std::array<std::string, 7> names = {"A", "B", "C", "D", "E", "F", "G"};
  EXPECT_EQ(QualityWarnings(bits, names, true, false, 0.4),
            (std::vector<std::string>{
                "Bit 3 (C): more than two populations; try Compensate (the file has a spillover matrix)",
                "Bit 6 (F): the threshold lies inside a population: 0.0 % of the lower population is read as on, "
                "2.5 % of the upper as off",
                "Fewer than half of the events are in wells (40.0 %)"}));
  EXPECT_EQ(QualityWarnings(bits, names, true, true, 0.9)[0], "Bit 3 (C): more than two populations");
  // No error: every event in its well.
  bits[2].modes = 2;
  bits[5].onBelow = 0;
  std::array<std::int64_t, 128> perCode{};
  perCode[4] = 100;
  EXPECT_EQ(EstimatedPrecision(bits, perCode), 1.0);
  // Bit 1 reads 10 % of its lower population as on: A01 (code 4) goes to
  // A02 (code 5) for 10 % of its events.
  bits[0].offAbove = bits[0].offReadOn = 0.1;
  bits[0].offReadOff = 0.9;
  EXPECT_NEAR(EstimatedPrecision(bits, perCode), 0.9, 1e-12);
}

}  // namespace
}  // namespace dbc
