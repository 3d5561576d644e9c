// Per-bit quality on plates whose truth is known: the estimated precision
// against the measured one, and the warnings for channels that cannot
// tell wells apart.
#include "app/engine/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "app/engine/debarcoder.h"
#include "app/engine/open_synthetic_plate.h"
#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "stats/histogram.h"
#include "stats/log_scale.h"
#include "support/fcs_builder.h"

namespace dbc {
namespace {

using testing_support::OpenSyntheticPlate;
using testing_support::TempDir;

TEST(Quality, EstimatedPrecisionFollowsTheTruePrecision) {
  TempDir dir;
  SyntheticPlateOptions o;
  o.events = 40000;
  o.params = 9;
  o.seed = 12;
  Debarcoder engine;
  const TSingleVector& truth = OpenSyntheticPlate(engine, dir / "plate.fcs", o);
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

// Plates where the populations come close (a decade apart: one event in
// ten has a bit on the wrong side), and the scenarios whose estimate must
// hold: with either guess and with a margin, the estimate within a point of
// the measured precision, and each bit's wrong-side shares near those the
// intended codes give.
TEST(Quality, EstimateHoldsOnClosePopulationsAndScenarios) {
  struct Case {
    const char* name;
    SyntheticScenario scenario;
    std::optional<double> separation;
  };
  const Case cases[] = {
      {"a decade apart", SyntheticScenario::Clean, 1.0},
      {"1.2 decades apart", SyntheticScenario::Clean, 1.2},
      {"uneven wells", SyntheticScenario::UnevenWells, std::nullopt},
      {"stain variation", SyntheticScenario::StainVariation, std::nullopt},
      {"weak dye", SyntheticScenario::WeakDye, std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SyntheticPlateOptions o;
    o.events = 40000;
    o.params = 9;
    o.seed = 21;
    o.separation = c.separation;
    o.scenario = c.scenario;
    Debarcoder engine;
    const TSingleVector& truth = OpenSyntheticPlate(engine, dir / "plate.fcs", o);
    for (const ThresholdGuess guess : {ThresholdGuess::UpperTail, ThresholdGuess::Valley}) {
      engine.SetGuess(guess);
      engine.Load();
      for (const double margin : {0.0, 0.1}) {
        engine.SetMargin(margin);
        const double measured = MeasureAccuracy(engine.Codes(), engine.AmbiguousBits(), truth).precision;
        EXPECT_NEAR(100 * engine.EstimatedPrecision(), measured, 1.0)
            << c.name << ", " << GuessName(guess) << ", margin " << margin;
      }
      engine.SetMargin(0);
      // The shares of the events meant for wells and of the noise (whose
      // values are drawn as a well's).
      for (int bit = 1; bit <= 7; ++bit) {
        const TSingleVector& column = engine.TransformedColumn(bit);
        const double t = engine.Threshold(bit);
        double off = 0, offAbove = 0, on = 0, onBelow = 0;
        for (std::size_t e = 0; e < column.size(); ++e) {
          const int code = static_cast<int>(truth[e]);
          if ((code >> (bit - 1)) & 1) {
            ++on;
            onBelow += column[e] < t;
          } else {
            ++off;
            offAbove += column[e] >= t;
          }
        }
        const BitQuality q = engine.Quality(bit);
        EXPECT_NEAR(q.offAbove, offAbove / off, 0.2 * offAbove / off + 0.002) << c.name << ", bit " << bit;
        EXPECT_NEAR(q.onBelow, onBelow / on, 0.2 * onBelow / on + 0.002) << c.name << ", bit " << bit;
      }
    }
  }
}

// A column of positive values is fitted on log10 of its measured values,
// where its log-normal populations are normal (the off population's median
// 9 and spread 0.6 / ln 10 come back); a column with zeros or negative
// values on the log scale itself.
TEST(Quality, FitOnMeasuredValuesWhenAllArePositive) {
  std::mt19937 rng(8);
  std::lognormal_distribution<float> off(std::log(9.0f), 0.6f), on(std::log(300.0f), 0.45f);
  TSingleVector positive;
  for (int e = 0; e < 20000; ++e) positive.push_back(e % 2 ? on(rng) : off(rng));
  TSingleVector withZeros = positive, withNegatives = positive;
  for (std::size_t e = 0; e < positive.size(); e += 20) {
    withZeros[e] = 0;
    withNegatives[e] = -3;
  }
  struct Case {
    const char* name;
    TSingleVector column;
    bool measured;
  };
  for (Case& c : std::vector<Case>{
           {"positive", positive, true}, {"zeros", withZeros, false}, {"negatives", withNegatives, false}}) {
    TColumnScratch scratch;
    TScale scale;
    float low = 0, high = 0;
    CropAndLogColumn(c.column, true, 4.0, true, scale, low, high, scratch);
    const Thistogram h = Thistogram::Create(c.column, Debarcoder::kHistogramPoints, -1, scratch);
    const BitShape shape = ShapeOf(h, LogScaleValue(50, scale), scale);
    ASSERT_TRUE(shape.fit.ok) << c.name;
    EXPECT_EQ(shape.measured.has_value(), c.measured) << c.name;
    if (c.measured) {
      EXPECT_NEAR(shape.fit.low.mean, std::log10(9.0), 0.02);
      EXPECT_NEAR(shape.fit.low.sd, 0.6 / std::log(10.0), 0.015);
      EXPECT_NEAR(shape.fit.high.mean, std::log10(300.0), 0.02);
      // The shares at a threshold of 50: the normal tails in log10 units.
      const BitQuality q = QualityAt(shape, LogScaleValue(50, scale));
      EXPECT_NEAR(q.offAbove,
                  0.5 * std::erfc((std::log10(50.0) - std::log10(9.0)) / (0.6 / std::log(10.0)) / std::sqrt(2.0)),
                  0.003);
    }
  }
  // Without a scale (a column not on the log scale) the histogram's own axis.
  TColumnScratch scratch;
  const Thistogram h = Thistogram::Create(positive, Debarcoder::kHistogramPoints, -1, scratch);
  EXPECT_FALSE(ShapeOf(h, 50).measured.has_value());
}

// The codes as classified carry the errors: the estimate recovers the true
// events per code first. A01 (code 4) and the trash code 0, 1000 events
// each; bit 1 reads 10 % of its lower population as on, bit 3 5 %. Read:
// A01 900 right, 100 in A02 (code 5); code 0 855 stay, 95 to code 1 (no
// well), 45 to A01, 5 to A02: 900 of the 1050 placed are right.
TEST(Quality, EstimateFromTheTrueCodes) {
  std::array<BitQuality, 7> bits{};
  for (BitQuality& q : bits) {
    q.twoPopulations = true;
    q.separation = 8;
  }
  const auto offAbove = [&bits](int bit, double share) {
    BitQuality& q = bits[static_cast<std::size_t>(bit - 1)];
    q.offAbove = q.offReadOn = share;
    q.offReadOff = 1 - share;
  };
  offAbove(1, 0.1);
  offAbove(3, 0.05);
  std::array<std::int64_t, 128> read{};
  read[4] = 945;
  read[5] = 105;
  read[0] = 855;
  read[1] = 95;
  EXPECT_NEAR(EstimatedPrecision(bits, read), 900.0 / 1050.0, 1e-12);
  // A margin sets aside the events within it: here half of those read on
  // by bit 1 and as many of its lower population below the threshold.
  bits[0].offReadOn = 0.05;
  bits[0].offReadOff = 0.85;
  // Placed: A01 1000 * 0.85 = 850 right; A02 1000 * 0.05 = 50 from A01;
  // from code 0: 1000 * 0.85 * 0.05 = 42.5 in A01, 1000 * 0.05 * 0.05 =
  // 2.5 in A02.
  EXPECT_NEAR(EstimatedPrecision(bits, read), 850.0 / 945.0, 1e-12);
  // A bit wrong as often as right is not undone (and no error).
  offAbove(1, 0.6);
  bits[0].onBelow = bits[0].onReadOff = 0.5;
  bits[0].onReadOn = 0.5;
  EXPECT_TRUE(std::isfinite(EstimatedPrecision(bits, read)));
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
