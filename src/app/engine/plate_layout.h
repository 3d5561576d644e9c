#pragma once
// The plate layout: which wells of the plate hold samples, and the sample
// name of each when a sample sheet gives one.
//
// A layout comes from a well list ("A01-D12", "A01-A06,B01-B06,H12": wells
// and rectangles between two corner wells, comma-separated) or from a sample
// sheet (CSV with the header "well,sample"; every well it lists is used).
// With a layout, a bit whose value is the same in the code of every used
// well is fixed: it is not thresholded, every event reads it as that value.
// Events whose code is a well the layout leaves empty are counted apart
// (the "unused wells"): their share measures how many events a threshold
// sends to a wrong well.
#include <array>
#include <cstdint>
#include <string>

namespace dbc {

constexpr int kPlateWells = 96;

struct PlateLayout {
  std::array<bool, kPlateWells> used{};         // index row * 12 + column
  std::array<std::string, kPlateWells> sample;  // empty: no name given
  friend bool operator==(const PlateLayout&, const PlateLayout&) = default;
};

// A well's index (row * 12 + column, 0-based) from its name: "A01" or
// "A1", the row letter in either case; -1 for anything else.
int WellIndexOf(const std::string& name);

// The wells of a list. Raises dbc::Exception naming the item that is no
// well or rectangle ("A13", "I01", "A01-"), and for a list without wells.
PlateLayout ParseWellList(const std::string& list);

// The wells of a sample sheet's text (`name` names it in messages): CSV
// with a header line holding the columns "well" and "sample" (any order,
// any case; "sample" may be missing; other columns are ignored), one well
// a line, fields quoted with '"' when they hold a comma or a quote ("" is
// a quote inside). A byte order mark, CRLF line ends and blank lines are
// accepted. A well that is no well, a well listed twice, a line with more
// fields than the header, a sample name with a control character, and a
// sheet without wells are errors naming the line.
PlateLayout ParseSampleSheet(const std::string& text, const std::string& name);
// The same from a file (at most 1 MB).
PlateLayout ReadSampleSheet(const std::string& path);

// Used wells.
int UsedWellCount(const PlateLayout& layout);
// The used wells as a short list: rectangles of whole row runs where they
// form one ("A01-D12"), else runs per row ("A01-A06,B01-B06,H12").
std::string WellListText(const PlateLayout& layout);

// How the layout fixes a bit.
enum class FixedBit : std::uint8_t { None, Off, On };
using FixedBits = std::array<FixedBit, 7>;  // bits 1..7
// Per bit: Off when the bit is clear in the code of every used well, On
// when it is set in every one, else None.
FixedBits FixedBitsOf(const PlateLayout& layout);
// "always off (layout)", "always on (layout)"; empty for None.
const char* FixedBitText(FixedBit fixed);
// "off", "on"; empty for None (the run record's words).
const char* FixedBitName(FixedBit fixed);

// Per code: true for the code of a well the layout leaves empty.
std::array<bool, 128> UnusedWellCodes(const PlateLayout& layout);

}  // namespace dbc
