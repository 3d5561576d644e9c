#pragma once
// A barcoded plate whose samples fill only some rows, as FCS bytes: float
// data, parameters BC7 .. BC1 (bits 1 .. 7) and then FSC-A, each event in a
// well of the rows given, each barcode channel drawn from a low ("off") or
// a high ("on") population as the well's code says. With rows A..D only,
// bit 6 (rows E..H) is off in every event: its channel has one population.
#include <cstdint>
#include <string>

namespace dbc::test {

struct PartialPlate {
  std::string bytes;
  // The events each well received, [row][column].
  std::int64_t wells[8][12] = {};
};

PartialPlate PartialPlateBytes(int events, int firstRow, int lastRow, std::uint32_t seed = 1);

}  // namespace dbc::test
