// Classification, the keyword texts of the outputs, and the staged export
// against the plain per-well scans.
#include "app/output/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "app/engine/plate.h"
#include "app/engine/plate_layout.h"
#include "app/output/sha256.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"

namespace dbc {
namespace {

using testing_support::FilesBelow;
using testing_support::ReadFile;
using testing_support::TempDir;

// Fixture with no members; it gives the export tests a shared suite name and is the base of the
// parameterised ExportEquivalence suite.
class ExportTest : public testing::Test {
 protected:
};

// Builds a source TEXT with `par` parameters named P1..Pn. Each has the given `$PnB` width and
// range 1024. It also sets big-endian `$BYTEORD`, list `$MODE`, a 2x2 `$SPILLOVER` over P1 and P2,
// and `$FIL` pool.fcs, so the tests can see how each keyword is rewritten in the outputs.
TPreText SourceText(int par, const std::string& datatype, int bits) {
  TPreText t(false);
  // Reversed byte order, so a check for "1,2,3,4" in an output proves the export rewrote it rather
  // than copying it.
  t.SetValue("$BYTEORD", "4,3,2,1");
  t.SetValue("$DATATYPE", datatype);
  t.SetValue("$MODE", "L");
  t.SetValue("$PAR", std::to_string(par));
  t.SetValue("$TOT", "0");
  for (int n = 1; n <= par; ++n) {
    t.SetValue("$P" + std::to_string(n) + "N", "P" + std::to_string(n));
    t.SetValue("$P" + std::to_string(n) + "B", std::to_string(bits));
    t.SetValue("$P" + std::to_string(n) + "R", "1024");
  }
  // The matrix covers P1 and P2 only, so dropping P1 as a bit parameter must shrink it to the
  // single entry of P2.
  t.SetValue("$SPILLOVER", "2,P1,P2,1,0,0,1");
  t.SetValue("$FIL", "pool.fcs");
  return t;
}

TEST_F(ExportTest, ClassifyEdgeCases) {
  // Seven parameters, one per bit; thresholds 1..7.
  const BitParams bits{0, 1, 2, 3, 4, 5, 6};
  // Bit i compares parameter bits[i] with t[i] and adds 2^i when the value is at or above the
  // threshold. For {0,0,3,0,5,0,7}, bits 2, 4 and 6 are set, so the code is 4+16+64 = 84. For
  // 0.999999f against threshold 1 the bit stays clear.
  const BitThresholds t{1, 2, 3, 4, 5, 6, 7};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 7> v;
    int code;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7}, 127},            // equal to every threshold
      {{0, 0, 0, 0, 0, 0, 0}, 0},
      {{1, 0, 0, 0, 0, 0, 0}, 1},              // equal to bit 1 only
      {{nan, 2, 0, 0, 0, 0, 0}, 2},            // NaN clears its bit
      {{0.999999f, 0, 3, 0, 0, 0, 0}, 4},
      {{0, 0, 3, 0, 5, 0, 7}, 84},
  };
  // One column per parameter and one row per case, so case i becomes event i of the matrix.
  TSingleMatrix data(7);
  for (const auto& c : cases)
    for (int p = 0; p < 7; ++p) data[static_cast<std::size_t>(p)].push_back(c.v[static_cast<std::size_t>(p)]);
  const TByteVector codes = ClassifyEvents(data, std::size(cases), bits, t);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(codes[i], cases[i].code) << i;
  // The 64-bit threshold is not rounded to 32 bits: 0.1f lies above 0.1.
  TSingleMatrix one(7, TSingleVector{0.1f});
  // 0.1f widens to about 0.10000000149, which is at or above the double 0.1, so bit 0 is set. The
  // other parameters (0.1 against 1) stay clear, which gives code 1.
  EXPECT_EQ(ClassifyEvents(one, 1, bits, BitThresholds{0.1, 1, 1, 1, 1, 1, 1})[0], 1);
  // Raising the threshold just above the widened 0.1f clears the bit. This shows the comparison
  // happens in double against the float value.
  EXPECT_EQ(ClassifyEvents(one, 1, bits, BitThresholds{static_cast<double>(0.1f) + 1e-12, 1, 1, 1, 1, 1, 1})[0], 0);
}

