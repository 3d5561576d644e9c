// The plate layout: well lists, sample sheets, the bits a layout fixes,
// and the engine with a layout (fixed bits, the unused-wells count, the
// partial plate it makes right).
#include "app/engine/plate_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/engine/classification.h"
#include "app/engine/debarcoder.h"
#include "app/engine/plain_classification.h"
#include "app/engine/plate.h"
#include "app/engine/recorded_settings.h"
#include "app/engine/verify_split.h"
#include "app/output/export.h"
#include "app/output/run_record.h"
#include "app/output/verify_folder.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "support/expect_error.h"
#include "support/partial_plate.h"
#include "util/errors.h"

namespace dbc {
namespace {

using testing_support::ExpectClassifiedFromScratch;
using testing_support::TempDir;

std::string Used(const PlateLayout& l) { return WellListText(l); }

TEST(WellList, GoodListsAndTheirWells) {
  const struct {
    const char* list;
    const char* wells;  // WellListText of the result
    int count;
  } cases[] = {
      {"A01-D12", "A01-D12", 48},
      {"D12-A01", "A01-D12", 48},  // corners in any order
      {"A12-D01", "A01-D12", 48},
      {"A01-A06,B01-B06,H12", "A01-B06,H12", 13},
      {"a1, b2 ,H12", "A01,B02,H12", 3},  // "A1" and "A01", either case, blanks around items
      {"C05", "C05", 1},
      {"A01-H12", "A01-H12", 96},
      {"A01-A12,A01-A12", "A01-A12", 12},  // overlaps count once
      {"B03-C04,E07", "B03-C04,E07", 5},
      {"A01,A03", "A01,A03", 2},
  };
  for (const auto& c : cases) {
    const PlateLayout l = ParseWellList(c.list);
    EXPECT_EQ(Used(l), c.wells) << c.list;
    EXPECT_EQ(UsedWellCount(l), c.count) << c.list;
    // The short text reads back to the same wells.
    EXPECT_EQ(ParseWellList(Used(l)), l) << c.list;
  }
}

TEST(WellList, BadItemsAreNamed) {
  const std::string hint =
      "; give wells A01 to H12 and rectangles between two corner wells, comma-separated (A01-D12,H12)";
  const struct {
    const char* list;
    const char* message;
  } cases[] = {
      {"A13", "The well list holds 'A13', and 'A13' is no well"},
      {"I01", "The well list holds 'I01', and 'I01' is no well"},
      {"A01-A13", "The well list holds 'A01-A13', and 'A13' is no well"},
      {"A01-", "The well list holds 'A01-', and '' is no well"},
      {"A00", "The well list holds 'A00', and 'A00' is no well"},
      {"A001", "The well list holds 'A001', and 'A001' is no well"},
      {"A01,,B01", "The well list holds '', an empty item"},
      {"A01;B01", "The well list holds 'A01;B01', and 'A01;B01' is no well"},
      {"1A", "The well list holds '1A', and '1A' is no well"},
  };
  for (const auto& c : cases) EXPECT_THROW_MSG(ParseWellList(c.list), Exception, c.message + hint);
  EXPECT_THROW_MSG(ParseWellList(" "), Exception, "The well list is empty" + hint);
}

TEST(SampleSheet, EdgeCasesOfTheCsv) {
  // BOM, CRLF, blank lines, quotes with commas and quotes inside, "A1" and
  // "A01", columns in another order, an extra column, a well without name.
  const PlateLayout l = ParseSampleSheet(
      "\xEF\xBB\xBFSample,Well,notes\r\n"
      "\"Patient 1, day 0\",A1,x\r\n"
      "\r\n"
      "\"say \"\"hi\"\"\",A02,\r\n"
      ",b03\r\n"
      "  plain  ,H12,\n",
      "sheet.csv");
  EXPECT_EQ(Used(l), "A01-A02,B03,H12");
  EXPECT_EQ(l.sample[0], "Patient 1, day 0");
  EXPECT_EQ(l.sample[1], "say \"hi\"");
  EXPECT_EQ(l.sample[14], "");
  EXPECT_EQ(l.sample[95], "plain");
  // Only the well column: every listed well used, no names.
  EXPECT_EQ(Used(ParseSampleSheet("well\nC01\nC02", "s")), "C01-C02");
  // A name that is no UTF-8 (a sheet saved as Latin-1) is kept as UTF-8.
  EXPECT_EQ(ParseSampleSheet("well,sample\nA01,caf\xE9\n", "s").sample[0], "caf\xC3\xA9");

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"", "s is empty; a sample sheet starts with the header line well,sample"},
      {"well;sample\nA01;x\n",
       "s, line 1: the header has no column \"well\"; a sample sheet starts with the header line well,sample "
       "(comma-separated)"},
      {"well,sample\nA01,x\nB01,y\nA1,z\n", "s, line 4: well A01 is listed again (first on line 2)"},
      {"well,sample\nA13,x\n", "s, line 2: 'A13' is no well of the plate (A01 to H12)"},
      {"well,sample\n\n\nZ9,x\n", "s, line 4: 'Z9' is no well of the plate (A01 to H12)"},
      {"well,sample\nA01,x,y\n", "s, line 2: 3 fields, the header has 2; put a name holding a comma in quotes"},
      {"well,sample\nA01,\"open\n", "s, line 2: a quote is not closed"},
      {"well,sample\nA01,\"a\nb\"\n", "s, line 2: the sample name holds a line break or another control character"},
      {"well,sample\nA01,\"a\"b\n", "s, line 2: text after a quoted field; put the whole field in quotes"},
      {"well,sample\n", "s names no well; a layout needs at least one used well"},
  };
  for (const auto& c : bad) EXPECT_THROW_MSG(ParseSampleSheet(c.text, "s"), Exception, c.message);
}

