// What Load makes of a parameter (instrument scales, compensation) and the
// one classification rule every fast path shares, with its edges: values
// exactly on a threshold and on threshold +- margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "app/engine/classification.h"
#include "app/engine/debarcoder.h"
#include "app/engine/plain_classification.h"
#include "app/output/export.h"
#include "fcs/dataset.h"
#include "stats/data_matrix.h"
#include "stats/log_scale.h"
#include "support/expect_error.h"
#include "support/fcs_builder.h"
#include "util/errors.h"

namespace dbc {
namespace {

using testing_support::ExpectClassifiedFromScratch;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Classification, FloatBoundsAnswerAsThePlainRule) {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          1.25f,
                          0.75f,
                          std::nextafter(1.0f, 2.0f),
                          std::nextafter(1.0f, 0.0f),
                          -3.5f,
                          1e-40f,
                          3.4e38f,
                          -3.4e38f,
                          static_cast<float>(kInf),
                          -static_cast<float>(kInf),
                          kNaN,
                          0.1f,
                          0.35f,
                          -0.15f};
  std::vector<double> thresholds = {
      0.0, -0.0, 1.0, 0.75, 1.25, 0.1, 0.1f, 1e-45, 1e39, -1e39, kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
  for (const float v : values) {
    thresholds.push_back(static_cast<double>(v));
    thresholds.push_back(std::nextafter(static_cast<double>(v), kInf));
    thresholds.push_back(std::nextafter(static_cast<double>(v), -kInf));
  }
  const double margins[] = {0.0, -0.0, 1e-12, 0.25, 0.1, 0.5, 1e38, kInf};
  for (const double t : thresholds)
    for (const double m : margins) {
      const BitBounds b = BoundsOf(t, m);
      for (const float v : values) {
        ASSERT_EQ(BitSet(v, b), BitSetReference(v, t)) << v << " " << t;
        ASSERT_EQ(BitAmbiguous(v, b), BitAmbiguousReference(v, t, m)) << v << " " << t << " " << m;
      }
    }
  // The band is open: a value at threshold +- margin is not ambiguous.
  EXPECT_FALSE(BitAmbiguous(1.25f, BoundsOf(1.0, 0.25)));
  EXPECT_FALSE(BitAmbiguous(0.75f, BoundsOf(1.0, 0.25)));
  EXPECT_TRUE(BitAmbiguous(std::nextafter(1.25f, 0.0f), BoundsOf(1.0, 0.25)));
  EXPECT_FALSE(BitSet(kNaN, BoundsOf(-kInf, 0)));
  EXPECT_FALSE(BitAmbiguous(kNaN, BoundsOf(0, kInf)));
}

// A float file of `events` events; parameters 1..7 are BC7..BC1 (bits
// 1..7), with the extra keywords given for each of them.
test::FcsBuilder FloatPlate(int events, const std::vector<std::pair<std::string, std::string>>& perBit = {}) {
  test::FcsBuilder b;
  b.Key("$BYTEORD", "1,2,3,4").Key("$DATATYPE", "F").Key("$MODE", "L");
  b.Key("$PAR", "7").Key("$TOT", std::to_string(events));
  for (int p = 1; p <= 7; ++p) {
    const std::string n = "$P" + std::to_string(p);
    b.Key(n + "N", "BC" + std::to_string(8 - p)).Key(n + "B", "32").Key(n + "R", "262144");
    for (const auto& [suffix, value] : perBit)
      b.Key((suffix[0] == '$' ? n : "P" + std::to_string(p)) + suffix.substr(suffix[0] == '$' ? 1 : 0), value);
  }
  return b;
}

// Two populations a decade and a half apart, per event and bit.
std::vector<std::array<float, 7>> TwoPopulations(int events, unsigned seed) {
  std::mt19937 rng(seed);
  std::lognormal_distribution<float> off(4.0f, 0.5f), on(8.0f, 0.4f);
  std::vector<std::array<float, 7>> rows(static_cast<std::size_t>(events));
  for (auto& row : rows)
    for (float& v : row) v = rng() % 2 ? on(rng) : off(rng);
  return rows;
}

std::string FloatData(const std::vector<std::array<float, 7>>& rows) {
  std::string data;
  for (const auto& row : rows)
    for (const float v : row) data += test::F32(v);
  return data;
}

void ExpectSameBits(const TSingleVector& a, const TSingleVector& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << i;
}

TSingleVector LogScaled(TSingleVector column) {
  TColumnScratch scratch;
  scratch.reference = true;
  TScale scale;
  float low = 0, high = 0;
  CropAndLogColumn(column, true, 4.0, true, scale, low, high, scratch);
  return column;
}

// Thresholds placed so that the threshold, threshold - margin or threshold
// + margin is exactly an event's value, reached by moving the threshold
// with the margin in force and by setting the margin after the move: both
// orders give the plain rule's codes and ambiguity.
TEST(Classification, ThresholdAndMarginBoundsOnValuesInEitherOrder) {
  test::FcsBuilder b = FloatPlate(400);
  b.data = FloatData(TwoPopulations(400, 4));
  const std::string file = b.Build();
  Debarcoder moved, marked;
  moved.OpenBytes(file, "a.fcs");
  marked.OpenBytes(file, "a.fcs");
  for (Debarcoder* e : {&moved, &marked}) {
    e->ProposeBits();
    e->Load();
  }
  const double margin = 0.25;
  moved.SetMargin(margin);
  std::mt19937 rng(9);
  for (int round = 0; round < 40; ++round) {
    const int bit = 1 + round % 7;
    const TSingleVector& v = moved.TransformedColumn(bit);
    const auto value = static_cast<double>(v[rng() % v.size()]);
    // The value as the band's upper edge, its lower edge, the threshold.
    const double t = round % 3 == 0 ? value - margin : round % 3 == 1 ? value + margin : value;
    ASSERT_EQ(round % 3 == 0 ? t + margin : round % 3 == 1 ? t - margin : t, value);
    moved.SetThreshold(bit, t);
    ExpectClassifiedFromScratch(moved);
    marked.SetMargin(0);
    marked.SetThreshold(bit, t);
    marked.SetMargin(margin);
    ExpectClassifiedFromScratch(marked);
    ASSERT_TRUE(moved.AmbiguousBits() == marked.AmbiguousBits());
    ASSERT_EQ(moved.EventsAbove(bit), marked.EventsAbove(bit));
  }
  EXPECT_GT(moved.Counts().ambiguous, 0);
}

// BD writes "$PnDISPLAY LOG" (or "PnDISPLAY") on float channels whose
// values are linear; older files "$PnD". Such a file loads exactly as the
// same file without the keyword: on the log scale, in decades of the
// measured values.
TEST(InstrumentScales, DisplayKeywordsLeaveLinearValuesLinear) {
  const auto rows = TwoPopulations(2000, 7);
  test::FcsBuilder plain = FloatPlate(2000);
  plain.data = FloatData(rows);
  Debarcoder reference;
  reference.OpenBytes(plain.Build(), "plain.fcs");
  reference.ProposeBits();
  reference.Load();
  const std::vector<std::vector<std::pair<std::string, std::string>>> hints = {
      {{"$DISPLAY", "LOG"}}, {{"DISPLAY", "Log"}}, {{"$D", "Logarithmic,4,1"}}, {{"$D", "LOG"}}};
  for (const auto& hint : hints) {
    test::FcsBuilder b = FloatPlate(2000, hint);
    b.data = plain.data;
    Debarcoder e;
    e.OpenBytes(b.Build(), "bd.fcs");
    e.ProposeBits();
    e.SetMargin(0.2);
    e.Load();
    for (int bit = 1; bit <= 7; ++bit) {
      ExpectSameBits(e.TransformedColumn(bit), reference.TransformedColumn(bit));
      EXPECT_EQ(e.Threshold(bit), reference.Threshold(bit));
      ASSERT_TRUE(e.LogScale(bit).has_value()) << hint[0].first;
      // Decades of measured values: the threshold between the populations
      // (e^4 and e^8), not a linear value.
      EXPECT_GT(e.Threshold(bit), 0.5) << bit;
      EXPECT_LT(e.Threshold(bit), 4.0) << bit;
    }
    // A margin of 0.2 decades sets events aside.
    EXPECT_GT(e.Counts().ambiguous, 0);
  }
}

// FACSCalibur-style integers: "$PnE 4,1" channel numbers of 0..1023 stand
// for 10^(4 x / 1024); Load decodes them and log-scales the values, so the
// column is that of a float file holding the decoded values.
TEST(InstrumentScales, LogAmplifiedChannelsAreDecodedThenLogScaled) {
  const int events = 1500;
  std::mt19937 rng(3);
  std::normal_distribution<double> off(250, 40), on(700, 40);
  std::vector<std::array<std::uint16_t, 7>> channels(events);
  for (auto& row : channels)
    for (auto& c : row) c = static_cast<std::uint16_t>(std::clamp(rng() % 2 ? on(rng) : off(rng), 0.0, 1023.0));
  const std::string offsets[] = {"4,1", "4,0", "4,1", "4.0,1.0", "4,1", "4,0", "4,1"};
  test::FcsBuilder b;
  b.Key("$BYTEORD", "1,2").Key("$DATATYPE", "I").Key("$MODE", "L").Key("$PAR", "7");
  b.Key("$TOT", std::to_string(events));
  for (int p = 1; p <= 7; ++p) {
    const std::string n = "$P" + std::to_string(p);
    b.Key(n + "N", "BC" + std::to_string(8 - p)).Key(n + "B", "16").Key(n + "R", "1024");
    b.Key(n + "E", offsets[p - 1]);
  }
  for (const auto& row : channels)
    for (const std::uint16_t c : row) b.data += test::U16(c);
  Debarcoder e;
  e.OpenBytes(b.Build(), "calibur.fcs");
  e.ProposeBits();
  e.Load();
  for (int bit = 1; bit <= 7; ++bit) {
    TSingleVector decoded;
    for (const auto& row : channels)
      decoded.push_back(static_cast<float>(std::pow(10.0, 4.0 * row[static_cast<std::size_t>(bit - 1)] / 1024.0)));
    ExpectSameBits(e.TransformedColumn(bit), LogScaled(decoded));
    // The scale spans the decoded values: up to about 10^(4 * 1023/1024).
    ASSERT_TRUE(e.LogScale(bit).has_value());
    EXPECT_GT(e.LogScale(bit)->maxval, 1000.0f);
    EXPECT_LT(e.LogScale(bit)->minval, 100.0f);
  }
}

// A file whose barcode dyes spill into the next channel, with the
// "$SPILLOVER" that describes it: compensated, the columns are the
// inverse applied to the measured values (as CompensateRange gives them),
// and the dyes separate again.
TEST(Compensation, LoadUsesTheInverseOfTheFilesMatrix) {
  const int events = 3000;
  const auto truth = TwoPopulations(events, 11);
  const double spill = 0.12;
  std::vector<std::array<float, 7>> measured = truth;
  for (std::size_t e = 0; e < truth.size(); ++e)
    for (std::size_t j = 1; j < 7; ++j) measured[e][j] = static_cast<float>(truth[e][j] + spill * truth[e][j - 1]);
  std::string matrix = "7";
  for (int p = 1; p <= 7; ++p) matrix += ",BC" + std::to_string(8 - p);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) matrix += i == j ? ",1" : j == i + 1 ? ",0.12" : ",0";
  test::FcsBuilder b = FloatPlate(events);
  b.Key("$SPILLOVER", matrix);
  b.data = FloatData(measured);
  const std::string file = b.Build();

