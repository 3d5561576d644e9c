#pragma once
// Runs the built debarcode program as a script would: arguments, standard
// output, standard error and exit status, and small FCS files to feed it.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fcs_builder.h"

namespace dbc::test {

struct Ran {
  int status = -1;
  std::string out, err;
};

// debarcode ARGS..., run through the shell with its output captured in
// files of `scratch` (a folder of the test).
Ran Debarcode(const std::vector<std::string>& args, const std::string& scratch);

// A list-mode file of float events: names[p] per parameter, `events`
// events; parameter p of event e is on (about 1000) or off (about 10) by
// the bits of a pseudo-random code, so that every barcode channel has two
// populations to find a threshold between.
FcsBuilder BarcodedFile(const std::vector<std::string>& names, std::int64_t events);

// The seven channels BC1..BC7 and a Time parameter.
std::vector<std::string> BarcodeNames();

std::string ReadText(const std::string& path);

}  // namespace dbc::test
