/*
 * Reads a run record and turns it into settings for the opened file, then sets them on the engine.
 * ReadSettingsRecord takes the record from a file or from a folder. PlanSettings resolves each
 * bit's parameter by its recorded name, along with the guess, margin, compensation, cuts and
 * layout, and raises before anything on the engine changes. ApplySettings then clears and
 * reassigns the bits, sets the options and layout, loads, and places each threshold, by its
 * measured value where the record has one. AppliedSettingsText reads back what the engine holds
 * afterwards, so its report shows the engine's state rather than the plan's.
 */
#include "app/engine/recorded_settings.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "fcs/dataset.h"
#include "util/text.h"

namespace dbc {

namespace {

constexpr int kBits = Debarcoder::kBits;

// Bits are numbered 1..7 and stored at 0..6, so bit 3 lives in slot 2; there is no range check
// here, because the loops run over 1..kBits and RecordedParameter checks its bit first.
std::size_t Slot(int bit) { return static_cast<std::size_t>(bit - 1); }

std::string ParName(const Debarcoder& engine, int p) { return engine.DataSet()->ParName(p); }

}  // namespace

RunRecord ReadSettingsRecord(const std::string& path) {
  // The error code keeps is_directory from throwing: a path that cannot be examined is treated as
  // a file, and the file reader then raises its own error naming it.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? ReadRunRecord(path) : ReadRunRecordFile(path);
}

int RecordedParameter(const Debarcoder& engine, const RunRecord& record, const std::string& source, int bit) {
  if (bit < 1 || bit > kBits) throw Exception("Bit " + std::to_string(bit) + " is out of range 1..7");
  const std::string& name = record.bits[Slot(bit)].parameter;
  int index = engine.FindParameter(name);
  // A name that does not match as written is looked up again as Latin-1 bytes, but only when the
  // conversion succeeds and differs; a plain ASCII name converts to itself and skips the second
  // lookup.
  if (index < 0)
    if (const auto bytes = Utf8ToLatin1(name); bytes && *bytes != name) index = engine.FindParameter(*bytes);
  if (index < 0)
    throw Exception("The file has no parameter named '" + name + "' (bit " + std::to_string(bit) + " in " + source +
                    ")");
  return index;
}

SettingsPlan PlanSettings(const Debarcoder& engine, const RunRecord& record, const std::string& source,
                          const SettingsOverrides& overrides) {
  if (!engine.HasFile()) throw Exception("No file is open");
  if (engine.Events() == 0) throw Exception("The file holds no events");
  SettingsPlan plan;
  plan.source = source;

  // The bits: every one on a parameter of this file, no parameter twice.
  if (overrides.bits) {
    plan.bits = *overrides.bits;
    // Overridden bits are checked only for range, not by name: an index of -1 or one past the
    // file's last parameter is refused.
    for (int bit = 1; bit <= kBits; ++bit) {
      const int p = plan.bits[Slot(bit)];
      if (p < 0 || p >= engine.ParameterCount()) throw Exception("Bit " + std::to_string(bit) + " is not defined");
    }
  } else {
    for (int bit = 1; bit <= kBits; ++bit) plan.bits[Slot(bit)] = RecordedParameter(engine, record, source, bit);
  }
  // All 21 pairs of the seven bits are compared, and the message names the lower bit first, as in
  // "bits 2 and 5".
  for (int bit = 2; bit <= kBits; ++bit)
    for (int other = 1; other < bit; ++other)
      if (plan.bits[Slot(bit)] == plan.bits[Slot(other)])
        throw Exception(source + " gives parameter " + ParName(engine, plan.bits[Slot(bit)]) + " to bits " +
                        std::to_string(other) + " and " + std::to_string(bit) + "; a parameter carries one bit");

  // The guess, the margin and the compensation.
  if (overrides.guess) {
    plan.guess = *overrides.guess;
  } else {
    const std::optional<ThresholdGuess> recorded = GuessNamed(record.guess);
    if (!recorded) throw Exception("Unknown guess '" + record.guess + "' in " + source);
    plan.guess = *recorded;
  }
  plan.margin = overrides.margin.value_or(record.margin);
  // The negated comparison also rejects NaN, since NaN >= 0 is false; isfinite then rejects +inf.
  if (!(plan.margin >= 0) || !std::isfinite(plan.margin))
    throw Exception("The margin of " + source + " is no number of decades, 0 or more");
  // This keeps the record's own choice so that AppliedSettingsText can add a note when the cuts
  // are placed on values compensated differently from how they were measured.
  plan.recordCompensated = record.compensate;
  plan.compensate = overrides.compensate.value_or(record.compensate);
  if (plan.compensate && !engine.CanCompensate())
    throw ENoSpilloverMatrix(
        "The file " + engine.Path() + " has no spillover matrix to compensate with" +
        (overrides.compensate ? std::string() : " (the settings of " + source + " were made with compensation)"));

  // The cuts. A threshold that is no number cannot be placed anywhere; a
  // measured value that is not finite is as good as none.
  for (int bit = 1; bit <= kBits; ++bit) {
    const RecordedBit& b = record.bits[Slot(bit)];
    // Only NaN is refused; -inf and inf pass and are applied as the bit always on and always off.
    if (std::isnan(b.threshold))
      throw Exception("Bit " + std::to_string(bit) + "'s threshold in " + source + " is no number");
    RecordedCut& cut = plan.cuts[Slot(bit)];
    cut.threshold = b.threshold;
    // A measured value is kept only when both it and the log-scale threshold are finite, so an
    // infinite cut is applied as the infinity itself and never converted from measured units.
    if (std::isfinite(b.threshold) && std::isfinite(b.measuredThreshold)) cut.measured = b.measuredThreshold;
  }
  // The plate layout (ReadRunRecord refuses one without a used well).
  plan.layout = overrides.layout ? overrides.layout : record.layout;
  if (plan.layout && UsedWellCount(*plan.layout) == 0)
    throw Exception("The plate layout of " + source + " names no well");
  return plan;
}

void ApplySettings(Debarcoder& engine, const SettingsPlan& plan, const Progress& progress) {
  // Every bit loses its parameter first: a loaded bit given another one
  // would be loaded again at once, before the Load below.
  for (int bit = 1; bit <= kBits; ++bit) engine.AssignBit(bit, -1);
  engine.SetGuess(plan.guess);
  engine.SetMargin(plan.margin);
  // The options are copied and only compensate is changed, so the file's other load options stay
  // as they were.
  LoadOptions options = engine.Options();
  options.compensate = plan.compensate;
  engine.SetLoadOptions(options);
  engine.SetLayout(plan.layout);
  for (int bit = 1; bit <= kBits; ++bit) engine.AssignBit(bit, plan.bits[Slot(bit)]);
  // The thresholds are set after Load, because ThresholdAtMeasured places a measured value on the
  // log scale of the file as loaded.
  engine.Load(progress);
  for (int bit = 1; bit <= kBits; ++bit) {
    const RecordedCut& cut = plan.cuts[Slot(bit)];
    // For a record without a measured value the log-scale threshold is applied unchanged;
    // otherwise the measured value is converted onto this file's scale, so the cut stays at the
    // same measured value from plate to plate.
    engine.SetThreshold(bit, std::isnan(cut.measured) ? cut.threshold : engine.ThresholdAtMeasured(bit, cut.measured));
  }
}

std::string AppliedSettingsText(const Debarcoder& engine, const SettingsPlan& plan) {
  std::ostringstream said;
  // The values are read from the engine, not from the plan, so the text shows what was actually
  // set.
  const bool compensated = engine.Options().compensate;
  said << "Applied from " << plan.source << ": guess " << GuessName(engine.Guess()) << ", margin " << engine.Margin()
       << ", compensation " << (compensated ? "on" : "off");
  if (const std::optional<PlateLayout>& layout = engine.Layout()) said << ", layout " << WellListText(*layout);
  for (int bit = 1; bit <= kBits; ++bit) {
    const RecordedCut& cut = plan.cuts[Slot(bit)];
    said << "\n  bit " << bit << " (" << ParName(engine, engine.BitParameter(bit)) << "): threshold ";
    // A bit without a measured value prints only its log-scale threshold.
    if (!std::isnan(cut.measured)) said << cut.measured << " measured, ";
    said << engine.Threshold(bit) << " on this file's log scale";
  }
  // Example: a record made with compensation, applied with an override of false, gets the note
  // that its thresholds are placed on measured values.
  if (compensated != plan.recordCompensated)
    said << "\nThe recorded thresholds were measured " << (plan.recordCompensated ? "with" : "without")
         << " compensation; they are placed on " << (compensated ? "compensated" : "measured") << " values here.";
  return said.str();
}

}  // namespace dbc
