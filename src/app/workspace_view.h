#pragma once
// What the debarcoding workspace needs of its window. The Qt window
// implements it, the tests implement it with a fake, and the command-line
// tool with a console stand-in. Text crosses it as 8-bit strings, byte for
// byte as the FCS file holds them; a window converts at its own boundary.
//
// Calls go one way: the workspace calls these methods and never expects a
// method to call back into the workspace. In particular:
//  - SetParSelected is a change made by the program: the window must not
//    answer it with ParChange (only a change made by the user runs ParChange);
//  - SetCursorX places the cursor without reporting a move; the workspace
//    itself stores the placed value as the bit's threshold. A cursor dragged
//    by the user is reported by the window calling ChartCursorChange.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/progress.h"
#include "app/engine/threshold_guess.h"
#include "app/report/value_ruler.h"

namespace dbc {

struct PlateCounts;
struct PlateLayout;
class Thistogram;

// What the threshold field shows for the current bit.
struct ThresholdShown {
  // False while the bit has no histogram: the field is empty.
  bool loaded = false;
  // The threshold on the chart's axis.
  double x = 0;
  // The measured value at x as the field shows it ("129.4"): the value the
  // instrument recorded, which the ruler under the chart labels.
  std::string measured;
  // Where x lies on the bit's log scale ("2.112 decades"); empty when the
  // values are used as they are.
  std::string decades;
  // Share of the events at or above the threshold (0..1; nothing while the
  // plate is not classified).
  std::optional<double> shareAbove;
};

class WorkspaceView {
 public:
  virtual ~WorkspaceView() = default;

  // Bit selector: the current bit, always 1..7 (the window clamps or ignores
  // typed values outside that range before it reports a change).
  virtual int CurrentBit() const = 0;

  // Parameter list: item p is parameter p of the opened data set.
  virtual void ParClear() = 0;
  virtual void ParAdd(const std::string& text) = 0;
  // An item with the parameter's description ($PnS; empty: none) shown
  // beside its name; ParItem still gives the name.
  virtual void ParAddDescribed(const std::string& name, const std::string& description) {
    (void)description;
    ParAdd(name);
  }
  virtual int ParCount() const = 0;
  virtual std::string ParItem(int index) const = 0;
  virtual int ParSelected() const = 0;            // -1: no selection
  virtual void SetParSelected(int index) = 0;     // -1 clears the selection

  // Modal message box with an OK button: information.
  virtual void ShowMessage(const std::string& text) = 0;
  // The same for something the user should look at (a request refused, a
  // file read only in part) and for an error that ended an operation; a
  // window shows the warning and the critical icon.
  virtual void ShowWarning(const std::string& text) { ShowMessage(text); }
  virtual void ShowError(const std::string& text) { ShowMessage(text); }
  // An export finished: `text` heads with "Done"; a window offers to open
  // the output folder and the report.
  virtual void ShowDone(const std::string& text, const std::string& folder, const std::string& report) {
    (void)folder;
    (void)report;
    ShowMessage(text);
  }
  // Modal question with Yes and No buttons: true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;

  // The file the workspace holds and the folder Export writes into; both
  // empty when no file is open. Called whenever either changes.
  virtual void ShowFile(const std::string& path, const std::string& outputDir) = 0;

  // Histogram chart with one area series and a vertical threshold cursor,
  // in data coordinates.
  virtual void ChartClear() = 0;
  virtual void ChartAddPoint(double x, double y) = 0;
  virtual void SetCursorX(double x) = 0;
  virtual double CursorX() const = 0;

  // Modal file-open dialog for "List Mode Files" (*.fcs): the chosen path,
  // or nothing when the user cancels.
  virtual std::optional<std::string> AskOpenFile() = 0;
  // Modal folder dialog starting at `current`: the chosen folder, or
  // nothing when the user cancels.
  virtual std::optional<std::string> AskOutputDir(const std::string& current) = 0;
  // Modal dialog for a run record (debarcode-run.json) or the output folder
  // that holds one: the chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> AskSettingsRecord() { return std::nullopt; }

  // State of the "Include barcode" check box.
  virtual bool IncludeBarcode() const = 0;

  // --- what the window shows beside the controls above ---
  // The plate: events per well, trash and total, after Load and after
  // every threshold move; all zero while the bits are not all loaded.
  virtual void ShowPlate(const PlateCounts& counts) = 0;
  // The small histogram of a bit: its parameter's name (empty: none), its
  // histogram (nullptr: not loaded; the view keeps a copy) and threshold.
  virtual void ShowBitHistogram(int bit, const std::string& parameter, const Thistogram* histogram,
                                double threshold) = 0;
  // A bit's threshold moved (its small histogram's line).
  virtual void ShowBitThreshold(int bit, double threshold) = 0;
  // The current bit's threshold (see ThresholdShown).
  virtual void ShowThreshold(const ThresholdShown& shown) = 0;
  // The margin in decades of the log scale, which the charts shade on each
  // side of a threshold, and the events it sets aside.
  virtual void ShowMargin(double decades, std::int64_t setAside) {
    (void)decades;
    (void)setAside;
  }
  // The marks of the ruler under the chart (none for a bit not loaded).
  virtual void ShowRuler(const std::vector<RulerTick>& ticks) = 0;

  // Runs `work` (engine calls only: it must not call back into the view)
  // while the window shows `title` and the progress `work` reports; the
  // window repaints meanwhile and takes no clicks or keys for itself. With
  // `cancellable`, the user may ask to stop: the progress function then
  // answers false. An exception `work` raises comes out of RunLong.
  virtual void RunLong(const std::string& title, bool cancellable,
                       const std::function<void(const Progress&)>& work) = 0;

  // The guess chosen beside Load, and the margin field in decades (a view
  // without these controls keeps the defaults).
  virtual ThresholdGuess ChosenGuess() const { return ThresholdGuess::UpperTail; }
  virtual double MarginDecades() const { return 0; }
  // Settings... applied a guess, a margin and a compensation: the guess
  // box, the margin field and the "Compensate" box show them from now on
  // (a change made by the program: the window must not answer it with
  // MarginChange).
  virtual void ShowLoadSettings(ThresholdGuess /*guess*/, double /*margin*/, bool /*compensate*/) {}

  // The "Compensate" check box: ticked or not, and whether the file offers
  // a spillover matrix (without one the box is off and disabled).
  virtual bool CompensateChosen() const { return false; }
  virtual void OfferCompensation(bool /*available*/) {}
  // A bit's quality in a few words and its warnings (empty: none); both
  // empty while the bit is not loaded.
  virtual void ShowBitQuality(int /*bit*/, const std::string& /*line*/, const std::string& /*warnings*/) {}
  // The estimated precision under the plate, with the plate-wide warnings.
  virtual void ShowPrecision(const std::string& /*text*/) {}

  // Modal file-open dialog for a sample sheet (*.csv): the chosen path, or
  // nothing when the user cancels.
  virtual std::optional<std::string> AskSampleSheet() { return std::nullopt; }
  // The plate layout (nullptr: none, every well used) and its words ("48
  // wells used: A01-D12", "none, every well used"); the plate greys the
  // wells it leaves empty.
  virtual void ShowLayout(const PlateLayout* /*layout*/, const std::string& /*text*/) {}
};

}  // namespace dbc
