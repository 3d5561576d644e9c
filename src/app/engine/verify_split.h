#pragma once
// The deep part of verify: the input split again with the recorded
// settings (bits, thresholds, guess, margin, compensation, layout, "Include
// barcode") into a temporary folder, and every output of the folder compared with what the
// split gives, byte for byte through its SHA-256. An edited setting, an
// output holding another run's events, a missing or an extra output all
// show. Runs only when the input is where the record says, unchanged.
#include <string>

#include "app/output/verify_folder.h"

namespace dbc {

// Adds its differences (and a note when it cannot run) to `check`, which
// VerifyOutputFolder(dir) filled.
void VerifySplit(const std::string& dir, FolderCheck& check);

}  // namespace dbc
