/*
 * Runs the built debarcode program through std::system with every argument single-quoted for the
 * shell. Standard output and standard error go to two files in the caller's scratch folder, and
 * standard input comes from /dev/null; both files are read into a Ran and then deleted. It also
 * builds small float FCS files whose channels take on and off values from a linear congruential
 * sequence.
 */
#include "cli/binary_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dbc::test {

namespace {

// 'text' for the shell, quotes inside closed and reopened.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Ran Debarcode(const std::vector<std::string>& args, const std::string& scratch) {
  std::string command = Quoted(DEBARCODE_BIN);
  for (const std::string& a : args) command += " " + Quoted(a);
  const std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
  command += " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null";
  const int raw = std::system(command.c_str());
  Ran r;
  // A program ended by a signal has no exit status and gives -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::vector<std::string> BarcodeNames() {
  return {"Time",        "BC1-Pd102Di", "BC2-Pd104Di", "BC3-Pd105Di",
          "BC4-Pd106Di", "BC5-Pd108Di", "BC6-Pd110Di", "BC7-In113Di"};
}

FcsBuilder BarcodedFile(const std::vector<std::string>& names, std::int64_t events) {
  FcsBuilder b = ListMode('F', std::vector<int>(names.size(), 32), events, "1,2,3,4", names);
  std::uint32_t state = 12345;
  for (std::int64_t e = 0; e < events; ++e) {
    // The code takes the state's upper bits, and bit p switches parameter p. The spread factor
    // runs from 1.00 to 1.99, so on values lie between 1000 and 1990 and off values between 10 and
    // 19.9.
    state = state * 1664525u + 1013904223u;
    const std::uint32_t code = state >> 9;
    for (std::size_t p = 0; p < names.size(); ++p) {
      const bool on = (code >> p) & 1u;
      const float spread = static_cast<float>((state >> (p + 3)) % 100) / 100.0f;
      b.data += F32((on ? 1000.0f : 10.0f) * (1.0f + spread));
    }
  }
  return b;
}

}  // namespace dbc::test
