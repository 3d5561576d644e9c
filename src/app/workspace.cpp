/*
 * Drives the window's handlers: each user action reads its input from the WorkspaceView, calls the
 * engine (engine_, which holds the open file, bits, thresholds and counts) and then redraws the
 * parts of the view it changed. Public click handlers go through RunHandler, which turns a thrown
 * exception into a warning or an error through Explain and returns false, while a cancellation
 * returns false silently. The usual order is Open or the demo plate, then Load, then Export; Load
 * refuses until every bit has a parameter, and Export first passes the engine's own check. Shared
 * state is the output folder dir_, the thresholdsMoved_ flag that ConfirmDiscard consults before
 * anything replaces the thresholds, and shownThreshold_, the threshold text last shown.
 */
#include "app/workspace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/engine/plate.h"
#include "app/engine/plate_layout.h"
#include "app/engine/recorded_settings.h"
#include "app/report/report.h"
#include "app/synth/demo_plate.h"
#include "fcs/dataset.h"
#include "fcs/fcs_errors.h"
#include "fcs/fcs_stream.h"
#include "stats/log_scale.h"
#include "util/errors.h"

namespace dbc {

namespace {

// "Bit n is not defined" (the first line of the engine's text): n, else 0.
int UndefinedBit(const std::string& line) {
  // Accepts only the exact form with one character between head and tail: "Bit 3 is not defined"
  // gives 3, while "Bit 12 is not defined" fails the length test and "Bit 9 is not defined" the
  // digit test, both giving 0.
  const std::string head = "Bit ", tail = " is not defined";
  if (line.size() != head.size() + 1 + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(head.size() + 1, std::string::npos, tail) != 0)
    return 0;
  const char d = line[head.size()];
  return d >= '1' && d <= '7' ? d - '0' : 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What to do after a file could not be opened.
const char* const kOpenNextStep =
    "Check that the file was copied whole (compare its size with the instrument's), or export it again "
    "from the acquisition software; then press Open.";

}  // namespace

Workspace::Explained Workspace::Explain(const std::string& what) {
  // The first line stays as the engine words it; the window words what
  // follows (the command adds its own next steps to the same texts).
  const std::string first = what.substr(0, what.find('\n'));
  // Bit n is carried by parameter BC(8 - n), so the hint for bit 3 names BC5.
  if (const int bit = UndefinedBit(first))
    return {first + "\nPick its parameter in the list beside Bit " + std::to_string(bit) + ", or name a parameter BC" +
                std::to_string(8 - bit) + "\u2026",
            true};
  if (first == "No file is open")
    return {first + "\nPress Open to choose a file, or Demo plate to try the program.", true};
  if (first == "The file holds no events")
    return {first + "\nThere is nothing to split: open the file the instrument wrote with the events.", true};
  if (EndsWith(first, " has no histogram yet"))
    return {first + "\nPress Load first: it builds every bit's histogram and guesses its threshold.", true};
  // This text is kept whole but shown as a warning.
  if (first.rfind("Press Load before Export", 0) == 0) return {what, true};
  // Any other text is shown unchanged as an error.
  return {what, false};
}

// The engine's warnings go straight to the view through this callback.
Workspace::Workspace(WorkspaceView& view, WorkspaceOptions options)
    : view_(view), options_(std::move(options)), engine_([this](const std::string& t) { view_.ShowWarning(t); }) {}

Workspace::~Workspace() = default;

// ECancelled is caught first, so a cancelled operation shows nothing; any other std::exception
// becomes a message, and the handler reports false either way.
bool Workspace::RunHandler(const std::function<bool()>& fn) {
  try {
    return fn();
  } catch (const ECancelled&) {
    return false;
  } catch (const std::exception& e) {
    const Explained m = Explain(e.what());
    if (m.warning)
      view_.ShowWarning(m.text);
    else
      view_.ShowError(m.text);
    return false;
  }
}

// Resets to no file, no output folder and no layout, then shows that empty state.
void Workspace::FormCreate() {
  engine_.Close();
  dir_.clear();
  ShowFile();
  ApplyLayout(std::nullopt);
}

void Workspace::ApplyLayout(std::optional<PlateLayout> layout) {
  engine_.SetLayout(std::move(layout));
  ShowLayout();
  ShowBitsAndPlate();
  if (engine_.HasFile()) ShowCurrentThreshold();
}

// Without a layout every well counts as used; with one, the text gives the count in singular or
// plural, e.g. "1 well used: " followed by the well list.
void Workspace::ShowLayout() {
  const std::optional<PlateLayout>& l = engine_.Layout();
  const int used = l ? UsedWellCount(*l) : 0;
  view_.ShowLayout(l ? &*l : nullptr,
                   l ? std::to_string(used) + (used == 1 ? " well used: " : " wells used: ") + WellListText(*l)
                     : std::string("none, every well used"));
  ShowBitsAndPlate();
  if (engine_.HasFile()) ShowCurrentThreshold();
}

bool Workspace::LayoutClick() {
  return RunHandler([this] {
    const std::optional<std::string> path = view_.AskSampleSheet();
    if (!path) return false;
    PlateLayout layout = ReadSampleSheet(*path);
    ApplyLayout(std::move(layout));
    return true;
  });
}

bool Workspace::ClearLayoutClick() {
  return RunHandler([this] {
    ApplyLayout(std::nullopt);
    return true;
  });
}

bool Workspace::WellToggle(int row, int col) {
  return RunHandler([&] {
    if (row < 0 || row >= kPlateRows || col < 0 || col >= kPlateColumns) return false;
    // With no layout yet, the toggle starts from a layout of the full plate A01-H12.
    PlateLayout layout = engine_.Layout().value_or(ParseWellList("A01-H12"));
    const auto i = static_cast<std::size_t>(row * kPlateColumns + col);
    // A layout keeps at least one used well, so unmarking the last one is refused with a warning.
    if (layout.used[i] && UsedWellCount(layout) == 1) {
      view_.ShowWarning("Well " + WellName(row, col) +
                        " is the last used well\nA layout needs at least one used well: mark another well used "
                        "first, or clear the layout.");
      return false;
    }
    layout.used[i] = !layout.used[i];
    // The toggled well's sample name is cleared in either direction.
    layout.sample[i].clear();
    ApplyLayout(std::move(layout));
    return true;
  });
}

void Workspace::ShowFile() { view_.ShowFile(engine_.HasFile() ? engine_.Path() : std::string(), dir_); }

namespace {

// Events whose code has the bit set, as a share of all.
std::optional<double> ShareAbove(const Debarcoder& engine, int bit) {
  // nullopt when the engine counts no events, which avoids a division by zero; e.g. 30000 of
  // 100000 events above gives 0.3.
  const std::int64_t total = engine.Counts().total;
  if (total <= 0) return std::nullopt;
  return static_cast<double>(engine.EventsAbove(bit)) / static_cast<double>(total);
}

}  // namespace

bool Workspace::OpenBtnClick() {
  return RunHandler([this] { return Open(); });
}

bool Workspace::ConfirmDiscard() {
  // Asks only when thresholds were moved by hand since the last Load, settings record or Export.
  return !thresholdsMoved_ || view_.AskYesNo("The thresholds were moved since the last Load or Export. Discard them?");
}

bool Workspace::CanClose() { return ConfirmDiscard(); }

bool Workspace::Open() {
  if (!ConfirmDiscard()) return false;
  const std::optional<std::string> path = view_.AskOpenFile();
  if (!path) return false;  // cancelled: everything stays as it was
  return OpenPath(*path);
}

bool Workspace::OpenFile(const std::string& path) {
  return RunHandler([&] { return OpenPath(path); });
}

bool Workspace::DemoPlateClick() {
  return RunHandler([this] {
    if (!ConfirmDiscard()) return false;
    // The options' demo folder, when given, replaces the default one.
    const std::string folder = options_.demoDir ? *options_.demoDir : DemoPlateFolder();
    std::string path;
    // Writes the demo plate under the view's progress dialog; the path is captured for opening
    // afterwards.
    view_.RunLong("Demo plate", false, [&](const Progress& progress) {
      if (progress) progress("Writing the demo plate", 0.0);
      path = WriteDemoPlate(folder);
    });
    // A failed open throws and RunHandler reports it; the message follows only once the file is
    // open, so dir_ already holds the new output folder.
    if (!OpenPath(path)) return false;
    view_.ShowMessage("The demo plate, a synthetic pool of " + std::to_string(DemoPlateOptions().events) +
                      " barcoded events, is\n" + path + "\nPress Load, then Export: the well files go to\n" +
                      dir_);
    return true;
  });
}

bool Workspace::OpenPath(const std::string& path) {
  try {
    engine_.Open(path);
  } catch (const std::exception& e) {
    // The engine kept the file it held: the window, its folder and its
    // thresholds stay as they were.
    throw Exception(OpenFailure(path, e.what()));
  }
  // Reached only after a successful open: the output folder is the options' one, else the engine's
  // default for this file.
  dir_ = options_.outputDir ? *options_.outputDir : engine_.DefaultOutputDir();
  view_.OfferCompensation(engine_.CanCompensate());
  ShowFile();
  view_.ParClear();
  const std::vector<std::string> names = engine_.ParameterNames();
  const std::vector<std::string> descriptions = engine_.ParameterDescriptions();
  for (std::size_t p = 0; p < names.size(); ++p) {
    // Descriptions may be fewer than names; a missing one, or one equal to its name, is passed as
    // empty so the name is not shown twice.
    const std::string& d = p < descriptions.size() ? descriptions[p] : std::string();
    view_.ParAddDescribed(names[p], d == names[p] ? std::string() : d);
  }
  // ProposeBits runs after the list is filled and before the bits are drawn, so ShowBitsAndPlate
  // and BitnumChange show the proposed parameters.
  engine_.ProposeBits();
  view_.ChartClear();
  ShowBitsAndPlate();
  BitnumChange();
  // Only the first data set is used; a file with more gets a message with the first set's event
  // and parameter counts.
  if (const int sets = engine_.Stream()->Count(); sets > 1)
    view_.ShowMessage("File " + path + " holds " + std::to_string(sets) + " data sets\nThe first one (" +
                      GroupedCount(engine_.Events()) + " events, " + std::to_string(engine_.ParameterCount()) +
                      " parameters) is used; the other data sets are left out of the split.");
  return true;
}

// Builds the text for a failed open, keeping the engine's first line.
std::string Workspace::OpenFailure(const std::string& path, const std::string& what) {
  const std::string first = what.substr(0, what.find('\n'));
  std::string text = what;
  // Too few parameters gets its own next step and skips the general one.
  if (first == "Not enough parameters") {
    text += "\nFile " + path + " holds fewer than 7 parameters: each of the 7 barcode bits needs one of its own.\n" +
            "Open the file that holds the barcode channels.";
    return text;
  }
  // The path is added only when the engine's text does not name it already.
  if (text.find(path) == std::string::npos) text += "\nFile: " + path;
  std::error_code ec;
  // Both calls take an error_code, so a missing or unreadable file adds nothing instead of
  // throwing; only a regular file measured at 0 bytes is called empty.
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
    text += "\nThe file is empty (0 bytes).";
  return text + "\n" + kOpenNextStep;
}

void Workspace::BitnumChange() {
  const int b = view_.CurrentBit();
  // A current bit outside 1 .. kBits does nothing.
  if (b < 1 || b > kBits) return;
  view_.SetParSelected(engine_.BitParameter(b));
  ShowBit();
}

void Workspace::ParChange() {
  RunHandler([this] {
    const int b = view_.CurrentBit();
    if (b < 1 || b > kBits || !engine_.HasFile()) return true;
    // Taken before AssignBit changes the bit.
    const bool wasLoaded = engine_.IsLoaded(b);
    engine_.AssignBit(b, view_.ParSelected());
    // Another bit may have lost its parameter, and the plate its codes.
    ShowBitsAndPlate();
    // The chart is redrawn only for a bit that had been loaded before the assignment.
    if (wasLoaded) ShowBit();
    return true;
  });
}

bool Workspace::LoadClick() {
  return RunHandler([this] { return Load(); });
}

bool Workspace::Load() {
  if (!engine_.HasFile()) throw Exception("No file is open");
  // This text has the form UndefinedBit parses, so Explain turns it into a warning with the hint
  // for that bit.
  if (const int bit = engine_.FirstUndefinedBit()) throw Exception("Bit " + std::to_string(bit) + " is not defined");
  std::string moved;
  // Collects the bits whose threshold differs from the engine's guess, e.g. "2, 5", to warn that
  // Load replaces them.
  for (int bit = 1; bit <= kBits; ++bit)
    if (engine_.IsLoaded(bit) && engine_.Threshold(bit) != engine_.GuessedThreshold(bit))
      moved += (moved.empty() ? "" : ", ") + std::to_string(bit);
  if (!moved.empty() &&
      !view_.AskYesNo("Load guesses every threshold afresh.\nThe thresholds you set by hand (bit " + moved +
                      ") will be replaced. Load anyway?\n(Guess re-guesses the selected bit only.)"))
    return false;
  engine_.SetGuess(view_.ChosenGuess());
  LoadOptions options = engine_.Options();
  // Compensation is used only when the user chose it and the engine can compensate.
  options.compensate = view_.CompensateChosen() && engine_.CanCompensate();
  engine_.SetLoadOptions(options);
  view_.RunLong("Load", false, [this](const Progress& progress) { engine_.Load(progress); });
  // Load's guessed thresholds become the baseline, so no discard question follows until the user
  // moves one.
  thresholdsMoved_ = false;
  ShowBitsAndPlate();
  ShowBit();
  return true;
}

bool Workspace::GuessClick() {
  return RunHandler([this] {
    if (!engine_.HasFile()) throw Exception("No file is open");
    const int b = view_.CurrentBit();
    // Re-guesses only the selected bit, with the guess method chosen in the view; thresholdsMoved_
    // is left as it is.
    if (b < 1 || b > kBits) return false;
    engine_.SetGuess(view_.ChosenGuess());
    engine_.GuessBit(b);
    ShowBit();
    return true;
  });
}

void Workspace::ShowBitsAndPlate() {
  for (int bit = 1; bit <= kBits; ++bit) {
    // Without a file each bit is shown with no parameter name.
    const int p = engine_.HasFile() ? engine_.BitParameter(bit) : -1;
    const std::string name = p >= 0 ? engine_.DataSet()->ParName(p) : std::string();
    view_.ShowBitHistogram(bit, name, engine_.Histogram(bit), engine_.Threshold(bit));
  }
  view_.ShowPlate(engine_.Counts());
  view_.ShowMargin(engine_.Margin(), engine_.Counts().ambiguous);
  ShowQuality();
}

// A warning names its bit first ("Bit 3 (...): ..."); the others concern
// the whole plate.
void Workspace::ShowQuality() {
  const std::vector<std::string> warnings = engine_.Warnings();
  std::string plateWide;
  for (int bit = 1; bit <= kBits; ++bit) {
    // Warnings are matched to bits by their opening text, e.g. "Bit 3 (", so only a warning in
    // that form appears beside its bit.
    const std::string prefix = "Bit " + std::to_string(bit) + " (";
    std::string own;
    for (const std::string& w : warnings)
      if (w.rfind(prefix, 0) == 0) own += (own.empty() ? "" : "\n") + w;
    const bool loaded = engine_.HasFile() && engine_.IsLoaded(bit);
    // A bit the layout fixes shows its fixed text once a file is open, before or after Load;
    // otherwise a loaded bit shows its quality line and any other bit nothing.
    const FixedBit fixed = engine_.Fixed(bit);
    // A fixed bit says so from the moment the layout fixes it.
    view_.ShowBitQuality(bit,
                         fixed != FixedBit::None && engine_.HasFile() ? std::string(FixedBitText(fixed))
                         : loaded                                     ? QualityLine(engine_.Quality(bit))
                                                                      : std::string(),
                         own);
  }
  // Warnings not starting with "Bit " concern the plate and are appended to the precision line.
  for (const std::string& w : warnings)
    if (w.rfind("Bit ", 0) != 0) plateWide += "\n" + w;
  const std::string compensated = engine_.Options().compensate ? " (compensated)" : "";
  // The precision is shown only when all bits are loaded, marked when compensated.
  view_.ShowPrecision(engine_.AllLoaded() ? PrecisionLine(engine_.EstimatedPrecision()) + compensated + plateWide
                                          : std::string());
}

// Chart x values are on the bit's log scale when the engine has one; this turns them into measured
// values, otherwise x is already measured.
double Workspace::Measured(int bit, double x) const {
  const std::optional<TScale> scale = engine_.LogScale(bit);
  return scale ? MeasuredValue(x, *scale) : x;
}

void Workspace::ShowCurrentThreshold() {
  const int b = view_.CurrentBit();
  if (b < 1 || b > kBits) return;
  ThresholdShown shown;
  shown.x = engine_.Threshold(b);
  const Thistogram* h = engine_.Histogram(b);
  // A missing or empty histogram means the bit is not loaded: only the raw threshold x is shown.
  if (h && h->Count() > 0) {
    shown.loaded = true;
    shown.measured = MeasuredText(Measured(b, shown.x));
    if (engine_.LogScale(b)) {
      char buf[32];
      // Shows the chart position with three decimals, e.g. 2.5 as "2.500 decades", only when the
      // bit has a log scale; a failed conversion leaves the field empty.
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, shown.x, std::chars_format::fixed, 3);
      if (ec == std::errc()) shown.decades = std::string(buf, end) + " decades";
    }
    shown.shareAbove = ShareAbove(engine_, b);
  }
  // Kept so ThresholdTyped can tell a retyped shown value from a new one.
  shownThreshold_ = shown.measured;
  view_.ShowThreshold(shown);
}

// The selected bit's histogram and threshold; an empty chart for a bit
// that is not loaded.
void Workspace::ShowBit() {
  const int b = view_.CurrentBit();
  if (b < 1 || b > kBits) return;
  const Thistogram* h = engine_.Histogram(b);
  view_.ChartClear();
  if (!h || h->Count() == 0) {
    view_.ShowRuler({});
    ShowCurrentThreshold();
    return;
  }
  for (int i = 0; i < h->Count(); ++i)
    view_.ChartAddPoint(h->Xvalue[static_cast<std::size_t>(i)], h->Yvalue[static_cast<std::size_t>(i)]);
  // The ruler spans the histogram's first to last x, labelled on the bit's scale.
  view_.ShowRuler(RulerTicks(engine_.LogScale(b), h->Xvalue.front(), h->Xvalue.back()));
  // Placing the cursor on the stored threshold and running ChartCursorChange refreshes plate,
  // margin and quality; thresholdsMoved_ stays unset as long as the view returns that same x.
  view_.SetCursorX(engine_.Threshold(b));
  ChartCursorChange();
}

void Workspace::ChartCursorChange() {
  const int b = view_.CurrentBit();
  if (b < 1 || b > kBits) return;
  const double x = view_.CursorX();
  // Any cursor position different from the stored threshold counts as a hand move, which
  // ConfirmDiscard asks about before a file or settings record replaces it.
  if (x != engine_.Threshold(b)) thresholdsMoved_ = true;
  engine_.SetThreshold(b, x);
  view_.ShowBitThreshold(b, x);
  view_.ShowPlate(engine_.Counts());
  view_.ShowMargin(engine_.Margin(), engine_.Counts().ambiguous);
  ShowQuality();
  ShowCurrentThreshold();
}

bool Workspace::ThresholdTyped(const std::string& text) {
  return RunHandler([&] {
    const int b = view_.CurrentBit();
    if (b < 1 || b > kBits) return false;
    const Thistogram* h = engine_.Histogram(b);
    const std::optional<double> typed = ParseTypedNumber(text);
    // Before Load there is no scale to place a value on; text that is no
    // number, or the value shown, leaves the threshold as it is.
    if (!h || h->Count() == 0 || !typed || *typed == ParseTypedNumber(shownThreshold_)) {
      ShowCurrentThreshold();
      return false;
    }
    const double v = *typed;
    const double xlo = h->Xvalue.front(), xhi = h->Xvalue.back();
    // The range as the field would show its ends, so that a bound typed as
    // shown is taken.
    const std::string loText = MeasuredText(Measured(b, xlo)), hiText = MeasuredText(Measured(b, xhi));
    // Example: if the top measured value is 1023.6 and shows as "1024", typing 1024 is still in
    // range because hi takes the larger of the two.
    const double lo = std::min(Measured(b, xlo), ParseTypedNumber(loText).value_or(Measured(b, xlo)));
    const double hi = std::max(Measured(b, xhi), ParseTypedNumber(hiText).value_or(Measured(b, xhi)));
    if (!(v >= lo && v <= hi)) {
      ShowCurrentThreshold();
      const int p = engine_.BitParameter(b);
      const std::string name = p >= 0 ? engine_.DataSet()->ParName(p) : std::string();
      view_.ShowWarning("Threshold " + MeasuredText(v) + " is outside the range of bit " + std::to_string(b) +
                        "\nThe values of " + name + " run from " + loText + " to " + hiText +
                        ": type a measured value in that range, or drag the cursor.");
      return false;
    }
    const std::optional<TScale> scale = engine_.LogScale(b);
    // Converted back to the chart's scale, then clamped to the histogram's x range; a result that
    // is not finite goes to the lowest x.
    double x = scale ? LogScaleValue(v, *scale) : v;
    x = std::isfinite(x) ? std::clamp(x, xlo, xhi) : xlo;
    view_.SetCursorX(x);
    ChartCursorChange();
    return true;
  });
}

void Workspace::CursorStep(int steps) {
  const int b = view_.CurrentBit();
  if (b < 1 || b > kBits || steps == 0) return;
  const Thistogram* h = engine_.Histogram(b);
  if (!h || h->Count() == 0) return;
  const TVector& xs = h->Xvalue;
  const double x = view_.CursorX();
  // The point the cursor is on, or the one it passes first in the step's
  // direction, then the remaining steps point by point.
  auto at = steps > 0 ? std::upper_bound(xs.begin(), xs.end(), x) : std::lower_bound(xs.begin(), xs.end(), x);
  std::ptrdiff_t i = at - xs.begin();
  i += steps > 0 ? steps - 1 : steps;
  // Steps past either end stop at the first or last point.
  i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(xs.size()) - 1);
  view_.SetCursorX(xs[static_cast<std::size_t>(i)]);
  ChartCursorChange();
}

