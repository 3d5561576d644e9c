#pragma once
// The plate barcode scheme: which 7-bit code belongs to which well of a
// 96-well plate (rows A..H, columns 1..12) and which codes belong to none.
//
// A well's code is a column part (bits 1, 3, 5, 7: values 1, 4, 16, 64) plus
// a row part (bits 2, 4, 6: values 2, 8, 32). The column parts always have
// one or two of the bits 3, 5 and 7 set, so the 32 codes whose bits 3, 5 and
// 7 are all clear or all set are no well and go to the trash file.
#include <array>
#include <cstdint>
#include <string>

namespace dbc {

constexpr int kPlateRows = 8;
constexpr int kPlateColumns = 12;
constexpr int kCodeCount = 128;
constexpr int kNoWellCodeCount = kCodeCount - kPlateRows * kPlateColumns;

// Position of a well, 0-based; (-1, -1) for a code that is no well.
struct TWellPos {
  std::int32_t col;
  std::int32_t row;
};

namespace plate_detail {

// r and c count from 1 (row A = 1).
constexpr std::uint8_t CodeOf(int r, int c) {
  int code = 0;
  if (c % 2 == 0) code += 1;
  if (r % 2 == 0) code += 2;
  if (c == 1 || c == 2 || c == 5 || c == 6 || c == 9 || c == 10) code += 4;
  if (r == 3 || r == 4 || r == 7 || r == 8) code += 8;
  if (c == 3 || c == 4 || c == 5 || c == 6 || c == 11 || c == 12) code += 16;
  if (r > 4) code += 32;
  if (c > 6) code += 64;
  return static_cast<std::uint8_t>(code);
}

struct Tables {
  std::uint8_t well2code[kPlateRows][kPlateColumns] = {};
  TWellPos code2well[kCodeCount] = {};
};

constexpr Tables MakeTables() {
  Tables t;
  for (auto& w : t.code2well) w = TWellPos{-1, -1};
  for (int r = 0; r < kPlateRows; ++r)
    for (int c = 0; c < kPlateColumns; ++c) {
      t.well2code[r][c] = CodeOf(r + 1, c + 1);
      t.code2well[t.well2code[r][c]] = TWellPos{c, r};
    }
  return t;
}

// Computed by the compiler: nothing fills them at run time.
inline constexpr Tables kTables = MakeTables();

}  // namespace plate_detail

// The code of the well at a 0-based row (A..H as 0..7) and column (1..12
// as 0..11); 0 outside the plate (a code that is no well).
constexpr std::uint8_t WellCode(int row, int col) {
  return row >= 0 && row < kPlateRows && col >= 0 && col < kPlateColumns ? plate_detail::kTables.well2code[row][col]
                                                                         : 0;
}
// The well of a code (its low 7 bits); (-1, -1) for a code that is no well.
constexpr TWellPos CodeWell(int code) { return plate_detail::kTables.code2well[code & 0x7F]; }

// The 32 codes that are no well, ascending.
std::array<std::uint8_t, kNoWellCodeCount> NoWellCodes();

// Row letter "A" .. "H" of a 0-based row; empty outside the plate.
const char* WellRowLetter(int row);
// "A01" .. "H12" of a 0-based row and column.
std::string WellName(int row, int col);
// The bits a code has on, in words: "bits 1, 3, 7 on (code 69)", "no bit
// on (code 0)".
std::string CodeBitsText(int code);

}  // namespace dbc