// A bit is ambiguous when its value lies strictly closer than `margin` to its threshold. A value
// on either bound, any NaN, or an infinite threshold never flags. A zero margin therefore flags
// nothing.
TEST_F(ExportTest, AmbiguousBitsLieStrictlyWithinTheMargin) {
  const BitParams bits{0, 1, 2, 3, 4, 5, 6};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float value;       // of bit 1, threshold 1; the other bits lie far off
    double threshold;
    double margin;
    bool ambiguous;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"at the threshold", 1, 1, 0.25, true},
      {"just inside above", 1.2499f, 1, 0.25, true},
      {"just inside below", 0.7501f, 1, 0.25, true},
      {"on the upper bound", 1.25f, 1, 0.25, false},
      {"on the lower bound", 0.75f, 1, 0.25, false},
      {"no margin, at the threshold", 1, 1, 0, false},
      {"NaN value", nan, 1, 0.25, false},
      {"NaN threshold", 1, std::numeric_limits<double>::quiet_NaN(), 0.25, false},
      {"infinite threshold", 1e30f, inf, 0.25, false},
      {"value below an infinite low threshold", -1e30f, -inf, 0.25, false},
      // The bounds are 64-bit: 0.1f lies 1.49e-9 above 0.1.
      {"64-bit bounds, inside", 0.1f, 0.1, 2e-9, true},
      {"64-bit bounds, outside", 0.1f, 0.1, 1e-9, false},
  };
  for (const Case& c : cases) {
    // The other six parameters hold 100 against thresholds of 1, far outside any margin, so only
    // bit 0 can be flagged.
    TSingleMatrix data(7, TSingleVector{100.0f});
    data[0][0] = c.value;
    const BitThresholds t{c.threshold, 1, 1, 1, 1, 1, 1};
    // With only bit 0 able to be ambiguous, the flag byte of the single event is 1 or 0.
    EXPECT_EQ(AmbiguousBitsOf(data, 1, bits, t, c.margin)[0], c.ambiguous ? 1 : 0) << c.name;
  }
  // Every bit has its own flag.
  TSingleMatrix data(7, TSingleVector{1.0f, 5.0f});
  // Event 0 (all 1.0) sits on thresholds 1 at bits 0, 2, 4 and 6 and lies 1 away from thresholds 0
  // at bits 1, 3 and 5, so its flag is 0b1010101 = 85. Event 1 (all 5.0) is at least 4 away from
  // every threshold, so its flag is 0.
  EXPECT_EQ(AmbiguousBitsOf(data, 2, bits, BitThresholds{1, 0, 1, 0, 1, 0, 1}, 0.5),
            (TByteVector{0b1010101, 0}));
}

// The plan of an export of `src` (10 parameters, no events).
ExportPlan Plan(const TPreText& src, const BitParams& bits, bool include) {
  // Function-local statics give the job's data and codes pointers objects that outlive the call.
  // Only `src` belongs to the caller.
  static const TSingleMatrix data(10);
  static const TByteVector codes;
  // Zero events and an empty code vector: only the plan (kept parameters and the two texts) is
  // built. The source path "/data/pool.fcs" should appear as "pool.fcs" in DEBARCODE_SOURCE.
  return PlanExport(ExportJob{&src, &data, 0, &codes, bits, include, "/x", "/data/pool.fcs"});
}