  Debarcoder e;
  e.OpenBytes(file, "spill.fcs");
  ASSERT_TRUE(e.CanCompensate());
  e.ProposeBits();
  e.SetLoadOptions(LoadOptions{4.0, true, true});
  e.Load();
  const TDataSet& ds = *e.DataSet();
  TSingleMatrix whole(ds.data.size(), TSingleVector(static_cast<std::size_t>(events)));
  CompensateRange(ds.data, TCompensation{ds.SpillInds, ds.spill_inv}, whole, 0, events);
  for (int bit = 1; bit <= 7; ++bit) {
    EXPECT_TRUE(e.Compensated(bit));
    const auto p = static_cast<std::size_t>(e.BitParameter(bit));
    ExpectSameBits(e.TransformedColumn(bit), LogScaled(whole[p]));
    // The compensated values are the dyes' own, to float precision.
    TSingleVector column;
    CompensateColumn(ds.data, TCompensation{ds.SpillInds, ds.spill_inv},
                     static_cast<std::size_t>(std::find(ds.SpillInds.begin(), ds.SpillInds.end(), static_cast<int>(p)) -
                                              ds.SpillInds.begin()),
                     static_cast<std::size_t>(events), column);
    for (std::size_t i = 0; i < column.size(); i += 97) EXPECT_NEAR(column[i], truth[i][p], 1e-3 * truth[i][p]) << bit;
  }
  EXPECT_TRUE(e.UncompensatedBits().empty());
  // The file's own values stay in the data set.
  EXPECT_EQ(ds.data[1][5], measured[5][1]);

