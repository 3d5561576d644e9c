#pragma once
// The debarcoding workspace: the state behind the one window and the
// operations its controls run. It holds the opened FCS file, which
// parameter carries which of the seven barcode bits, one histogram and one
// threshold per bit, and the output folder.
//
// Bits are numbered 1 to 7; bit n is bit n-1 of an event's 7-bit code.
//
// Errors: every public handler runs to completion or stops at an error; it
// never lets an exception out. An error raised inside a handler ends that
// handler and its message is shown with view.ShowMessage, and the workspace
// stays in the state the handler had reached (see RunHandler). So the
// window and the command-line tool only call the handlers. The boolean a
// handler returns is false when it ended with an error or a refusing
// message ("No file is open", "Not enough parameters", "Bit n is not
// defined"), when a dialog was cancelled, or when the user declined to
// replace another input's outputs.
//
// Notices that the FCS library shows without raising (a file cut short
// inside its DATA, ...) reach view.ShowWarning.
#include <functional>
#include <optional>
#include <string>

#include "app/engine/debarcoder.h"
#include "app/workspace_view.h"

namespace dbc {

// Settings of the window's workspace; the window uses the defaults.
struct WorkspaceOptions {
  // Output folder to use instead of the opened path without its extension.
  std::optional<std::string> outputDir;
  // Folder of the demo plate instead of DemoPlateFolder().
  std::optional<std::string> demoDir;
};

// The window's handlers over the debarcoding engine: each turns a window
// event into engine calls and the engine's results into view calls.
class Workspace {
 public:
  static constexpr int kBits = Debarcoder::kBits;
  static constexpr int kHistogramPoints = Debarcoder::kHistogramPoints;

  explicit Workspace(WorkspaceView& view, WorkspaceOptions options = {});
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // --- handlers run by the window's controls ---
  // Window created: no file, every bit unassigned and without histogram.
  void FormCreate();
  // Open button: ask for a file, open it, fill the parameter list and
  // propose the bits from parameter names beginning "BC1" ... "BC7". A
  // cancelled dialog changes nothing; a file that cannot be used is said
  // and changes nothing either: the file open before stays, with its bits,
  // thresholds, margin, counts and output folder.
  // When thresholds were moved since the last Load or Export, Open and Demo
  // plate ask first whether to discard them.
  bool OpenBtnClick();
  // Opens `path` as Open does with the path the dialog gives (the window's
  // file given at start).
  bool OpenFile(const std::string& path);
  // Demo plate button: writes the demo plate into its folder (see
  // app/demo_plate.h), opens it as Open would and says where it is and
  // where Export will write.
  bool DemoPlateClick();
  // The window is about to close: false when the user keeps the moved
  // thresholds (the window stays).
  bool CanClose();
  // Bit selector changed: select the bit's parameter in the list, show it.
  void BitnumChange();
  // The user picked an entry of the parameter list for the current bit; a
  // loaded bit is loaded again with its new parameter and shown.
  void ParChange();
  // Load button: log-scale every bit's parameter, build its histogram and
  // guess its threshold by the guess chosen beside it. When thresholds were
  // moved by hand since they were guessed, asks before replacing them.
  bool LoadClick();
  // Guess button: guesses the selected bit's threshold again by the guess
  // chosen; the other bits keep theirs.
  bool GuessClick();
  // The margin field changed: the ambiguous events and the counts follow.
  void MarginChange();
  // The threshold cursor moved: the current bit's threshold follows it;
  // the plate, the bit's small histogram and the threshold field follow.
  void ChartCursorChange();
  // A threshold typed into the threshold field: a measured value (what the
  // ruler labels; a decimal number, "." as the decimal separator). The
  // cursor moves to where the value lies on the bit's scale. A value beyond
  // the histogram's ends is refused with a warning that names the range;
  // other text, the value shown, or any text before Load put the field
  // back. True when the threshold moved.
  bool ThresholdTyped(const std::string& text);
  // The arrow keys over the chart: the cursor moves to the histogram point
  // `steps` points to the right (left when negative) of its position,
  // stopping at the first and the last point. Nothing before Load.
  void CursorStep(int steps);
  // Folder button: choose the output folder of the open file (Open sets
  // it back to the file's path without its extension).
  bool FolderBtnClick();
  // Settings... button: ask for a run record (or the output folder holding
  // one) and apply its settings to the open file, as `debarcode run
  // --settings` does (app/engine/recorded_settings.h): the bits by their
  // recorded parameter names, the guess, the margin, the compensation and
  // the plate layout, then Load, then every threshold in measured units
  // placed on this file's scale. A record that does not fit the file (a parameter it
  // lacks, ...) is refused with a warning and nothing changes. A record
  // made with compensation, on a file without a spillover matrix: the rest
  // is applied, compensation stays off, and a warning says so. A message
  // says what was applied. Asks first, as Open does, when thresholds were
  // moved since the last Load or Export.
  bool SettingsBtnClick();
  // Applies the record at `path` (a record file or its folder) as Settings...
  // does with the dialog's answer; no question asked.
  bool ApplySettingsFile(const std::string& path);
  // Layout... button: ask for a sample sheet (CSV "well,sample") and use
  // its wells as the plate layout (see Debarcoder::SetLayout); a sheet that
  // cannot be read is said and the layout stays as it was.
  bool LayoutClick();
  // Clear layout: every well used again.
  bool ClearLayoutClick();
  // A well marked used or unused on the plate (without a layout, every
  // other well stays used). A layout keeps at least one used well: the
  // last one is not unmarked. The codes, counts and quality follow.
  bool WellToggle(int row, int col);
  // Export button: write the trash file and one file per well with events,
  // then the run record. A folder holding another input's outputs is
  // replaced only when the user says yes. "Done" heads the message that
  // says where the files went and how many events went to wells and to
  // the trash. Stopped by the user (progress cancelled), it ends quietly
  // and leaves no output file.
  bool ExportBtnClick();

