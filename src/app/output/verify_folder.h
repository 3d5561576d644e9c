#pragma once
// Checks an output folder against its run record: every output's size,
// SHA-256 and events recomputed, the counts of the record against the
// files, the outputs' events against the input's, no output missing, no
// extra file that looks like an output (any ".fcs" below the folder, any
// letter case) and no staging leftovers, and the input when it is still
// where the record says (its size and SHA-256). Re-splitting the input to
// prove every output's events is the engine's (VerifySplit).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/output/run_record.h"

namespace dbc {

struct FolderCheck {
  std::vector<std::string> differences;  // empty when all holds
  std::vector<std::string> notes;        // what could not be checked
  std::vector<std::string> notices;      // what the reader said of the outputs
  std::size_t outputs = 0;               // outputs in the record
  std::int64_t events = 0;               // events the outputs hold
  // The record read; nothing when there is none or it cannot be read (then
  // there is nothing to check against).
  std::optional<RunRecord> record;
  // The input is where the record says, with the recorded size and SHA-256.
  bool inputMatches = false;
};

FolderCheck VerifyOutputFolder(const std::string& dir);

}  // namespace dbc