  // Off again: the measured values.
  e.SetLoadOptions(LoadOptions{});
  e.Load();
  for (int bit = 1; bit <= 7; ++bit) EXPECT_FALSE(e.Compensated(bit));
  ExpectSameBits(e.TransformedColumn(2), LogScaled(ds.data[1]));
}

TEST(Compensation, WithoutAMatrixOrForAChannelItDoesNotName) {
  test::FcsBuilder b = FloatPlate(300);
  b.data = FloatData(TwoPopulations(300, 2));
  Debarcoder e;
  e.OpenBytes(b.Build(), "plain.fcs");
  EXPECT_FALSE(e.CanCompensate());
  e.ProposeBits();
  e.SetLoadOptions(LoadOptions{4.0, true, true});
  EXPECT_THROW_MSG(e.Load(), Exception,
                   "The file plain.fcs has no spillover matrix to compensate with; load it without compensation");

  // A matrix over BC1 and BC2 only (bits 7 and 6): the other bits are used
  // as measured, and the engine says which.
  test::FcsBuilder partial = FloatPlate(300);
  partial.Key("$SPILLOVER", "2,BC1,BC2,1,0.1,0,1");
  partial.data = b.data;
  e.OpenBytes(partial.Build(), "partial.fcs");
  e.ProposeBits();
  e.Load();
  EXPECT_EQ(e.UncompensatedBits(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(e.Compensated(7));
}

}  // namespace
}  // namespace dbc