  // Runs fn; an exception it raises is shown in the message box and turns
  // into false (a stop asked for by the user, ECancelled, is shown not).
  // The helper every handler goes through.
  bool RunHandler(const std::function<bool()>& fn);

  // An error's text as the window shows it: the first line as raised, then
  // what to do; `warning` for a request refused, else an error.
  struct Explained {
    std::string text;
    bool warning = false;
  };
  static Explained Explain(const std::string& what);
  // The message of a file that could not be opened: the reader's text, the
  // file's name and what to do.
  static std::string OpenFailure(const std::string& path, const std::string& what);

  // --- state, read by the window and tests ---
  const Debarcoder& engine() const noexcept { return engine_; }
  bool HasFile() const noexcept { return engine_.HasFile(); }
  const TFCStream* fcsfile() const noexcept { return engine_.Stream(); }
  // The first data set of the opened file; nullptr without a file.
  const TDataSet* DataSet() const noexcept { return engine_.DataSet(); }
  const std::string& dir() const noexcept { return dir_; }
  // Parameter index (from 0) of bit 1..7, -1 when unassigned.
  int bit2par(int bit) const { return engine_.BitParameter(bit); }
  double Threshold(int bit) const { return engine_.Threshold(bit); }
  // The bit's histogram, nullptr before Load.
  const Thistogram* Histo(int bit) const { return engine_.Histogram(bit); }
  // Each event's code; empty before Load.
  const TByteVector& Codes() const noexcept { return engine_.Codes(); }
  // What the last successful export wrote.
  const ExportResult& LastExport() const noexcept { return lastExport_; }

 private:
  void ShowBit();
  // The small histograms of every bit and the plate.
  void ShowBitsAndPlate();
  // Every bit's quality line and warnings, and the estimated precision.
  void ShowQuality();
  void ShowCurrentThreshold();
  // The measured value at x on the bit's scale.
  double Measured(int bit, double x) const;
  bool Open();
  // True when nothing would be lost, or the user says to discard it.
  bool ConfirmDiscard();
  bool OpenPath(const std::string& path);
  bool Load();
  bool Export();
  bool ChooseFolder();
  bool ApplySettingsFrom(const std::string& path);
  // Tells the view which file and folder the workspace holds now.
  void ShowFile();
  // The layout to the engine and the view, then the plate and the quality
  // it changes.
  void ApplyLayout(std::optional<PlateLayout> layout);
  // The engine's layout to the view.
  void ShowLayout();

  WorkspaceView& view_;
  WorkspaceOptions options_;
  Debarcoder engine_;
  std::string dir_;
  ExportResult lastExport_;
  // The measured value the threshold field shows.
  std::string shownThreshold_;
  // A threshold moved since the last Load, Export or Open.
  bool thresholdsMoved_ = false;
};

}  // namespace dbc