TEST_F(ExportTest, WellTextDropsTheBitParameters) {
  const TPreText src = SourceText(10, "F", 32);
  // Bit parameters are 0-based source indices. Removing 9, 0, 5, 2, 8, 3 and 6 leaves 1, 4 and 7,
  // which are P2, P5 and P8.
  const ExportPlan plan = Plan(src, BitParams{9, 0, 5, 2, 8, 3, 6}, false);
  const TPreText& well = plan.wellText;
  // `keep` lists the surviving 0-based source indices in ascending order. The well text renumbers
  // them as P1..P3.
  EXPECT_EQ(plan.keep, (TIntVector{1, 4, 7}));
  EXPECT_EQ(well.GetValue("$PAR"), "3");
  EXPECT_EQ(well.GetValue("$P1N"), "P2");
  EXPECT_EQ(well.GetValue("$P2N"), "P5");
  EXPECT_EQ(well.GetValue("$P3N"), "P8");
  EXPECT_EQ(well.KeyIndex("$P4N"), -1);
  // The matrix of P1 and P2, of which P2 remains.
  EXPECT_EQ(well.GetValue("$SPILLOVER"), "1,P2,1");
  EXPECT_EQ(well.GetValue("$BYTEORD"), "1,2,3,4");
  // The source is already 32-bit float, so `$DATATYPE` is left as is.
  EXPECT_EQ(well.GetValue("$DATATYPE"), "F");
  EXPECT_EQ(well.GetValue("$FIL"), "pool.fcs");
  // `wellKey` indexes the DEBARCODE_WELL entry inside the shared well text, so the value can be
  // set for each well file.
  EXPECT_EQ(well.keys[plan.wellKey], "DEBARCODE_WELL");
  EXPECT_EQ(well.GetValue("DEBARCODE_SOURCE"), "pool.fcs");

  // With the barcode parameters included, nothing is removed, so the parameter count and the
  // spillover matrix stay as in the source.
  const ExportPlan with = Plan(src, BitParams{9, 0, 5, 2, 8, 3, 6}, true);
  EXPECT_EQ(with.keep.size(), 10u);
  EXPECT_EQ(with.wellText.GetValue("$PAR"), "10");
  EXPECT_EQ(with.wellText.GetValue("$SPILLOVER"), "2,P1,P2,1,0,0,1");

  // The trash text keeps all ten parameters even though `include` is false; only its well keyword
  // differs, "trash".
  const TPreText& trash = plan.trashText;
  EXPECT_EQ(trash.GetValue("$PAR"), "10");
  EXPECT_EQ(trash.GetValue("$BYTEORD"), "1,2,3,4");
  EXPECT_EQ(trash.GetValue("$SPILLOVER"), "2,P1,P2,1,0,0,1");
  EXPECT_EQ(trash.GetValue("DEBARCODE_WELL"), "trash");
  EXPECT_EQ(trash.GetValue("DEBARCODE_SOURCE"), "pool.fcs");
}

// An output keeps the source `$DATATYPE` and widths only when the type is F in either letter case
// and every `$PnB` is 32. Otherwise it is rewritten to "F" with 32 bits per parameter. A single
// 64-bit parameter is enough to force the rewrite, as in case {"F", 32, 9}.
TEST_F(ExportTest, OutputTextDescribesFloatData) {
  struct Case {
    const char* datatype;
    int bits;
    int odd;  // parameter number given another $PnB, 0 for none
    bool rewritten;
  };
  const Case cases[] = {
      {"F", 32, 0, false}, {"f", 32, 0, false}, {"I", 16, 0, true},
      {"D", 64, 0, true},  {"F", 32, 9, true},  {"A", 8, 0, true},
  };
  for (const auto& c : cases) {
    TPreText src = SourceText(10, c.datatype, c.bits);
    // Gives parameter `odd` a width of 64 while all other parameters keep `bits`.
    if (c.odd) src.SetValue("$P" + std::to_string(c.odd) + "B", "64");
    const ExportPlan plan = Plan(src, BitParams{0, 1, 2, 3, 4, 5, 6}, false);
    const TPreText& well = plan.wellText;
    const TPreText& trash = plan.trashText;
    // The lower-case "f" is kept exactly as written when no rewrite happens.
    EXPECT_EQ(well.GetValue("$DATATYPE"), c.rewritten ? "F" : c.datatype) << c.datatype;
    EXPECT_EQ(trash.GetValue("$DATATYPE"), c.rewritten ? "F" : c.datatype) << c.datatype;
    const std::string kept = c.rewritten ? "32" : std::to_string(c.bits);
    // Bits 0..6 are removed, so the well keeps source P8, P9 and P10 as P1..P3. In the odd case P9
    // becomes well P2, whose width must also read 32 after the rewrite.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(well.GetValue("$P" + std::to_string(n) + "B"), kept);
    for (int n = 1; n <= 10; ++n) {
      if (n != c.odd) {
        EXPECT_EQ(trash.GetValue("$P" + std::to_string(n) + "B"), kept);
      }
    }
    // The rewrite changes widths but leaves `$PnR` alone; this is checked on the odd parameter
    // when there is one.
    EXPECT_EQ(trash.GetValue("$P" + std::to_string(c.odd ? c.odd : 1) + "R"), "1024");
  }
}

// One scenario of the equivalence test: event count, parameter count, bit parameters, whether they
// are included, tuning for the staged exporter, and optional limits on codes, ambiguity and the
// plate layout.
struct EquivalenceCase {
  const char* name;
  std::size_t events;
  int par;
  BitParams bits;
  bool include;
  ExportTuning tuning;
  std::vector<int> codePool;  // codes drawn from; empty: every code
  int ambiguousPercent = -1;  // share of ambiguous events; -1: no ambiguity given
  const char* wells = nullptr;  // the plate layout's used wells; none: no layout
};