TEST(SampleSheet, ReadFromAFile) {
  TempDir dir;
  const std::string path = (dir.path / "layout.csv").string();
  std::ofstream(path) << "well,sample\nA01,s1\nA02,s2\n";
  const PlateLayout l = ReadSampleSheet(path);
  EXPECT_EQ(Used(l), "A01-A02");
  EXPECT_EQ(l.sample[1], "s2");
  EXPECT_THROW(ReadSampleSheet((dir.path / "none.csv").string()), Exception);
  // A file far too large for a sheet is refused before it is parsed.
  std::ofstream(path) << std::string((1 << 20) + 10, 'x');
  EXPECT_THROW_MSG(ReadSampleSheet(path), Exception,
                   "The sample sheet \"" + path + "\" is larger than 1 MB; is it a sample sheet?");
}

TEST(FixedBits, TheBitsEveryUsedWellShares) {
  // Rows A..D: bit 6 (rows E..H) is off everywhere.
  FixedBits f = FixedBitsOf(ParseWellList("A01-D12"));
  for (int bit = 1; bit <= 7; ++bit)
    EXPECT_EQ(f[static_cast<std::size_t>(bit - 1)], bit == 6 ? FixedBit::Off : FixedBit::None) << bit;
  // Columns 7..12 of rows E..H: bits 6 and 7 on.
  f = FixedBitsOf(ParseWellList("E07-H12"));
  EXPECT_EQ(f[5], FixedBit::On);
  EXPECT_EQ(f[6], FixedBit::On);
  EXPECT_EQ(f[0], FixedBit::None);
  // One well: every bit fixed to its code.
  f = FixedBitsOf(ParseWellList("C05"));
  for (int j = 0; j < 7; ++j)
    EXPECT_EQ(f[static_cast<std::size_t>(j)], (WellCode(2, 4) >> j) & 1 ? FixedBit::On : FixedBit::Off);
  // The whole plate fixes nothing.
  f = FixedBitsOf(ParseWellList("A01-H12"));
  for (const FixedBit b : f) EXPECT_EQ(b, FixedBit::None);
  EXPECT_STREQ(FixedBitText(FixedBit::Off), "always off (layout)");
  EXPECT_STREQ(FixedBitText(FixedBit::On), "always on (layout)");
  // The codes of the wells left empty.
  const std::array<bool, 128> unused = UnusedWellCodes(ParseWellList("A01-D12"));
  for (int code = 0; code < 128; ++code) {
    const TWellPos w = CodeWell(code);
    EXPECT_EQ(unused[static_cast<std::size_t>(code)], w.col >= 0 && w.row >= 4) << code;
  }
}

