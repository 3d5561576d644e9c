/*
 * Turns the compile-time code tables into lists and text: the codes that belong to no well
 * (scanned in ascending code order), a well's name such as A01, and a readable list of the bits a
 * code has set.
 */
#include "app/engine/plate.h"

namespace dbc {

std::array<std::uint8_t, kNoWellCodeCount> NoWellCodes() {
  std::array<std::uint8_t, kNoWellCodeCount> out{};
  std::size_t n = 0;
  for (int code = 0; code < kCodeCount; ++code)
    if (CodeWell(code).col < 0 && n < out.size()) out[n++] = static_cast<std::uint8_t>(code);
  return out;
}

const char* WellRowLetter(int row) {
  static const char* const kLetters[kPlateRows] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  return (row >= 0 && row < kPlateRows) ? kLetters[row] : "";
}

std::string WellName(int row, int col) {
  // Columns 1..9 get a leading zero so every name has three characters: col 8 gives A09, col 9
  // gives A10.
  return WellRowLetter(row) + std::string(col < 9 ? "0" : "") + std::to_string(col + 1);
}

std::string CodeBitsText(int code) {
  std::string bits;
  int on = 0;
  for (int bit = 1; bit <= 7; ++bit)
    if (code & (1 << (bit - 1))) {
      bits += (on++ ? ", " : " ") + std::to_string(bit);
    }
  const std::string tail = " (code " + std::to_string(code) + ")";
  if (on == 0) return "no bit on" + tail;
  return (on == 1 ? "bit" : "bits") + bits + " on" + tail;
}

}  // namespace dbc
