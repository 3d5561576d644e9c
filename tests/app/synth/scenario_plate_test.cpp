// The scenarios of the synthetic plate: every one writes a file the
// reader takes, with its fault really in it (keywords and values), the same
// bytes for the same seed; the clean scenario is the plate without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"

namespace dbc {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

constexpr int kEvents = 20000;

SyntheticPlateOptions Options(SyntheticScenario scenario, std::uint64_t seed = 3) {
  SyntheticPlateOptions o;
  o.events = kEvents;
  o.params = 10;
  o.seed = seed;
  o.scenario = scenario;
  return o;
}

// The file of a scenario, opened.
struct Plate {
  Debarcoder engine;
  SyntheticPlateSummary summary;
  Plate(const TempDir& dir, SyntheticScenario scenario) {
    const std::string path = dir / (std::string(ScenarioName(scenario)) + ".fcs");
    summary = WriteSyntheticPlate(path, Options(scenario));
    engine.Open(path);
  }
  const TDataSet& ds() const { return *engine.DataSet(); }
  // The column of BCk (k = 1 .. 7).
  const TSingleVector& Bc(int k) const {
    return ds().data.at(static_cast<std::size_t>(summary.barcodeIndex[static_cast<std::size_t>(k - 1)]));
  }
  const TSingleVector& Truth() const { return ds().data.at(static_cast<std::size_t>(summary.trueCodeIndex)); }
  std::string Key(int p, const char* suffix) const {
    return ds().Text->GetValue("$P" + std::to_string(p + 1) + suffix);
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

TEST(ScenarioPlate, NamesAndFaults) {
  const std::vector<std::string> names = {"clean",      "partial-plate", "spillover",       "dead-channel",
                                          "doublets",   "uneven-wells",  "stain-variation", "weak-dye",
                                          "bd-display", "log-amplified", "mild-all"};
  ASSERT_EQ(AllScenarios().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ScenarioName(AllScenarios()[i]), names[i]);
    EXPECT_EQ(ScenarioNamed(names[i]), AllScenarios()[i]);
    EXPECT_STRNE(ScenarioDescription(AllScenarios()[i]), "");
  }
  EXPECT_EQ(ScenarioNamed("Clean"), std::nullopt);
  EXPECT_EQ(ScenarioNamed("spill"), std::nullopt);
  // Only the dead channel and the missing rows break a bit no setting mends.
  for (const SyntheticScenario s : AllScenarios()) {
    const int broken = FaultsOf(s).BrokenBit();
    EXPECT_EQ(broken, s == SyntheticScenario::DeadChannel    ? 5
                      : s == SyntheticScenario::PartialPlate ? 6
                                                             : 0)
        << ScenarioName(s);
  }
}

// Every scenario: a readable file of every event, its intended codes in
// TrueCode, the same bytes for the same seed and others for another seed;
// the clean scenario writes the plate without a scenario byte for byte.
TEST(ScenarioPlate, ReadableAndTheSameForASeed) {
  TempDir dir;
  SyntheticPlateOptions plain;
  plain.events = kEvents;
  plain.params = 10;
  plain.seed = 3;
  // Same file names in other folders: $FIL holds the name.
  std::set<std::string> files;
  for (const char* sub : {"again", "seed", "plain"}) std::filesystem::create_directory(dir / sub);
  WriteSyntheticPlate(dir / "plain/clean.fcs", plain);
  for (const SyntheticScenario s : AllScenarios()) {
    const std::string name = ScenarioName(s);
    const SyntheticPlateSummary sum = WriteSyntheticPlate(dir / (name + ".fcs"), Options(s));
    WriteSyntheticPlate(dir / ("again/" + name + ".fcs"), Options(s));
    WriteSyntheticPlate(dir / ("seed/" + name + ".fcs"), Options(s, 4));
    const std::string bytes = ReadFile(dir / (name + ".fcs"));
    EXPECT_TRUE(bytes == ReadFile(dir / ("again/" + name + ".fcs"))) << name;
    EXPECT_FALSE(bytes == ReadFile(dir / ("seed/" + name + ".fcs"))) << name;
    if (s == SyntheticScenario::Clean) {
      EXPECT_TRUE(bytes == ReadFile(dir / "plain/clean.fcs"));
    }
    EXPECT_TRUE(files.insert(bytes).second) << name << " writes the file of another scenario";
    EXPECT_EQ(sum.wellEvents + sum.noiseEvents + sum.doubletEvents, kEvents) << name;

    Debarcoder engine;
    engine.Open(dir / (name + ".fcs"));
    ASSERT_EQ(engine.Events(), kEvents) << name;
    ASSERT_EQ(engine.FindParameter("TrueCode"), sum.trueCodeIndex) << name;
    const TSingleVector& truth = engine.DataSet()->data[static_cast<std::size_t>(sum.trueCodeIndex)];
    std::int64_t meant = 0;
    for (const float t : truth) {
      ASSERT_TRUE(t >= 0 && t < 256 && t == std::floor(t)) << name << ": " << t;
      meant += CodeWell(static_cast<int>(t)).col >= 0 && t < kCodeCount;
    }
    // Every event of a well is meant for it; a doublet of two wells never is.
    EXPECT_GE(meant, sum.wellEvents) << name;
    EXPECT_LE(meant, sum.wellEvents + sum.doubletEvents) << name;
  }
}

// Each fault is in the file: keywords and values.
TEST(ScenarioPlate, TheFaultIsThere) {
  TempDir dir;
  {
    // The spill of BCk into BCk+1 is 12 % of BCk's own value: the file's
    // matrix says so, and undoing it from BC1 down gives back populations
    // whose "off" median is the clean plate's (9), not 9 + 12 % of an "on".
    const Plate p(dir, SyntheticScenario::Spillover);
    const TDataSet& ds = p.ds();
    ASSERT_EQ(ds.spillover.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(ds.SpillInds[i], p.summary.barcodeIndex[i]);
      for (std::size_t j = 0; j < 7; ++j) EXPECT_DOUBLE_EQ(ds.spillover[i][j], i == j ? 1 : j == i + 1 ? 0.12 : 0);
    }
    EXPECT_TRUE(p.engine.CanCompensate());
    for (int k = 1; k <= 6; ++k) {
      // Bit of BCk is 8 - k.
      std::vector<double> measured, recovered;
      for (std::size_t e = 0; e < p.Truth().size(); ++e) {
        const int code = static_cast<int>(p.Truth()[e]);
        if (code >= kCodeCount || CodeWell(code).col < 0) continue;
        if (!((code >> (7 - k)) & 1) || ((code >> (6 - k)) & 1)) continue;  // BCk on, BCk+1 off
        double own = p.Bc(1)[e];
        for (int i = 2; i <= k + 1; ++i) own = p.Bc(i)[e] - 0.12 * own;
        measured.push_back(p.Bc(k + 1)[e]);
        recovered.push_back(own);
      }
      ASSERT_GT(recovered.size(), 500u);
      EXPECT_NEAR(Median(recovered), 9, 1.5) << "BC" << k + 1;
      EXPECT_GT(Median(measured), 25) << "BC" << k + 1;
    }
  }
  {
    // Bit 5 is BC3's: all zero; the other barcode channels are not.
    const Plate p(dir, SyntheticScenario::DeadChannel);
    for (int k = 1; k <= 7; ++k) {
      const TSingleVector& c = p.Bc(k);
      const bool zero = std::all_of(c.begin(), c.end(), [](float v) { return v == 0; });
      EXPECT_EQ(zero, k == 3) << "BC" << k;
    }
    EXPECT_TRUE(p.ds().Text->GetValue("$SPILLOVER").empty());
  }
  {
    // Rows A-D only: no event carries bit 6, not even the noise.
    const Plate p(dir, SyntheticScenario::PartialPlate);
    for (const float t : p.Truth()) ASSERT_EQ(static_cast<int>(t) & 32, 0);
    std::vector<double> bc2(p.Bc(2).begin(), p.Bc(2).end());
    EXPECT_LT(Median(bc2), 20);
  }
  {
    // Display hints on the measured channels, values linear all the same.
    const Plate p(dir, SyntheticScenario::BdDisplay);
    for (int k = 1; k <= 7; ++k) {
      const int idx = p.summary.barcodeIndex[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(p.Key(idx, "DISPLAY"), "LOG");
      EXPECT_EQ(p.Key(idx, "E"), "0,0");
      EXPECT_GT(*std::max_element(p.Bc(k).begin(), p.Bc(k).end()), 1000.0f);
    }
    EXPECT_EQ(p.Key(0, "DISPLAY"), "") << "Time";
    EXPECT_EQ(p.Key(p.summary.trueCodeIndex, "DISPLAY"), "");
  }
  {
    // 16-bit channel numbers x standing for 10^(4 x / 1024): the "on"
    // populations' medians (180 .. 400) come back from them.
    const Plate p(dir, SyntheticScenario::LogAmplified);
    EXPECT_EQ(p.ds().Text->GetValue("$DATATYPE"), "I");
    for (int k = 1; k <= 7; ++k) {
      const int idx = p.summary.barcodeIndex[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(p.Key(idx, "E"), "4,1");
      EXPECT_EQ(p.Key(idx, "R"), "1024");
      EXPECT_EQ(p.Key(idx, "B"), "16");
      std::vector<double> on;
      for (std::size_t e = 0; e < p.Truth().size(); ++e) {
        const float x = p.Bc(k)[e];
        ASSERT_TRUE(x >= 0 && x <= 1023 && x == std::floor(x)) << x;
        if ((static_cast<int>(p.Truth()[e]) >> (8 - k - 1)) & 1) on.push_back(std::pow(10.0, 4 * x / 1024));
      }
      EXPECT_GT(Median(on), 150) << "BC" << k;
      EXPECT_LT(Median(on), 480) << "BC" << k;
    }
    EXPECT_EQ(p.Key(p.summary.trueCodeIndex, "E"), "0,0");
  }
  {
    // Doublets of two wells: some meant for no well although their code is
    // a well's (TrueCode 128 + the code), and brighter than single cells.
    const Plate p(dir, SyntheticScenario::Doublets);
    EXPECT_NEAR(static_cast<double>(p.summary.doubletEvents) / kEvents, 0.05, 0.01);
    std::int64_t mixed = 0;
    for (const float t : p.Truth())
      if (t >= kCodeCount) {
        ++mixed;
        EXPECT_GE(CodeWell(static_cast<int>(t) - kCodeCount).col, 0);
      }
    EXPECT_GT(mixed, p.summary.doubletEvents / 2);
    EXPECT_LT(mixed, p.summary.doubletEvents);
  }
}

// The events per well and each well's populations.
TEST(ScenarioPlate, WellsAndTheirStains) {
  TempDir dir;
  const auto wellCounts = [](const Plate& p) {
    std::array<std::int64_t, kCodeCount> n{};
    for (const float t : p.Truth()) ++n[static_cast<std::size_t>(t) % kCodeCount];
    std::vector<std::int64_t> wells;
    for (int row = 0; row < kPlateRows; ++row)
      for (int col = 0; col < kPlateColumns; ++col) wells.push_back(n[WellCode(row, col)]);
    std::sort(wells.begin(), wells.end());
    return wells;
  };
  {
    const Plate p(dir, SyntheticScenario::Clean);
    const std::vector<std::int64_t> w = wellCounts(p);
    EXPECT_LT(static_cast<double>(w.back()) / static_cast<double>(w.front()), 1.6);
  }
  {
    // Sizes over a decade, four wells nearly empty.
    const Plate p(dir, SyntheticScenario::UnevenWells);
    const std::vector<std::int64_t> w = wellCounts(p);
    const double average = static_cast<double>(p.summary.wellEvents) / 96;
    EXPECT_LT(static_cast<double>(w[3]), average / 20);
    EXPECT_GT(static_cast<double>(w.back()) / static_cast<double>(w[4]), 6);
  }
  // The median of BC2's "on" population well by well (log10): the same in
  // every well of the clean plate, shifted by about 0.1 decade (sd) from
  // well to well with stain variation; the weak dye's far lower.
  const auto onMedians = [](const Plate& p) {
    std::map<int, std::vector<double>> byWell;
    for (std::size_t e = 0; e < p.Truth().size(); ++e) {
      const int code = static_cast<int>(p.Truth()[e]);
      if (code < kCodeCount && CodeWell(code).col >= 0 && (code & 64)) byWell[code].push_back(p.Bc(1)[e]);
    }
    std::vector<double> medians;
    for (auto& [code, v] : byWell) medians.push_back(std::log10(Median(v)));
    return medians;
  };
  const auto sd = [](const std::vector<double>& v) {
    double mean = 0, ss = 0;
    for (const double x : v) mean += x / static_cast<double>(v.size());
    for (const double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
  };
  {
    const Plate clean(dir, SyntheticScenario::Clean);
    const Plate stained(dir, SyntheticScenario::StainVariation);
    EXPECT_LT(sd(onMedians(clean)), 0.05);
    EXPECT_NEAR(sd(onMedians(stained)), 0.1, 0.04);
  }
  {
    // Bit 2 is BC6's: 1.1 decades above the "off" median of 9.
    const Plate p(dir, SyntheticScenario::WeakDye);
    std::vector<double> on;
    for (std::size_t e = 0; e < p.Truth().size(); ++e)
      if (static_cast<int>(p.Truth()[e]) & 2) on.push_back(p.Bc(6)[e]);
    EXPECT_NEAR(std::log10(Median(on)), std::log10(9.0) + 1.1, 0.05);
  }
  {
    // Mild forms together: a 4 % spill with its matrix, display hints,
    // doublets and a weaker dye.
    const Plate p(dir, SyntheticScenario::MildAll);
    ASSERT_EQ(p.ds().spillover.size(), 7u);
    EXPECT_DOUBLE_EQ(p.ds().spillover[0][1], 0.04);
    EXPECT_EQ(p.Key(p.summary.barcodeIndex[0], "DISPLAY"), "LOG");
    EXPECT_GT(p.summary.doubletEvents, kEvents / 40);
  }
}

}  // namespace
}  // namespace dbc
