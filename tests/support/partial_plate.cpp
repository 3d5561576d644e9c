/*
 * Writes a float FCS file in memory for a barcoded plate whose events land at random only in rows
 * firstRow..lastRow, and counts the events each well gets.
 */
#include "support/partial_plate.h"

#include <random>

#include "app/engine/plate.h"
#include "support/fcs_builder.h"

namespace dbc::test {

PartialPlate PartialPlateBytes(int events, int firstRow, int lastRow, std::uint32_t seed) {
  PartialPlate plate;
  FcsBuilder b;
  b.Key("$BYTEORD", "1,2,3,4").Key("$DATATYPE", "F").Key("$MODE", "L");
  b.Key("$PAR", "8").Key("$TOT", std::to_string(events));
  for (int p = 1; p <= 8; ++p) {
    const std::string n = "$P" + std::to_string(p);
    b.Key(n + "N", p <= 7 ? "BC" + std::to_string(8 - p) : std::string("FSC-A"))
        .Key(n + "B", "32")
        .Key(n + "R", "262144");
  }
  std::mt19937 rng(seed);
  // The medians are e^3 ≈ 20 for off, e^7.6 ≈ 2000 for on and e^10 ≈ 22000 for FSC-A, all well
  // inside the 262144 range.
  std::lognormal_distribution<float> off(3.0f, 0.5f), on(7.6f, 0.35f), fsc(10.0f, 0.3f);
  const int rows = lastRow - firstRow + 1;
  for (int e = 0; e < events; ++e) {
    const int row = firstRow + static_cast<int>(rng() % static_cast<unsigned>(rows));
    const int col = static_cast<int>(rng() % 12u);
    ++plate.wells[row][col];
    const int code = WellCode(row, col);
    // Values follow parameter order, so bit 1 fills $P1, named BC7, and bit 7 fills $P7, named
    // BC1.
    for (int bit = 1; bit <= 7; ++bit) b.data += F32(((code >> (bit - 1)) & 1) ? on(rng) : off(rng));
    b.data += F32(fsc(rng));
  }
  plate.bytes = b.Build();
  return plate;
}

}  // namespace dbc::test