void Workspace::MarginChange() {
  RunHandler([this] {
    // The margin changes only the counts and the ambiguity, so the histograms are not redrawn.
    engine_.SetMargin(view_.MarginDecades());
    view_.ShowPlate(engine_.Counts());
    view_.ShowMargin(engine_.Margin(), engine_.Counts().ambiguous);
    ShowQuality();
    ShowCurrentThreshold();
    return true;
  });
}

bool Workspace::ExportBtnClick() {
  return RunHandler([this] { return Export(); });
}

bool Workspace::FolderBtnClick() {
  return RunHandler([this] { return ChooseFolder(); });
}

bool Workspace::ChooseFolder() {
  if (!engine_.HasFile()) throw Exception("No file is open");
  const std::optional<std::string> dir = view_.AskOutputDir(dir_);
  // An empty answer is treated like a cancel and keeps the current folder.
  if (!dir || dir->empty()) return false;  // cancelled
  dir_ = *dir;
  ShowFile();
  return true;
}

bool Workspace::SettingsBtnClick() {
  return RunHandler([this] {
    if (!engine_.HasFile()) throw Exception("No file is open");
    // The discard question comes before the file dialog, so declining changes nothing.
    if (!ConfirmDiscard()) return false;
    const std::optional<std::string> path = view_.AskSettingsRecord();
    if (!path || path->empty()) return false;  // cancelled
    return ApplySettingsFrom(*path);
  });
}

