#pragma once
// The settings of a run record applied to another opened file, so that a
// facility runs one barcode set plate after plate: every bit's parameter by
// its recorded name, the guess, the margin, the compensation, the plate
// layout, then Load,
// then every threshold in measured units placed on the new file's own log
// scale (the cut stays at the same measured value from plate to plate).
// The window's Settings... and `debarcode run --settings` both go through
// here.
//
// In two steps: PlanSettings checks the record against the opened file and
// works out everything that will be set, raising a clear error before
// anything changes; ApplySettings then sets it on the engine, which raises
// nothing the plan did not foresee (short of running out of memory).
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "app/engine/debarcoder.h"
#include "app/engine/plate_layout.h"
#include "app/engine/progress.h"
#include "app/engine/threshold_guess.h"
#include "app/output/run_record.h"
#include "util/errors.h"
#include "util/numeric.h"

namespace dbc {

// What the caller decides in place of the record (the command's options
// given beside --settings, the window's answer to a file without a
// spillover matrix).
struct SettingsOverrides {
  // Every bit's parameter (all seven set); nothing: the record's, by name.
  std::optional<BitParams> bits;
  std::optional<ThresholdGuess> guess;
  std::optional<double> margin;
  std::optional<bool> compensate;
  // A plate layout in place of the record's (with or without one).
  std::optional<PlateLayout> layout;
};

// One bit's cut as the record gives it.
struct RecordedCut {
  // On the recorded file's log scale; -inf (the bit always on) and inf
  // (always off) are applied as they are.
  double threshold = 0;
  // In the parameter's measured units; NaN when the record has none (a
  // record of an earlier version): the log-scale threshold is applied.
  double measured = std::numeric_limits<double>::quiet_NaN();
};

// Everything ApplySettings sets, checked against one opened file.
struct SettingsPlan {
  std::string source;  // the record's path as given
  BitParams bits{};    // parameter index of bits 1..7
  ThresholdGuess guess = ThresholdGuess::UpperTail;
  double margin = 0;
  bool compensate = false;
  // The record's own compensation (the cuts were measured so).
  bool recordCompensated = false;
  std::array<RecordedCut, Debarcoder::kBits> cuts{};
  // The plate layout: the overrides', else the record's; none without.
  std::optional<PlateLayout> layout;
};

// The record asks for compensation and the file has no spillover matrix
// that can be applied. The message names the file and the record; a caller
// adds how its user turns compensation off.
class ENoSpilloverMatrix : public Exception {
 public:
  using Exception::Exception;
};

// The record at `path`: a record file, or a folder holding one
// (debarcode-run.json). Raises the reader's error naming the file.
RunRecord ReadSettingsRecord(const std::string& path);

// The parameter of the opened file that carries the record's bit: the one
// of the recorded name (a name that is no UTF-8 was written byte for byte
// as Latin-1). Raises "The file has no parameter named 'NAME' (bit n in
// SOURCE)".
int RecordedParameter(const Debarcoder& engine, const RunRecord& record, const std::string& source, int bit);

// Checks the record against the opened file and works out what will be
// set; changes nothing. Raises "No file is open", "The file holds no
// events", a recorded parameter the file lacks, two bits on one parameter,
// an unknown guess, a margin or a threshold that is no usable number, and
// ENoSpilloverMatrix when compensation is asked for (by the record or the
// overrides) and the file cannot be compensated.
SettingsPlan PlanSettings(const Debarcoder& engine, const RunRecord& record, const std::string& source,
                          const SettingsOverrides& overrides = {});

// Sets the plan on the engine it was made for: the bits, the guess, the
// margin, the compensation and the plate layout, then Load (which `progress` hears of), then
// every bit's threshold, in measured units where the record has them.
void ApplySettings(Debarcoder& engine, const SettingsPlan& plan, const Progress& progress = {});

// What ApplySettings applied, read back from the engine: "Applied from
// SOURCE: guess G, margin M, compensation on|off" (and ", layout WELLS"
// with a layout), then a line a bit with
// its parameter and threshold (measured, and on this file's log scale),
// and a note when the compensation differs from the record's.
std::string AppliedSettingsText(const Debarcoder& engine, const SettingsPlan& plan);

}  // namespace dbc
