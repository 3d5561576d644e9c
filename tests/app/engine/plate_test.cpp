// The plate barcode scheme: the code of every well and the trash codes.
#include "app/engine/plate.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>

namespace dbc {
namespace {

// An empty fixture that only groups the table tests under one suite name.
class PlateTables : public testing::Test {};

// The tables are the compiler's: usable in constant expressions, and right
// before any code has run.
static_assert(WellCode(0, 0) == 4 && WellCode(7, 11) == 123);
// Code 81 is the top row's last well; code 0 has no well and so reads column -1.
static_assert(CodeWell(81).col == 11 && CodeWell(81).row == 0 && CodeWell(0).col == -1);
// A row past 7 or a column below 0 lies off the plate and gets code 0, which no well uses.
static_assert(WellCode(8, 0) == 0 && WellCode(0, -1) == 0);

TEST_F(PlateTables, WellCodesAsPrinted) {
  const int expected[kPlateRows][kPlateColumns] = {
      {4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81},
      {6, 7, 18, 19, 22, 23, 66, 67, 70, 71, 82, 83},
      {12, 13, 24, 25, 28, 29, 72, 73, 76, 77, 88, 89},
      {14, 15, 26, 27, 30, 31, 74, 75, 78, 79, 90, 91},
      {36, 37, 48, 49, 52, 53, 96, 97, 100, 101, 112, 113},
      {38, 39, 50, 51, 54, 55, 98, 99, 102, 103, 114, 115},
      {44, 45, 56, 57, 60, 61, 104, 105, 108, 109, 120, 121},
      {46, 47, 58, 59, 62, 63, 106, 107, 110, 111, 122, 123},
  };
  std::set<int> distinct;
  for (int r = 0; r < kPlateRows; ++r)
    for (int c = 0; c < kPlateColumns; ++c) {
      EXPECT_EQ(WellCode(r, c), expected[r][c]) << r << "," << c;
      distinct.insert(WellCode(r, c));
      EXPECT_EQ(CodeWell(WellCode(r, c)).col, c);
      EXPECT_EQ(CodeWell(WellCode(r, c)).row, r);
      // The all-clear code 0 and the all-set code 127 are trash codes, so each well's 7-bit code
      // has between one and six bits on.
      const auto bits = std::bitset<7>(WellCode(r, c)).count();
      EXPECT_GE(bits, 1u);
      EXPECT_LE(bits, 6u);
    }
  // 96 distinct codes for 8 rows by 12 columns: no two wells share a code.
  EXPECT_EQ(distinct.size(), 96u);
}

TEST_F(PlateTables, TrashCodesHaveBits357AllClearOrAllSet) {
  int trash = 0;
  for (int code = 0; code < kCodeCount; ++code) {
    // Bit n has value 2^(n-1), so bits 3, 5 and 7 are the values 4, 16 and 64.
    const int b357 = code & (4 | 16 | 64);
    const bool noWell = b357 == 0 || b357 == (4 | 16 | 64);
    EXPECT_EQ(CodeWell(code).col == -1, noWell) << code;
    EXPECT_EQ(CodeWell(code).col == -1, CodeWell(code).row == -1) << code;
    trash += noWell;
  }
  // Bits 3, 5 and 7 take two trash patterns, and the other four bits take any of 16, so 2 * 16 =
  // 32 trash codes; the remaining 96 of 128 are the wells.
  EXPECT_EQ(trash, 32);
}

TEST_F(PlateTables, NamedCorners) {
  struct Case {
    int code, col, row;
  };
  // 85 is 64+16+4+1 and 84 is 64+16+4, so bits 3, 5 and 7 are all set and there is no well; 1 has
  // them all clear.
  const Case cases[] = {{0, -1, -1},  {127, -1, -1}, {4, 0, 0},   {81, 11, 0},  {46, 0, 7},
                        {123, 11, 7}, {85, -1, -1},  {84, -1, -1}, {1, -1, -1}, {72, 6, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodeWell(c.code).col, c.col) << c.code;
    EXPECT_EQ(CodeWell(c.code).row, c.row) << c.code;
  }
  EXPECT_STREQ(WellRowLetter(2), "C");
  EXPECT_STREQ(WellRowLetter(8), "");
}

TEST(Plate, WellNamesAndCodeTexts) {
  EXPECT_EQ(WellName(0, 0), "A01");
  // Columns are numbered from 1 and padded to two digits: column index 8 gives "09".
  EXPECT_EQ(WellName(1, 8), "B09");
  EXPECT_EQ(WellName(7, 11), "H12");
  struct Case {
    int code;
    const char* text;
  };
  // Code 81 is 64+16+1, so bits 7, 5 and 1 are on, listed in rising order.
  const Case cases[] = {{0, "no bit on (code 0)"},
                        {4, "bit 3 on (code 4)"},
                        {81, "bits 1, 5, 7 on (code 81)"},
                        {127, "bits 1, 2, 3, 4, 5, 6, 7 on (code 127)"}};
  for (const auto& c : cases) EXPECT_EQ(CodeBitsText(c.code), c.text);
  // A01's code, in words.
  EXPECT_EQ(CodeBitsText(WellCode(0, 0)), "bit 3 on (code 4)");
}

}  // namespace
}  // namespace dbc