bool Workspace::ApplySettingsFile(const std::string& path) {
  return RunHandler([&] { return ApplySettingsFrom(path); });
}

bool Workspace::ApplySettingsFrom(const std::string& path) {
  if (!engine_.HasFile()) throw Exception("No file is open");
  // Everything is checked before anything changes: a record that does not
  // fit the file leaves the bits, thresholds and counts as they are.
  SettingsPlan plan;
  bool withoutMatrix = false;
  try {
    const RunRecord record = ReadSettingsRecord(path);
    // Compensate is disabled on a file without a spillover matrix: the rest
    // applies, and the user is told.
    SettingsOverrides overrides;
    // A record made with compensation, applied to a file that cannot compensate, is applied
    // without it and flagged for the warning at the end.
    withoutMatrix = record.compensate && !engine_.CanCompensate();
    if (withoutMatrix) overrides.compensate = false;
    // Only the plan is built here; a record that does not fit throws and is caught below with
    // nothing applied.
    plan = PlanSettings(engine_, record, path, overrides);
  } catch (const std::exception& e) {
    view_.ShowWarning(std::string(e.what()) + "\nThe settings were not applied: nothing changed.\n" +
                      "Choose the run record of a plate of the same barcode design, or set the bits by hand.");
    return false;
  }
  try {
    // Only this step changes the engine.
    view_.RunLong("Settings", false, [&](const Progress& progress) { ApplySettings(engine_, plan, progress); });
  } catch (...) {
    // Not foreseen by the plan (out of memory): show what the engine holds.
    ShowBitsAndPlate();
    BitnumChange();
    throw;
  }
  // The record's guess method, margin and compensation appear in the view's Load controls.
  view_.ShowLoadSettings(engine_.Guess(), engine_.Margin(), engine_.Options().compensate);
  ShowLayout();
  ShowBitsAndPlate();
  BitnumChange();
  // The applied thresholds are the ones to keep, as after Load.
  thresholdsMoved_ = false;
  const std::string applied = AppliedSettingsText(engine_, plan);
  if (withoutMatrix)
    view_.ShowWarning("Compensation is off: the settings of " + path + " were made with compensation, but the file " +
                      engine_.Path() +
                      " has no spillover matrix to compensate with.\nThe thresholds are placed on the measured "
                      "values: check them before Export.\n\n" +
                      applied);
  else
    view_.ShowMessage(applied);
  return true;
}

