/*
 * Turns the options of `debarcode run` into a RunPlan, then applies that plan to one opened file.
 * PlanRun splits the BIT=VALUE options, refuses repeated bits, checks guess, margin and layout,
 * and merges a --settings record so that options given on the command line win over it.
 * AssignChannels resolves --channel names to parameter indices, fills the other bits from the
 * record or the engine's proposal, and sets all seven bits at once. PlanRecordedSettings builds on
 * the bits AssignChannels set, so it must run after AssignChannels.
 */
#include "cli/run_plan.h"

#include <charconv>
#include <cmath>

#include "app/engine/debarcoder.h"
#include "fcs/dataset.h"
#include "util/errors.h"

namespace dbc::cli {

namespace {

// "BIT=REST" with BIT 1..7.
std::pair<int, std::string> SplitBitAssignment(const std::string& text, const std::string& what, const char* rest) {
  // The bit is read only from the text before the first '='. A missing '=' or a bit that is not
  // wholly a number leaves 0, which the range check below refuses. For example "3=CD45" gives {3,
  // "CD45"}, and "3=" is refused because nothing follows the '='.
  const auto eq = text.find('=');
  int bit = 0;
  if (eq != std::string::npos) {
    const char* first = text.data();
    const auto [end, ec] = std::from_chars(first, first + eq, bit);
    // from_chars must consume everything up to the '=': "3x=CD45" stops at 'x' and is refused.
    // "+3" and " 3" also fail, since from_chars takes no plus sign or leading space.
    if (ec != std::errc() || end != first + eq) bit = 0;
  }
  if (bit < 1 || bit > 7 || eq + 1 >= text.size())
    throw EUsage("Invalid " + what + " '" + text + "': expected BIT=" + rest + " with BIT 1..7");
  return {bit, text.substr(eq + 1)};
}

template <typename T>
void RefuseRepeatedBits(const std::vector<std::pair<int, T>>& given, const char* option) {
  // Each entry is compared with all earlier ones, so the message names the first repeat found. For
  // example "1=a 2=b 1=c" reports bit 1.
  for (std::size_t i = 0; i < given.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (given[i].first == given[j].first)
        throw EUsage(std::string(option) + " names bit " + std::to_string(given[i].first) +
                     " twice; give one value per bit");
}

std::string Hint(const Debarcoder& engine) {
  return "debarcode channels " + engine.Path() + " lists the parameters with their $PnN and $PnS names.";
}

// A parameter by its $PnN (the name the list shows), or else by its $PnS
// when exactly one parameter has that label.
int FindChannel(const Debarcoder& engine, int bit, const std::string& name) {
  // A $PnN match wins even when the same text is the $PnS of another parameter. The label search
  // runs only when no $PnN matches.
  if (const int p = engine.FindParameter(name); p >= 0) return p;
  const TDataSet& ds = *engine.DataSet();
  std::vector<int> labelled;
  for (int p = 0; p < ds.parcount(); ++p)
    if (ds.ParLongName(p) == name) labelled.push_back(p);
  if (labelled.size() == 1) return labelled[0];
  if (labelled.empty())
    throw Exception("No parameter named '" + name + "' for bit " + std::to_string(bit) + "\n" + Hint(engine));
  std::string which;
  // Joins the $PnN of every parameter sharing the label with commas, so the message shows which
  // names can be used instead.
  for (const int p : labelled) which += (which.empty() ? "" : ", ") + ds.ParName(p);
  throw Exception("'" + name + "' is the $PnS of several parameters (" + which + "); name bit " + std::to_string(bit) +
                  "'s by its $PnN");
}

}  // namespace

double ParseThreshold(const std::string& option, const std::string& value) {
  double v = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  // from_chars reads "inf" and "infinity" in any case, without a sign
  // after the minus; "nan" is read too and refused below.
  const auto [end, ec] = std::from_chars(first, last, v);
  // Requiring end == last refuses trailing text such as "1.5x". from_chars also takes no leading
  // space or '+', so " 1" and "+1" fail too.
  if (ec != std::errc() || end != last || std::isnan(v))
    throw EUsage("Invalid --threshold '" + option + "': '" + value +
                 "' is no threshold; give a finite number, -inf (the bit always on) or inf (always off)");
  return v;
}

RunPlan PlanRun(const RunOptions& options) {
  RunPlan plan;
  // All options are split before repeats are checked, so a malformed option is reported ahead of a
  // repeated bit.
  for (const auto& c : options.channels) plan.channels.push_back(SplitBitAssignment(c, "--channel", "NAME"));
  for (const auto& t : options.thresholds) {
    auto [bit, text] = SplitBitAssignment(t, "--threshold", "VALUE");
    // The whole option t is passed so that the error message shows the full "BIT=VALUE" as typed.
    plan.thresholds.emplace_back(bit, ParseThreshold(t, text));
  }
  RefuseRepeatedBits(plan.channels, "--channel");
  RefuseRepeatedBits(plan.thresholds, "--threshold");
  const std::optional<ThresholdGuess> guess = GuessNamed(options.guess);
  if (!guess) {
    std::string names;
    for (const std::string& n : GuessNames()) names += (names.empty() ? "" : " or ") + n;
    throw EUsage("Unknown --guess '" + options.guess + "': expected " + names);
  }
  plan.guess = *guess;
  // Written as !(margin >= 0) so that NaN, for which every comparison is false, is refused too;
  // isfinite then refuses +inf.
  if (!(options.margin >= 0) || !std::isfinite(options.margin))
    throw EUsage("Invalid --margin: the margin must be a number of decades, 0 or more");
  plan.margin = options.margin;
  // Without --settings, giving neither compensation flag means no compensation.
  plan.compensate = options.compensate.value_or(false);
  if (options.wells && options.layout) throw EUsage("Give --wells or --layout, not both");
  if (options.wells) {
    try {
      // A bad well list is rewrapped as EUsage because it is malformed whatever the file holds. A
      // --layout file that cannot be read instead passes its Exception through unchanged.
      plan.layout = ParseWellList(*options.wells);
    } catch (const Exception& e) {
      throw EUsage(std::string("Invalid --wells: ") + e.what());
    }
  }
  if (options.layout) plan.layout = ReadSampleSheet(*options.layout);
  if (options.settings) {
    plan.settings = ReadSettingsRecord(*options.settings);
    plan.settingsSource = *options.settings;
    // The record's guess, margin and compensation, unless given here
    // (--compensate and --no-compensate both win over the record).
    if (options.guessGiven) plan.overrides.guess = plan.guess;
    if (options.marginGiven) plan.overrides.margin = plan.margin;
    plan.overrides.compensate = options.compensate;
    // The record's guess name is checked even when --guess replaces it, so a record with an
    // unknown guess always fails.
    const std::optional<ThresholdGuess> recorded = GuessNamed(plan.settings->guess);
    if (!recorded) throw Exception("Unknown guess '" + plan.settings->guess + "' in " + plan.settingsSource);
    if (!options.guessGiven) plan.guess = *recorded;
    if (!options.marginGiven) plan.margin = plan.settings->margin;
    // For example, a record with compensation on and no flag gives true, while --no-compensate
    // gives false.
    plan.compensate = options.compensate.value_or(plan.settings->compensate);
    // A layout given here wins over the record's.
    if (plan.layout) plan.overrides.layout = plan.layout;
  }
  return plan;
}

void AssignChannels(Debarcoder& engine, const RunPlan& plan) {
  constexpr int kBits = Debarcoder::kBits;
  BitParams given;
  // -1 marks a bit that no --channel named.
  given.fill(-1);
  for (const auto& [bit, name] : plan.channels) {
    const int p = FindChannel(engine, bit, name);
    // A parameter carries one bit, so each new parameter is checked against the bits already
    // given. For example "1=X 3=X" fails, naming bits 1 and 3.
    for (int other = 1; other <= kBits; ++other)
      if (given[static_cast<std::size_t>(other - 1)] == p)
        throw Exception("--channel names " + engine.DataSet()->ParName(p) + " for bits " + std::to_string(other) +
                        " and " + std::to_string(bit) + "; a parameter carries one bit");
    given[static_cast<std::size_t>(bit - 1)] = p;
  }
  const BitParams proposed = engine.ProposedBitsOfFile();
  BitParams bits;
  for (int bit = 1; bit <= kBits; ++bit) {
    const auto slot = static_cast<std::size_t>(bit - 1);
    if (given[slot] >= 0) {
      bits[slot] = given[slot];
      continue;
    }
    const int base =
        plan.settings ? RecordedParameter(engine, *plan.settings, plan.settingsSource, bit) : proposed[slot];
    // A fallback parameter already claimed by a --channel is dropped, leaving its bit undefined
    // rather than doubly assigned. For example, if bit 2's proposal is P5 and --channel 4=P5 was
    // given, bit 2 stays unset and the error below asks for --channel 2.
    const bool taken = std::find(given.begin(), given.end(), base) != given.end();
    bits[slot] = base >= 0 && !taken ? base : -1;
  }
  // Every bit is cleared before any is set, so no bit left at -1 keeps an earlier assignment, and
  // the new set is applied as a whole.
  for (int bit = 1; bit <= kBits; ++bit) engine.AssignBit(bit, -1);
  for (int bit = 1; bit <= kBits; ++bit)
    if (bits[static_cast<std::size_t>(bit - 1)] >= 0) engine.AssignBit(bit, bits[static_cast<std::size_t>(bit - 1)]);
  // A nonzero result is a bit still without a parameter.
  if (const int bit = engine.FirstUndefinedBit())
    throw Exception(engine.UndefinedBitMessage(bit) + "\nName its parameter with --channel " + std::to_string(bit) +
                    "=NAME; " + Hint(engine));
}

SettingsPlan PlanRecordedSettings(const Debarcoder& engine, const RunPlan& plan) {
  SettingsOverrides overrides = plan.overrides;
  // The record's bits are replaced by those AssignChannels set on the engine.
  overrides.bits = engine.BitParameters();
  try {
    return PlanSettings(engine, *plan.settings, plan.settingsSource, overrides);
  } catch (const ENoSpilloverMatrix& e) {
    throw Exception(std::string(e.what()) +
                    (plan.overrides.compensate ? "; run without --compensate" : "; run with --no-compensate") +
                    " to use the measured values");
  }
}

}  // namespace dbc::cli