class ExportEquivalence : public ExportTest,
                          public testing::WithParamInterface<EquivalenceCase> {};

// Random data, codes and ambiguity flags are exported twice from the same job: once by the tuned
// staged ExportPlate and once by ExportPlateReference. The output must match file for file, byte
// for byte, and in every count.
TEST_P(ExportEquivalence, StagedExportMatchesPerWellScans) {
  const auto& c = GetParam();
  // A fixed seed makes each case reproducible.
  std::mt19937 rng(12345);
  TSingleMatrix data(static_cast<std::size_t>(c.par));
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), -1e30f};
  std::uniform_real_distribution<float> value(-100, 5000);
  for (std::size_t p = 0; p < data.size(); ++p)
    for (std::size_t e = 0; e < c.events; ++e) {
      // About one value in 50 is drawn from the specials (NaN, -0, infinity, the smallest
      // denormal, -1e30), so the converters see them alongside ordinary values.
      float v = rng() % 50 == 0 ? specials[rng() % 5] : value(rng);
      // The log-amplified parameters (see below) hold mostly whole channel
      // numbers, some beyond their range of 1024.
      if ((p == 1 || p + 1 == data.size()) && rng() % 4 != 0) v = static_cast<float>(rng() % 1100);
      data[p].push_back(v);
    }
  TByteVector codes(c.events);
  for (auto& code : codes)
    code = static_cast<std::uint8_t>(c.codePool.empty() ? rng() % 128
                                                        : c.codePool[rng() % c.codePool.size()]);
  TByteVector ambiguous(c.events);
  for (auto& a : ambiguous)
    a = static_cast<int>(rng() % 100) < c.ambiguousPercent ? static_cast<std::uint8_t>(1 + rng() % 127) : 0;
  // Log-amplified channels: their values are written converted.
  TPreText text = SourceText(c.par, "I", 16);
  text.SetValue("$P2E", "4,1");
  text.SetValue("$P" + std::to_string(c.par) + "E", "3.5,0");
  TempDir fast, plain;
  // The staged export writes under `fast`; the same job is later pointed at `plain` for the
  // reference.
  ExportJob job{&text, &data, c.events, &codes, c.bits, c.include, fast.str(), "pool.fcs"};
  if (c.ambiguousPercent >= 0) job.ambiguous = &ambiguous;
  std::optional<PlateLayout> layout;
  if (c.wells) {
    layout = ParseWellList(c.wells);
    // Sample names for some used wells: their files carry $SMNO.
    for (std::size_t w = 0; w < layout->used.size(); w += 5)
      if (layout->used[w]) layout->sample[w] = "sample " + std::to_string(w);
    job.layout = &*layout;
  }
  const ExportResult a = ExportPlate(job, c.tuning);
  job.dir = plain.str();
  const ExportResult b = ExportPlateReference(job);

  ASSERT_EQ(a.files.size(), b.files.size());
  ASSERT_EQ(a.digests.size(), a.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    // Both exporters list their files in the same order, and the paths match once each output
    // directory is cut off.
    EXPECT_EQ(a.files[i].substr(fast.str().size()), b.files[i].substr(plain.str().size()));
    EXPECT_TRUE(ReadFile(a.files[i]) == ReadFile(b.files[i])) << a.files[i];
    // The size and digest taken while writing are those of the file's bytes.
    const FileDigest onDisk = DigestFile(b.files[i]);
    EXPECT_EQ(a.digests[i].bytes, onDisk.bytes) << a.files[i];
    EXPECT_EQ(a.digests[i].sha256, onDisk.sha256) << a.files[i];
  }
  EXPECT_EQ(FilesBelow(fast.str()), FilesBelow(plain.str()));
  // No temporary or extra file may remain beside the listed outputs.
  EXPECT_EQ(FilesBelow(fast.str()).size(), a.files.size()) << "stray files";
  EXPECT_EQ(a.trash, b.trash);
  EXPECT_EQ(a.ambiguous, b.ambiguous);
  EXPECT_EQ(a.unusedWells, b.unusedWells);
  EXPECT_EQ(a.unusedWells > 0, c.wells != nullptr) << "the layout's empty wells receive events";
  // Each event with a nonzero flag counts as ambiguous, but only when flags were passed in the
  // job.
  EXPECT_EQ(a.ambiguous, std::count_if(ambiguous.begin(), ambiguous.end(),
                                       [&](std::uint8_t x) { return job.ambiguous && x != 0; }));
  // The ambiguous file is written only when there are ambiguous events.
  EXPECT_EQ(std::filesystem::exists(AmbiguousFileName(fast.str())), a.ambiguous > 0);
  // Each output names itself (the outputs with every parameter; a well
  // file of a seven-parameter source has none, which no reader takes).
  for (const auto& [file, well] : {std::pair{TrashFileName(fast.str()), "trash"},
                                   std::pair{AmbiguousFileName(fast.str()), "ambiguous"}}) {
    // A case can leave no trash or no ambiguous file, so a missing one is skipped.
    if (!std::filesystem::exists(file)) continue;
    const TFCStream back(file, false, false, [](const std::string&) {});
    EXPECT_EQ(back.dataset[0]->Text->GetValue("DEBARCODE_WELL"), well);
    EXPECT_EQ(back.dataset[0]->Text->GetValue("DEBARCODE_SOURCE"), "pool.fcs");
  }
  // Each event lands in exactly one place: trash, ambiguous, an unused layout well, or one of the
  // 8x12 wells, so these counts add up to the event count.
  std::int64_t total = a.trash + a.ambiguous + a.unusedWells;
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 12; ++col) {
      EXPECT_EQ(a.wells[r][col], b.wells[r][col]);
      total += a.wells[r][col];
    }
  EXPECT_EQ(total, static_cast<std::int64_t>(c.events));
}