TEST(Classification, AFixedBitAgreesWithThePlainRule) {
  const float values[] = {0.0f,
                          1.0f,
                          -1.0f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const double thresholds[] = {0.0, 1.0, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (const FixedBit f : {FixedBit::None, FixedBit::Off, FixedBit::On})
    for (const double t : thresholds)
      for (const double m : {0.0, 0.5, 1e300})
        for (const float v : values) {
          const BitBounds b = BoundsOf(t, m, f);
          ASSERT_EQ(BitSet(v, b), BitSetReference(v, t, f)) << v << " " << t;
          ASSERT_EQ(BitAmbiguous(v, b), BitAmbiguousReference(v, t, m, f)) << v << " " << t << " " << m;
          if (f != FixedBit::None) {
            ASSERT_EQ(BitSet(v, b), f == FixedBit::On);
          }
        }
}

TEST(LayoutEngine, FixedBitsLiveMovesMatchThePlainReference) {
  const test::PartialPlate plate = test::PartialPlateBytes(6000, 0, 7, 5);
  Debarcoder engine;
  engine.OpenBytes(plate.bytes, "plate.fcs");
  engine.ProposeBits();
  engine.Load();
  std::mt19937 rng(11);
  const char* layouts[] = {"A01-D12", "E07-H12", "C05", "A01-H12", "A01-A06,B01-B06,H12", "B02-G11"};
  const double inf = std::numeric_limits<double>::infinity();
  for (int move = 0; move < 300; ++move) {
    const unsigned what = rng() % 10;
    if (what == 0) {
      engine.SetLayout(rng() % 5 == 0 ? std::nullopt
                                      : std::optional<PlateLayout>(ParseWellList(layouts[rng() % std::size(layouts)])));
    } else if (what == 1) {
      engine.SetMargin(rng() % 2 ? 0.0 : 0.05 * static_cast<double>(rng() % 6));
    } else {
      const int bit = 1 + static_cast<int>(rng() % 7);
      const TSingleVector& v = engine.TransformedColumn(bit);
      const double choices[] = {static_cast<double>(v[rng() % v.size()]), -inf, inf, engine.GuessedThreshold(bit),
                                -1.0 + 6.0 * static_cast<double>(rng() % 1000) / 1000.0};
      engine.SetThreshold(bit, choices[rng() % std::size(choices)]);
    }
    ExpectClassifiedFromScratch(engine);
    if (HasFatalFailure()) return;
    // A fixed bit is read the same by every event, whatever its threshold.
    for (int bit = 1; bit <= 7; ++bit)
      if (engine.Fixed(bit) != FixedBit::None) {
        ASSERT_EQ(engine.EventsAbove(bit), engine.Fixed(bit) == FixedBit::On ? engine.Events() : 0);
      }
  }
  engine.Reclassify();
  ExpectClassifiedFromScratch(engine);
}

// The half-used plate: samples in rows A..D only. Bit 6 (rows E..H) has one
// population; without a layout its guessed threshold splits it and sends
// events to rows E..H, with a warning. With the layout A01-D12 the bit is
// fixed off and every event reaches its well.
TEST(LayoutEngine, HalfUsedPlateIsRightWithItsLayout) {
  const test::PartialPlate plate = test::PartialPlateBytes(20000, 0, 3, 7);
  Debarcoder engine;
  engine.OpenBytes(plate.bytes, "half.fcs");
  engine.ProposeBits();
  // The valley guess: no share of a population is read on the wrong side
  // by design, so that only the bit without two populations misplaces.
  engine.SetGuess(ThresholdGuess::Valley);
  engine.Load();
  std::int64_t lowerRows = 0;
  for (int r = 4; r < 8; ++r)
    for (int c = 0; c < 12; ++c) lowerRows += engine.Counts().wells[r][c];
  EXPECT_GT(lowerRows, 20000 / 20) << "without a layout, events go to rows E..H";
  const std::vector<std::string> before = engine.Warnings();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before[0], "Bit 6 (BC2): one population only; its threshold splits it at random") << before[0];

  engine.SetLayout(ParseWellList("A01-D12"));
  EXPECT_EQ(engine.Fixed(6), FixedBit::Off);
  for (int bit = 1; bit <= 7; ++bit)
    if (bit != 6) {
      EXPECT_EQ(engine.Fixed(bit), FixedBit::None);
    }
  const PlateCounts& c = engine.Counts();
  std::int64_t misplaced = 0;
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 12; ++col) {
      if (r >= 4) {
        EXPECT_EQ(c.wells[r][col], 0);
      }
      misplaced += std::abs(c.wells[r][col] - plate.wells[r][col]);
    }
  EXPECT_LT(misplaced, 20000 / 500) << "nearly every event in its own well";
  EXPECT_EQ(c.unusedWells + c.InWells() + c.trash + c.ambiguous, c.total);
  EXPECT_EQ(engine.EventsAbove(6), 0);
  for (const std::string& w : engine.Warnings()) EXPECT_EQ(w.find("Bit 6"), std::string::npos) << w;
  EXPECT_TRUE(std::isfinite(engine.EstimatedPrecision()));
  // A fixed bit's threshold may move: no event moves with it.
  const auto codes = engine.Codes();
  engine.SetThreshold(6, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(codes == engine.Codes());
  // A layout without wells is refused and the engine keeps its own.
  EXPECT_THROW(engine.SetLayout(PlateLayout{}), Exception);
  EXPECT_EQ(engine.Fixed(6), FixedBit::Off);
}

// Export with a layout: the unused-wells file, $SMNO of the named wells,
// the record's layout, and verify re-splitting with it (and catching a
// record whose layout was altered).
TEST(LayoutEngine, ExportRecordAndVerify) {
  TempDir dir;
  const test::PartialPlate plate = test::PartialPlateBytes(8000, 0, 3, 9);
  const std::string input = (dir.path / "half.fcs").string();
  std::ofstream(input, std::ios::binary) << plate.bytes;
  Debarcoder engine;
  engine.Open(input);
  engine.ProposeBits();
  engine.Load();
  PlateLayout layout = ParseWellList("A01-C12");  // row D is not in the layout: its events are "unused"
  layout.sample[0] = "Patient 1";
  layout.sample[13] = "caf\xC3\xA9 / 2";
  engine.SetLayout(layout);
  EXPECT_EQ(engine.Fixed(6), FixedBit::Off);
  EXPECT_GT(engine.Counts().unusedWells, 0);
  const std::string out = (dir.path / "out").string();
  const ExportResult result = engine.Export(out, false);
  EXPECT_EQ(result.unusedWells, engine.Counts().unusedWells);
  ASSERT_TRUE(std::filesystem::exists(out + "/trash/unused-wells.fcs"));
  for (int col = 0; col < 12; ++col) EXPECT_FALSE(std::filesystem::exists(out + "/" + WellFileName("", 3, col)));
  {
    TFCStream s(out + "/trash/unused-wells.fcs", false, true);
    EXPECT_EQ(s.dataset[0]->GetEventCount(), result.unusedWells);
    EXPECT_EQ(s.dataset[0]->Text->GetValue("DEBARCODE_WELL"), "unused-wells");
    EXPECT_EQ(s.dataset[0]->parcount(), 8) << "every parameter, as the trash";
  }
  for (const auto& [well, sample] :
       {std::pair<std::string, std::string>{"A01", "Patient 1"}, {"B02", "caf\xC3\xA9 / 2"}, {"A02", ""}}) {
    TFCStream s(out + "/Well_" + well + ".fcs", false, true);
    EXPECT_EQ(s.dataset[0]->Text->GetValue("$SMNO"), sample) << well;
  }
  // The record keeps the layout and the fixed bit, and reads back.
  const RunRecord record = ReadRunRecord(out);
  ASSERT_TRUE(record.layout.has_value());
  EXPECT_EQ(*record.layout, layout);
  EXPECT_EQ(record.bits[5].fixed, FixedBit::Off);
  EXPECT_EQ(record.bits[0].fixed, FixedBit::None);
  EXPECT_EQ(record.unusedWells, result.unusedWells);
  EXPECT_EQ(ParseRunRecord(RunRecordJson(record)).layout, record.layout);
  EXPECT_NE(DoneMessage(out, record).find(" to wells the layout leaves empty"), std::string::npos);

  FolderCheck check = VerifyOutputFolder(out);
  VerifySplit(out, check);
  EXPECT_EQ(check.differences, std::vector<std::string>{});

  // The record's layout altered (row D used): the re-split differs.
  RunRecord altered = record;
  altered.layout = ParseWellList("A01-D12");
  WriteRunRecord(out, altered);
  check = VerifyOutputFolder(out);
  VerifySplit(out, check);
  EXPECT_NE(
      std::find_if(check.differences.begin(), check.differences.end(),
                   [](const std::string& d) { return d.rfind("unused wells: 0 events in the input's split", 0) == 0; }),
      check.differences.end())
      << testing::PrintToString(check.differences);
  EXPECT_NE(std::find_if(check.differences.begin(), check.differences.end(),
                         [](const std::string& d) { return d.rfind("Well_D01.fcs: missing", 0) == 0; }),
            check.differences.end())
      << testing::PrintToString(check.differences);
}

// A run record's layout serves the next plate through the recorded
// settings (the window's Settings... and run --settings); a layout given
// in its place wins.
TEST(LayoutEngine, RecordedSettingsCarryTheLayout) {
  TempDir dir;
  const std::string first = (dir.path / "first.fcs").string(), next = (dir.path / "next.fcs").string();
  std::ofstream(first, std::ios::binary) << test::PartialPlateBytes(4000, 0, 3, 21).bytes;
  std::ofstream(next, std::ios::binary) << test::PartialPlateBytes(3000, 0, 3, 22).bytes;
  Debarcoder engine;
  engine.Open(first);
  engine.ProposeBits();
  PlateLayout layout = ParseWellList("A01-D12");
  layout.sample[5] = "S6";
  engine.SetLayout(layout);
  engine.Load();
  const std::string out = (dir.path / "first").string();
  engine.Export(out, false);
  const RunRecord record = ReadSettingsRecord(out);

  Debarcoder other;
  other.Open(next);
  SettingsPlan plan = PlanSettings(other, record, out);
  ASSERT_TRUE(plan.layout.has_value());
  EXPECT_EQ(*plan.layout, layout);
  EXPECT_FALSE(other.Layout().has_value()) << "planning changes nothing";
  ApplySettings(other, plan);
  ASSERT_TRUE(other.Layout().has_value());
  EXPECT_EQ(*other.Layout(), layout);
  EXPECT_EQ(other.Fixed(6), FixedBit::Off);
  EXPECT_EQ(AppliedSettingsText(other, plan)
                .rfind("Applied from " + out + ": guess upper-tail, margin 0, compensation off, layout A01-D12\n", 0),
            0u)
      << AppliedSettingsText(other, plan);

  SettingsOverrides overrides;
  overrides.layout = ParseWellList("A01-H12");
  plan = PlanSettings(other, record, out, overrides);
  ApplySettings(other, plan);
  EXPECT_EQ(UsedWellCount(*other.Layout()), 96);
  EXPECT_EQ(other.Fixed(6), FixedBit::None);

  // A record without a layout leaves the file without one.
  RunRecord without = record;
  without.layout.reset();
  ApplySettings(other, PlanSettings(other, without, out));
  EXPECT_FALSE(other.Layout().has_value());
}

}  // namespace
}  // namespace dbc
