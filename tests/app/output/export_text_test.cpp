// The keyword texts of exported files: parameter keys of every spelling,
// spillover restricted to the parameters kept, repeated keys, the keywords
// FCS 3.0 requires, segments an output does not have, log-amplified
// parameters made linear, and the origin keywords.
#include "app/output/export_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "support/fcs_builder.h"

namespace dbc {
namespace {

using Pairs = test::Keywords;
using test::KeywordStore;

// Five float32 parameters named A..E, with extra pairs.
TPreText Five(const Pairs& extra = {}) {
  // Five header pairs and four keys for each of the five parameters make the 25 pairs the
  // repeated-key test counts; with float data no parameter here is converted.
  Pairs p{{"$BYTEORD", "4,3,2,1"}, {"$DATATYPE", "F"}, {"$MODE", "L"}, {"$PAR", "5"}, {"$TOT", "3"}};
  for (int n = 1; n <= 5; ++n) {
    const std::string k = "$P" + std::to_string(n);
    // 'A' + n - 1 names parameters 1 to 5 A to E, which the spillover cases refer to by name.
    p.emplace_back(k + "N", std::string(1, static_cast<char>('A' + n - 1)));
    p.emplace_back(k + "B", "32");
    p.emplace_back(k + "E", "0,0");
    p.emplace_back(k + "R", "1024");
  }
  // The extra pairs come after every parameter key, so a repeated key among them meets Five()'s
  // value first.
  p.insert(p.end(), extra.begin(), extra.end());
  return KeywordStore(p);
}

// Each parameter gets the column {1, 2}, two events; the well and the path become the origin
// keywords. keep holds 0-based indices of the parameters written, and the nth index in it becomes
// parameter n + 1.
TPreText Output(const TPreText& source, const TIntVector& keep, int parcount = 5) {
  const TSingleMatrix data(static_cast<std::size_t>(parcount), TSingleVector{1.0f, 2.0f});
  return OutputText(source, parcount, keep, ParameterOutputs(source, parcount, data, 2), "C07",
                    "/runs/plate 3.fcs");
}

// With keep {0, 2, 4}, old parameters 1, 3 and 5 become 1, 2 and 3. The number is the digits after
// the P, whatever follows, so P5Lin2x and the bare $P5 are renamed and $p5s becomes $p3s in its
// own case. P7DISPLAY, beyond $PAR 5, and PTHRESVOL and $PLATEID, with no digits there, pass
// unchanged.
TEST(ExportText, ParameterKeysOfEverySpellingFollowTheirParameter) {
  // Parameters 2 and 4 (0-based 1 and 3) are removed.
  const TPreText out = Output(Five({{"P2DISPLAY", "LOG"},
                                    {"P4DISPLAY", "LIN"},
                                    {"p5display", "LOG"},
                                    {"@P3GAIN", "2"},
                                    {"@P2GAIN", "3"},
                                    {"$p5s", "long"},
                                    {"P5Lin2x", "y"},
                                    {"$P5", "bare"},
                                    {"P7DISPLAY", "beyond the count"},
                                    {"PTHRESVOL", "1"},
                                    {"$PLATEID", "p"}}),
                              {0, 2, 4});
  // @P2GAIN holds 2, the value of old parameter 3, not the 3 of the removed parameter 2.
  const Pairs expected{{"P3DISPLAY", "LOG"}, {"@P2GAIN", "2"},  {"$p3s", "long"},
                       {"P3Lin2x", "y"},     {"$P3", "bare"},   {"P7DISPLAY", "beyond the count"},
                       {"PTHRESVOL", "1"},   {"$PLATEID", "p"}};
  for (const auto& [k, v] : expected) EXPECT_EQ(out.GetValue(k), v) << k;
  // The old names of renamed keys are gone as well as every key of the two removed parameters.
  for (const char* gone : {"P2DISPLAY", "P4DISPLAY", "@P3GAIN", "$P4N", "$P5N", "$P4R", "p5display"})
    EXPECT_EQ(out.KeyIndex(gone), -1) << gone;
  EXPECT_EQ(out.GetValue("$P1N"), "A");
  EXPECT_EQ(out.GetValue("$P2N"), "C");
  EXPECT_EQ(out.GetValue("$P3N"), "E");
  // $PAR counts the three parameters kept.
  EXPECT_EQ(out.GetValue("$PAR"), "3");
}

// FCS 2.0 compensation "$DFCiTOj": kept with both its parameters and
// renumbered like them, removed with either.
TEST(ExportText, CompensationKeysFollowTheirParameters) {
  // Old parameters 1, 3 and 5 become 1, 2 and 3: 1TO3 turns into 1TO2, 3to5 into 2to3 and 5TO1
  // into 3TO1. 2TO3 and 4TO4 name a removed parameter and 9 lies beyond $PAR, so those go; X is no
  // number, so that key passes unchanged.
  const TPreText out = Output(Five({{"$DFC1TO3", "0.1"},
                                    {"$dfc3to5", "0.2"},
                                    {"$DFC2TO3", "0.3"},
                                    {"$DFC5TO1", "0.4"},
                                    {"$DFC4TO4", "0.5"},
                                    {"$DFC9TO1", "0.6"},
                                    {"$DFCXTO1", "x"}}),
                              {0, 2, 4});
  const Pairs expected{{"$DFC1TO2", "0.1"}, {"$dfc2to3", "0.2"}, {"$DFC3TO1", "0.4"}, {"$DFCXTO1", "x"}};
  for (const auto& [k, v] : expected) EXPECT_EQ(out.GetValue(k), v) << k;
  int dfc = 0;
  // The prefix is compared without regard to case, so the lowercase key counts; the length test
  // leaves out a key that is only the prefix, and the bool adds 0 or 1.
  for (const auto& k : out.keys) dfc += k.size() > 4 && SameTextAscii(k.substr(0, 4), "$DFC");
  // Four remain: the three renamed keys and $DFCXTO1.
  EXPECT_EQ(dfc, 4);
}

TEST(ExportText, RepeatedKeysAreWrittenOnceWithTheFirstValue) {
  // $fil repeats $FIL in another case and $P1N repeats Five()'s first name; the repeats and the
  // third $FIL are all dropped.
  const TPreText out = Output(Five({{"$FIL", "first"}, {"$fil", "second"}, {"$P1N", "again"}, {"$FIL", "third"}}),
                              {0, 1, 2, 3, 4});
  int fil = 0;
  // Counted without regard to case, so a surviving $fil would also count.
  for (const auto& k : out.keys) fil += SameTextAscii(k, "$FIL") ? 1 : 0;
  EXPECT_EQ(fil, 1);
  EXPECT_EQ(out.GetValue("$FIL"), "first");
  // The first $P1N, from Five(), wins over the later value.
  EXPECT_EQ(out.GetValue("$P1N"), "A");
  // Five()'s 25 pairs and $FIL, then $NEXTDATA, the four offsets of the
  // other segments and the two origin keywords.
  EXPECT_EQ(out.count(), 25 + 1 + 1 + 4 + 2);
}

// Each case gives a spillover keyword, its value, the parameters kept and the value expected, or
// nullptr when the keyword must go.
TEST(ExportText, SpilloverRestrictedToTheParametersKept) {
  struct Case {
    const char* name;
    std::string key, value;
    TIntVector keep;
    const char* expected;  // nullptr: removed
  };
  // In numbers the matrix covers parameters 1, 3 and 5 row by row; keeping 1, 4 and 5 drops 3, so
  // rows and columns one and three remain, 1, 0.2 and 0.5, 1, and parameter 5 is renumbered 3.
  // Names stay names, matched after trimming and regardless of case, so " a " is A. SPILL refers
  // by name, so 1 and 2 match none. A $COMP without references covers the first parameters in
  // order.
  const Case cases[] = {
      {"numbers", "$SPILLOVER", "3,1,3,5,1,0.1,0.2,0.3,1,0.4,0.5,0.6,1", {0, 3, 4}, "2,1,3,1,0.2,0.5,1"},
      {"numbersAllKept", "$SPILLOVER", "2,4,5,1,0.5,0.25,1", {0, 3, 4}, "2,2,3,1,0.5,0.25,1"},
      {"names", "$SPILLOVER", "3,A,C,E,1,0.1,0.2,0.3,1,0.4,0.5,0.6,1", {0, 3, 4}, "2,A,E,1,0.2,0.5,1"},
      {"namesBlankAndCase", "$SPILLOVER", "2, a ,E,1,0.1,0.2,1", {1, 4}, "1,E,1"},
      {"spill", "SPILL", "3,A,C,E,1,0.1,0.2,0.3,1,0.4,0.5,0.6,1", {2}, "1,C,1"},
      {"spillNamesOnly", "SPILL", "2,1,2,1,0,0,1", {0, 1, 2}, nullptr},
      {"compWithReferences", "$COMP", "2,2,3,1,0.5,0.25,1", {2, 3, 4}, "1,1,1"},
      {"compPositional", "$COMP", "3,1,0.1,0.2,0.3,1,0.4,0.5,0.6,1", {0, 2, 3, 4}, "2,1,0.2,0.5,1"},
      {"noneRemains", "$SPILLOVER", "2,1,2,1,0.5,0.25,1", {2, 3, 4}, nullptr},
      {"unreadable", "$SPILLOVER", "2,1,2,1,0.5", {0, 1, 2}, nullptr},
      {"noParameter", "$SPILLOVER", "2,1,9,1,0.5,0.25,1", {0, 1, 2}, nullptr},
      {"zero", "$SPILLOVER", "0", {0, 1, 2}, nullptr},
      {"coefficientsAsWritten", "$SPILLOVER", "2,1,2,1.000,5E-2,0.0250,1.0,extra", {0, 1, 2}, "2,1,2,1.000,5E-2,0.0250,1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is one extra pair on Five(), written with only the parameters of c.keep.
    const TPreText out = Output(Five({{c.key, c.value}}), c.keep);
    if (c.expected) {
      // Coefficients are copied as written, 5E-2 and 0.0250 included, while the trailing field
      // beyond the matrix is dropped.
      EXPECT_EQ(out.GetValue(c.key), c.expected);
    } else {
      // An unreadable or empty list, a reference to no parameter, or one with no parameter left
      // takes the keyword out altogether.
      EXPECT_EQ(out.KeyIndex(c.key), -1);
    }
    // With every parameter kept (the trash file) the keyword stays as it was.
    EXPECT_EQ(Output(Five({{c.key, c.value}}), {0, 1, 2, 3, 4}).GetValue(c.key), c.value);
  }
}

TEST(ExportText, SegmentsAndRequiredKeywords) {
  // An FCS 2.0 text: no offsets of other segments, no $PnE, $PnR, $PnN for
  // the second parameter, a chain pointer, integer data.
  const TPreText source = KeywordStore({{"$BYTEORD", "4,3,2,1"},
                                {"$DATATYPE", "I"},
                                {"$MODE", "L"},
                                {"$PAR", "2"},
                                {"$TOT", "2"},
                                {"$NEXTDATA", "363602"},
                                {"$BEGINANALYSIS", "2744"},
                                {"$ENDANALYSIS", "127310"},
                                {"$BEGINSTEXT", "000000000000"},
                                {"$P1N", "FSC"},
                                {"$P1B", "16"},
                                {"$P1R", "1024"},
                                {"$P1E", "0,0"},
                                {"$P2B", "16"}});
  // Two parameters of two events; the second's largest value, 299.2, is what its missing $P2R is
  // derived from, rounded up to 300.
  const TSingleMatrix data{{1, 2}, {7.5f, 299.2f}};
  // From 16-bit integer source data the output is float, 32 bits a parameter in byte order
  // 1,2,3,4; the chain pointer and each segment offset read 0, and the absent $ENDSTEXT is added.
  const TPreText out = OutputText(source, 2, {0, 1}, ParameterOutputs(source, 2, data, 2), "trash", "a.fcs");
  const Pairs expected{{"$NEXTDATA", "0"},   {"$BEGINANALYSIS", "0"}, {"$ENDANALYSIS", "0"},
                       {"$BEGINSTEXT", "0"}, {"$ENDSTEXT", "0"},      {"$DATATYPE", "F"},
                       {"$BYTEORD", "1,2,3,4"}, {"$MODE", "L"},       {"$PAR", "2"},
                       {"$P1B", "32"},       {"$P1E", "0,0"},         {"$P1R", "1024"},
                       {"$P1N", "FSC"},      {"$P2B", "32"},          {"$P2E", "0,0"},
                       {"$P2R", "300"},      {"$P2N", "nn1"},         {"DEBARCODE_WELL", "trash"},
                       {"DEBARCODE_SOURCE", "a.fcs"}};
  for (const auto& [k, v] : expected) EXPECT_EQ(out.GetValue(k), v) << k;
  // Keys kept in their places; missing ones appended.
  EXPECT_EQ(out.KeyIndex("$NEXTDATA"), 5);
  EXPECT_GT(out.KeyIndex("$ENDSTEXT"), out.KeyIndex("$P2B"));
  // A histogram-mode source: the output is list mode.
  TPreText histogram = source;
  // Values[2] is the $MODE pair; C marks a histogram-mode source.
  histogram.Values[2] = "C";
  EXPECT_EQ(OutputText(histogram, 2, {0, 1}, ParameterOutputs(histogram, 2, data, 2), "A01", "").GetValue("$MODE"), "L");
  // An empty source path writes no DEBARCODE_SOURCE key.
  EXPECT_EQ(OutputText(histogram, 2, {0, 1}, ParameterOutputs(histogram, 2, data, 2), "A01", "").KeyIndex("DEBARCODE_SOURCE"), -1);
}

TEST(ExportText, LogAmplifiedChannelsBecomeLinear) {
  // Each case gives the data type, $P1E, an optional $P1R and the column's top, then the
  // conversion expected and the $P1E and $P1R written.
  struct Case {
    const char* name;
    const char* datatype;
    const char* e;
    const char* r;      // nullptr: no $PnR
    float top;          // largest value of the column
    bool linear;
    double decades, offset, range;
    const char* newE;   // $PnE written
    const char* newR;   // $PnR written
  };
  // Decades and offset come from $P1E, the range from $P1R or else 2 to the power of $P1B, 65536
  // for 16 bits, and an offset of 0 counts as 1. The range written is offset times ten to the
  // decades, 10000 in fourDecades and 1024 in offset, unless the top goes further: 1023 of 1000
  // channels over 4 decades is ten to 4.092, about 12360. Float and double data are taken as
  // linear and only get $PnE 0,0; ASCII without $P1R and malformed $P1E stay as written.
  const Case cases[] = {
      {"fourDecades", "I", "4,1", "1024", 1023, true, 4, 1, 1024, "0,0", "10000"},
      {"offsetZeroIsOne", "I", "4.0,0", "1024", 1023, true, 4, 1, 1024, "0,0", "10000"},
      {"offset", "I", " 4.0,0.1024", "1024", 1023, true, 4, 0.1024, 1024, "0,0", "1024"},
      {"beyondTheRange", "I", "4,1", "1000", 1023, true, 4, 1, 1000, "0,0", "12360"},
      {"noRangeTakesTheBits", "I", "3,1", nullptr, 10, true, 3, 1, 65536, "0,0", "1000"},
      {"ascii", "A", "4,1", "1024", 1023, true, 4, 1, 1024, "0,0", "10000"},
      {"asciiWithoutRange", "A", "4,1", nullptr, 1023, false, 0, 0, 0, "4,1", "1024"},
      {"linear", "I", "0,0", "1024", 1023, false, 0, 0, 0, "0,0", "1024"},
      {"linearGain", "I", "0,1", "1024", 1023, false, 0, 0, 0, "0,1", "1024"},
      {"floatsAreLinear", "F", "4,1", "262144", 5, false, 0, 0, 0, "0,0", "262144"},
      {"doubles", "D", "2,1", "100", 5, false, 0, 0, 0, "0,0", "100"},
      {"malformed", "I", "x,1", "1024", 1023, false, 0, 0, 0, "x,1", "1024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only $P1R is optional, so its absence is what decides the range in noRangeTakesTheBits and
    // asciiWithoutRange.
    Pairs p{{"$DATATYPE", c.datatype}, {"$MODE", "L"}, {"$PAR", "1"}, {"$P1N", "FL1"}, {"$P1B", "16"}, {"$P1E", c.e}};
    if (c.r) p.emplace_back("$P1R", c.r);
    const TPreText source = KeywordStore(p);
    // One parameter whose column runs from 0 to top.
    const TSingleMatrix data{{0, c.top}};
    const auto params = ParameterOutputs(source, 1, data, 2);
    ASSERT_EQ(params.size(), 1u);
    // linear is set only for a channel to be converted; every other case leaves it empty.
    ASSERT_EQ(params[0].linear.has_value(), c.linear);
    if (c.linear) {
      EXPECT_EQ(params[0].linear->decades, c.decades);
      EXPECT_EQ(params[0].linear->offset, c.offset);
      EXPECT_EQ(params[0].linear->range, c.range);
    }
    const TPreText out = OutputText(source, 1, {0}, params, "A01", "");
    EXPECT_EQ(out.GetValue("$P1E"), c.newE);
    EXPECT_EQ(out.GetValue("$P1R"), c.newR);
  }
}

}  // namespace
}  // namespace dbc
