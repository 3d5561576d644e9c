#pragma once
// The engine's live classification held against the plain reference: the
// codes, ambiguous bits and counts of its transformed columns, thresholds,
// margin and plate layout (fixed bits, unused wells) computed from scratch.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "app/engine/debarcoder.h"
#include "app/engine/plate_layout.h"
#include "app/output/export.h"

namespace dbc::testing_support {

inline void ExpectClassifiedFromScratch(const Debarcoder& engine) {
  TSingleMatrix columns;
  BitParams index{};
  for (int bit = 1; bit <= 7; ++bit) {
    columns.push_back(engine.TransformedColumn(bit));
    index[static_cast<std::size_t>(bit - 1)] = bit - 1;
  }
  const auto events = static_cast<std::size_t>(engine.Events());
  const FixedBits& fixed = engine.FixedBitsOfLayout();
  const TByteVector codes = ClassifyEvents(columns, events, index, engine.Thresholds(), fixed);
  ASSERT_TRUE(codes == engine.Codes());
  const TByteVector ambiguous = AmbiguousBitsOf(columns, events, index, engine.Thresholds(), engine.Margin(), fixed);
  ASSERT_TRUE(ambiguous == engine.AmbiguousBits());
  std::array<bool, 128> unused{};
  if (engine.Layout()) unused = UnusedWellCodes(*engine.Layout());
  const PlateCounts fresh = CountCodes(codes, &ambiguous, &unused);
  const PlateCounts& live = engine.Counts();
  ASSERT_EQ(live.perCode, fresh.perCode);
  ASSERT_EQ(live.ambiguousPerCode, fresh.ambiguousPerCode);
  ASSERT_EQ(live.unusedWells, fresh.unusedWells);
  ASSERT_EQ(live.trash, fresh.trash);
  ASSERT_EQ(live.ambiguous, fresh.ambiguous);
  ASSERT_EQ(live.InWells(), fresh.InWells());
  ASSERT_EQ(live.total, fresh.total);
  ASSERT_EQ(live.total, engine.Events());
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) ASSERT_EQ(live.wells[r][c], fresh.wells[r][c]);
}

}  // namespace dbc::testing_support