bool Workspace::Export() {
  // CheckExport runs before the folder is touched; its exception goes to RunHandler.
  engine_.CheckExport();
  // Whose outputs the folder holds is read off the input's SHA-256, which
  // takes a while on a large file: under the progress dialog too.
  // The folder stays locked from the question to the end of the export.
  std::unique_ptr<OutputTransaction> tx;
  std::optional<std::string> foreign;
  view_.RunLong("Export", false, [&](const Progress& progress) {
    if (progress) progress("Checking the output folder", 0.0);
    tx = engine_.BeginExport(dir_);
    foreign = engine_.ForeignOutputs(*tx);
  });
  // Declining ends the export unwritten; tx is destroyed on return.
  if (foreign && !view_.AskYesNo(*foreign + " Replace them?")) return false;
  // Read before the cancellable run starts.
  const bool includeBarcode = view_.IncludeBarcode();
  ExportResult result;
  try {
    view_.RunLong("Export", true,
                  [&](const Progress& progress) { result = engine_.Export(*tx, includeBarcode, progress); });
  } catch (const ECancelled&) {
    view_.ShowMessage("Export cancelled\nNothing was changed in " + dir_ +
                      ": no output was written, and the files of an earlier export are as they were.");
    return false;
  }
  // The transaction is released only after a finished export, before its result and the done
  // message are kept.
  tx.reset();
  lastExport_ = std::move(result);
  thresholdsMoved_ = false;
  // The done message names the folder and the report file dir_/kReportName.
  view_.ShowDone(DoneMessage(dir_, engine_.LastRecord()), dir_, dir_ + "/" + kReportName);
  return true;
}

}  // namespace dbc