// Each case becomes one test named after its `name`. The trailing fields are the code pool, the
// ambiguity percentage (-1 for none) and the layout's well list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportEquivalence,
    testing::Values(
        EquivalenceCase{"random", 3000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {}, {}},
        EquivalenceCase{"tiny_blocks_and_buffers", 3000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {7, 64}, {}},
        EquivalenceCase{"one_event_blocks", 500, 10, {0, 2, 3, 5, 6, 8, 9}, false, {1, 1}, {}},
        EquivalenceCase{"include_barcode", 2000, 12, {11, 1, 4, 7, 2, 0, 10}, true, {333, 4096}, {}},
        EquivalenceCase{"all_trash", 500, 8, {0, 1, 2, 3, 4, 5, 6}, false, {64, 256}, {0, 127, 85, 1}},
        EquivalenceCase{"one_well", 700, 9, {8, 7, 6, 5, 4, 3, 2}, false, {1000, 64}, {4}},
        EquivalenceCase{"no_trash", 400, 9, {8, 7, 6, 5, 4, 3, 2}, false, {50, 300}, {4, 123, 72}},
        EquivalenceCase{"seven_parameters", 900, 7, {0, 1, 2, 3, 4, 5, 6}, false, {100, 128}, {}},
        EquivalenceCase{"seven_parameters_no_trash", 90, 7, {6, 5, 4, 3, 2, 1, 0}, false, {8, 28}, {4, 5}},
        EquivalenceCase{"one_event", 1, 7, {0, 1, 2, 3, 4, 5, 6}, true, {}, {123}},
        EquivalenceCase{"ambiguous", 3000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {}, {}, 10},
        EquivalenceCase{"ambiguous_tiny_blocks", 3000, 10, {0, 2, 3, 5, 6, 8, 9}, true, {7, 64}, {}, 30},
        EquivalenceCase{"ambiguity_given_none_set", 800, 9, {8, 7, 6, 5, 4, 3, 2}, false, {64, 256}, {}, 0},
        EquivalenceCase{"all_ambiguous", 600, 8, {0, 1, 2, 3, 4, 5, 6}, false, {50, 300}, {}, 100},
        EquivalenceCase{"ambiguous_no_trash", 400, 9, {8, 7, 6, 5, 4, 3, 2}, false, {50, 300}, {4, 123, 72}, 50},
        // The events shared among several workers, each writing its part
        // of every file.
        EquivalenceCase{"two_workers", 5000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {64, 4096, 2}, {}},
        EquivalenceCase{"three_workers_tiny_runs", 3001, 12, {11, 1, 4, 7, 2, 0, 10}, true, {7, 64, 3}, {}},
        EquivalenceCase{"workers_without_trash", 999, 9, {8, 7, 6, 5, 4, 3, 2}, false, {50, 300, 2}, {4, 123, 72}},
        EquivalenceCase{"workers_seven_parameters", 901, 7, {0, 1, 2, 3, 4, 5, 6}, false, {100, 128, 2}, {}},
        EquivalenceCase{"more_workers_than_events", 3, 8, {0, 1, 2, 3, 4, 5, 6}, false, {1, 1, 5}, {}},
        EquivalenceCase{"many_parameters", 700, 300, {299, 0, 150, 7, 8, 9, 100}, false, {512, 8192, 2}, {}},
        EquivalenceCase{"workers_ambiguous", 4001, 10, {0, 2, 3, 5, 6, 8, 9}, true, {32, 512, 2}, {}, 20},
        EquivalenceCase{"workers_all_ambiguous", 700, 8, {0, 1, 2, 3, 4, 5, 6}, false, {16, 256, 3}, {}, 100},
        // Outputs of very different sizes shared among several workers: one
        // well (or the trash) holds most events, a few hold one or two.
        EquivalenceCase{
            "uneven_two_workers", 4000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {64, 512, 2}, {4, 4, 4, 4, 4,   4,  4, 4,
                                                                                         4, 4, 4, 4, 4,   4,  4, 4,
                                                                                         4, 4, 4, 4, 123, 72, 0}},
        EquivalenceCase{"uneven_four_workers",
                        4000,
                        10,
                        {0, 2, 3, 5, 6, 8, 9},
                        true,
                        {100, 64, 4},
                        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 123, 72, 0},
                        5},
        EquivalenceCase{
            "uneven_mostly_trash", 3000, 9, {8, 7, 6, 5, 4, 3, 2}, false, {128, 1024, 3}, {0, 0, 0, 0, 0, 0, 0, 0,
                                                                                           0, 0, 0, 0, 0, 0, 0, 0,
                                                                                           0, 0, 0, 0, 0, 0, 0, 0,
                                                                                           0, 0, 0, 0, 0, 4}},
        // More workers than a block's rows are worth turning into rows for:
        // each worker gathers the few rows of its outputs one by one.
        EquivalenceCase{"sixteen_workers", 5000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {256, 256, 16}, {}},
        EquivalenceCase{"sixteen_workers_ambiguous", 3000, 12, {11, 1, 4, 7, 2, 0, 10}, true, {512, 100, 16}, {}, 15},
        EquivalenceCase{"a_worker_per_output", 6000, 8, {0, 1, 2, 3, 4, 5, 6}, false, {512, 4096, 98}, {}, 10},
        // A plate layout: the events of its empty wells go to their own
        // trash file; used wells with a sample name carry it.
        EquivalenceCase{"layout", 3000, 10, {0, 2, 3, 5, 6, 8, 9}, false, {}, {}, -1, "A01-D11,H12"},
        EquivalenceCase{
            "layout_workers_ambiguous", 4001, 10, {0, 2, 3, 5, 6, 8, 9}, true, {32, 512, 3}, {}, 20, "B02-G07"},
        EquivalenceCase{"layout_one_well", 900, 9, {8, 7, 6, 5, 4, 3, 2}, false, {64, 256, 2}, {}, 5, "C05"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop asked for at any report, on one or several workers, leaves no
// output file (not even a temporary one); the progress rises from 0 to 1.
TEST_F(ExportTest, AStopLeavesNoFile) {
  // Enough events that each worker count reports progress at least three times with the small
  // buffer.
  constexpr std::size_t kEvents = 20000;
  constexpr int kPar = 9;
  std::mt19937 rng(7);
  TSingleMatrix data(kPar);
  for (auto& column : data)
    for (std::size_t e = 0; e < kEvents; ++e) column.push_back(static_cast<float>(rng() % 1000));
  TByteVector codes(kEvents);
  for (auto& code : codes) code = static_cast<std::uint8_t>(rng() % 128);
  const TPreText text = SourceText(kPar, "F", 32);
  // Each worker count gets a fresh directory. A complete run first records the progress points;
  // then runs that stop at the first, middle and last report are checked.
  for (const int workers : {1, 2, 5}) {
    TempDir dir;
    ExportJob job{&text, &data, kEvents, &codes, {0, 1, 2, 3, 4, 5, 6}, false, dir / "all", "pool.fcs"};
    ExportTuning tuning;
    tuning.workers = workers;
    tuning.bufferBytes = 4096;  // rows reach the files during the pass
    std::vector<double> points;
    // Returning true lets the export continue; each reported fraction is collected.
    ExportPlate(job, tuning, [&](const std::string&, double f) {
      points.push_back(f);
      return true;
    });
    ASSERT_GE(points.size(), 3u) << workers;
    EXPECT_EQ(points.front(), 0.0);
    EXPECT_EQ(points.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end())) << workers;
    // The callback answers true for its first `stopAt` calls and false after that, so stopAt 0
    // cancels at the very first report.
    for (const std::size_t stopAt : {std::size_t{0}, points.size() / 2, points.size() - 1}) {
      // A separate directory for each stop keeps files of other runs out of the check.
      job.dir = dir / ("stop" + std::to_string(stopAt));
      std::size_t calls = 0;
      EXPECT_THROW(ExportPlate(job, tuning, [&](const std::string&, double) { return calls++ < stopAt; }), ECancelled)
          << workers << " workers, stop at report " << stopAt;
      // A cancelled export may leave its directory behind, but never a file inside it.
      if (std::filesystem::exists(job.dir)) {
        EXPECT_TRUE(FilesBelow(job.dir).empty()) << workers << " workers, stop at report " << stopAt;
      }
    }
  }
}

