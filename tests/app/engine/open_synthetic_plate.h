#pragma once
// A synthetic plate written to a file and opened in the engine with its
// bits proposed, for tests that measure a classification against the
// plate's intended codes.
#include <cstddef>
#include <string>

#include "app/engine/debarcoder.h"
#include "app/synth/synthetic_plate.h"
#include "fcs/dataset.h"

namespace dbc::testing_support {

// Writes the plate to `path`, opens it in `engine` and proposes its bits;
// returns its TrueCode column (the engine's, valid while it holds the file).
inline const TSingleVector& OpenSyntheticPlate(Debarcoder& engine, const std::string& path,
                                               const SyntheticPlateOptions& o) {
  const SyntheticPlateSummary s = WriteSyntheticPlate(path, o);
  engine.Open(path);
  engine.ProposeBits();
  return engine.DataSet()->data[static_cast<std::size_t>(s.trueCodeIndex)];
}

}  // namespace dbc::testing_support