// With zero events neither exporter returns files, and the output directory is not even created.
TEST_F(ExportTest, NoEventsWritesNothing) {
  TempDir dir;
  const TPreText text = SourceText(7, "F", 32);
  const TSingleMatrix data(7);
  const TByteVector codes;
  ExportJob job{&text, &data, 0, &codes, {0, 1, 2, 3, 4, 5, 6}, false, dir / "out", "pool.fcs"};
  EXPECT_TRUE(ExportPlate(job).files.empty());
  EXPECT_TRUE(ExportPlateReference(job).files.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(ExportTest, FileNames) {
  // Row and column are 0-based: row 2 gives letter C and column 6 gives "07".
  EXPECT_EQ(WellFileName("/x/run", 2, 6), "/x/run/Well_C07.fcs");
  EXPECT_EQ(WellFileName("/x/run", 7, 11), "/x/run/Well_H12.fcs");
  EXPECT_EQ(WellFileName("/x/run", 0, 0), "/x/run/Well_A01.fcs");
  // Trash and ambiguous outputs sit in a "trash" subdirectory of the run.
  EXPECT_EQ(TrashFileName("/x/run"), "/x/run/trash/trash.fcs");
  EXPECT_EQ(AmbiguousFileName("/x/run"), "/x/run/trash/ambiguous.fcs");
}

// Each output names itself in "$FIL"; a file of exactly the seven barcode
// parameters keeps them in its wells (a file without parameters is no FCS
// file our own reader, or others, accept).
TEST_F(ExportTest, OutputsNameThemselvesAndSevenParameterWellsKeepTheirChannels) {
  const TPreText text = SourceText(7, "F", 32);
  TSingleMatrix data(7);
  // Three events with three codes, one for A01, one for H12 and 0, give three files of one event
  // each.
  const TByteVector codes{WellCode(0, 0), WellCode(7, 11), 0};
  // Only the first event differs between parameters, so each parameter's column is distinct.
  for (std::size_t p = 0; p < 7; ++p) data[p] = {1.0f + static_cast<float>(p), 2.0f, 3.0f};
  TempDir dir;
  const ExportJob job{&text, &data, 3, &codes, {0, 1, 2, 3, 4, 5, 6}, false, dir.str(), "pool.fcs"};
  // Both exporters must produce the same self-naming, seven-parameter files.
  for (const ExportResult& r : {ExportPlate(job), ExportPlateReference(job)}) {
    ASSERT_EQ(r.files.size(), 3u);
    for (const std::string& file : r.files) {
      const TFCStream back(file, false, true, [](const std::string&) {});
      const TDataSet& ds = *back.dataset[0];
      // `$FIL` holds the file's own name after its last '/', not the source's "pool.fcs".
      EXPECT_EQ(ds.Text->GetValue("$FIL"), file.substr(file.rfind('/') + 1));
      // All seven parameters are barcode bits and `include` is false, yet each output still keeps
      // all seven.
      EXPECT_EQ(ds.parcount(), 7) << file;
      EXPECT_EQ(ds.GetEventCount(), 1) << file;
    }
  }
}

}  // namespace
}  // namespace dbc
