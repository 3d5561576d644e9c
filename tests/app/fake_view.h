/*
 * Implements WorkspaceView for the workspace tests with public fields and no logic of its own.
 * Each display call stores its arguments in a field that a test reads afterwards. Each query
 * returns a field the test set beforehand: CurrentBit, CursorX, AskOpenFile, AskYesNo, ChosenGuess
 * and the other dialogs. Information, warnings and errors all go into one list, so messages[i] and
 * kinds[i] describe the same call. RunLong calls the work directly before it returns, logging
 * every progress report. ShowLoadSettings writes back into the fields that ChosenGuess and
 * MarginDecades read, so later queries return what was last shown.
 */
#pragma once
// A window stand-in for the workspace tests: it records what the workspace
// shows and answers with the control values a test sets.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/debarcoder.h"
#include "app/workspace_view.h"

namespace dbc::testing_support {

class FakeView : public WorkspaceView {
 public:
  // Starts at 1 because bit numbers here run from 1 to 7; the strip methods turn them into array
  // indices with bit - 1.
  int bit = 1;
  // items and descriptions grow together in ParAdd and ParAddDescribed and are emptied together in
  // ParClear, so an index into one is also an index into the other.
  std::vector<std::string> items;
  std::vector<std::string> descriptions;  // beside each item
  // -1 stands for no selection; ParClear puts it back to -1.
  int selected = -1;
  std::vector<std::string> messages;
  std::vector<std::pair<double, double>> points;
  int chartClears = 0;
  double cursor = 0;
  // Returned unchanged by AskOpenFile, so leaving it empty gives the workspace an empty answer.
  std::optional<std::string> dialogAnswer;
  bool includeBarcode = false;
  std::vector<std::string> questions;  // asked with AskYesNo
  // The value every AskYesNo call returns; each question is still recorded.
  bool answerYes = true;
  std::optional<std::string> folderAnswer;
  std::string folderDialogStart;
  std::string shownPath, shownDir;     // what ShowFile shows

  // What the window shows beside its controls.
  PlateCounts plate;
  // Counts ShowPlate calls, so a test can tell whether the plate was shown again and not only what
  // it shows.
  int plateShows = 0;
  struct Strip {
    std::string parameter;
    std::vector<double> x, y;  // empty: not loaded
    double threshold = 0;
    std::string quality, warnings;  // ShowBitQuality
  };
  // Indexed by bit - 1; every method that touches a strip uses at(), which throws for a bit
  // outside 1 to 7.
  std::array<Strip, 7> strips;
  std::string precisionShown;
  bool compensate = false;  // the check box
  // Empty until OfferCompensation is called; ShowLoadSettings treats empty the same as false.
  std::optional<bool> compensationOffered;
  double thresholdShown = 0;
  std::optional<double> shareShown;
  ThresholdShown shown;  // the whole of the last ShowThreshold
  // Kinds of the messages, one per message: 'i'nformation, 'w'arning, 'e'rror.
  std::string kinds;
  struct Done {
    std::string folder, report;
  };
  // Set only by ShowDone; it stays empty after any other message.
  std::optional<Done> done;
  double marginShown = 0;
  std::int64_t marginSetAside = 0;
  std::vector<RulerTick> ruler;

  // Long work: the titles run, the stages reported, and the stage at which
  // the user presses Cancel (nothing: never).
  std::vector<std::string> longRuns;
  std::vector<std::pair<std::string, double>> progress;
  // Compared exactly with the stage names the work reports.
  std::optional<std::string> cancelAtStage;
  ThresholdGuess guess = ThresholdGuess::UpperTail;
  double margin = 0;
  // Settings...: the dialog's answer, how often it was shown, and the
  // guess, margin and compensation the controls were given.
  std::optional<std::string> settingsAnswer;
  // Incremented on every AskSettingsRecord call, whatever the answer.
  int settingsDialogs = 0;
  struct LoadSettings {
    ThresholdGuess guess;
    double margin;
    bool compensate;
  };
  std::optional<LoadSettings> loadSettingsShown;
  // The sample sheet dialog's answer, and the layout shown.
  std::optional<std::string> sheetAnswer;
  std::optional<PlateLayout> layoutShown;
  std::string layoutText;

  int CurrentBit() const override { return bit; }
  void ParClear() override {
    items.clear();
    descriptions.clear();
    selected = -1;
  }
  void ParAdd(const std::string& text) override {
    items.push_back(text);
    descriptions.emplace_back();
  }
  void ParAddDescribed(const std::string& name, const std::string& description) override {
    items.push_back(name);
    descriptions.push_back(description);
  }
  int ParCount() const override { return static_cast<int>(items.size()); }
  // at() throws for an index outside the list; a negative index becomes a huge size_t and throws
  // as well.
  std::string ParItem(int index) const override { return items.at(static_cast<std::size_t>(index)); }
  int ParSelected() const override { return selected; }
  void SetParSelected(int index) override { selected = index; }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    // One letter per message, so kinds.size() always equals messages.size().
    kinds += 'i';
  }
  void ShowWarning(const std::string& text) override {
    messages.push_back(text);
    kinds += 'w';
  }
  void ShowError(const std::string& text) override {
    messages.push_back(text);
    kinds += 'e';
  }
  void ShowDone(const std::string& text, const std::string& folder, const std::string& report) override {
    // Goes through ShowMessage, so the done text is counted as an information message with kind
    // 'i'.
    ShowMessage(text);
    done = Done{folder, report};
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  void ShowFile(const std::string& path, const std::string& outputDir) override {
    shownPath = path;
    shownDir = outputDir;
  }
  void ChartClear() override {
    points.clear();
    // Counted separately from points, because points can be empty both before and after a clear.
    ++chartClears;
  }
  void ChartAddPoint(double x, double y) override { points.emplace_back(x, y); }
  void SetCursorX(double x) override { cursor = x; }
  double CursorX() const override { return cursor; }
  std::optional<std::string> AskOpenFile() override { return dialogAnswer; }
  std::optional<std::string> AskOutputDir(const std::string& current) override {
    // Records the folder the dialog was opened at, whatever answer is then returned.
    folderDialogStart = current;
    return folderAnswer;
  }
  bool IncludeBarcode() const override { return includeBarcode; }

  void ShowPlate(const PlateCounts& counts) override {
    plate = counts;
    ++plateShows;
  }
  void ShowBitHistogram(int bit, const std::string& parameter, const Thistogram* histogram,
                        double threshold) override {
    // A bit of 0 or above 7 throws here, before any field of the strip changes.
    Strip& s = strips.at(static_cast<std::size_t>(bit - 1));
    s.parameter = parameter;
    // Cleared first, so a null histogram leaves x and y empty, which Strip takes to mean not
    // loaded.
    s.x.clear();
    s.y.clear();
    if (histogram) {
      s.x.assign(histogram->Xvalue.begin(), histogram->Xvalue.end());
      s.y.assign(histogram->Yvalue.begin(), histogram->Yvalue.end());
    }
    // The threshold is stored even when there is no histogram.
    s.threshold = threshold;
  }
  void ShowBitThreshold(int bit, double threshold) override {
    strips.at(static_cast<std::size_t>(bit - 1)).threshold = threshold;
  }
  void ShowThreshold(const ThresholdShown& s) override {
    shown = s;
    // Keeps the whole struct and also its x and shareAbove in separate fields for shorter checks.
    thresholdShown = s.x;
    shareShown = s.shareAbove;
  }
  void ShowMargin(double decades, std::int64_t setAside) override {
    marginShown = decades;
    marginSetAside = setAside;
  }
  void ShowRuler(const std::vector<RulerTick>& ticks) override { ruler = ticks; }
  void RunLong(const std::string& title, bool cancellable,
               const std::function<void(const Progress&)>& work) override {
    longRuns.push_back(title);
    // Each progress report is recorded first, then answered. The callback returns false, meaning
    // stop, only when the run is cancellable and the stage equals cancelAtStage. With
    // cancelAtStage set to "Reading", a cancellable run stops at the stage "Reading"; a run that
    // is not cancellable goes on. The stopping stage still appears in progress.
    work([this, cancellable](const std::string& stage, double fraction) {
      progress.emplace_back(stage, fraction);
      return !(cancellable && cancelAtStage && *cancelAtStage == stage);
    });
  }
  ThresholdGuess ChosenGuess() const override { return guess; }
  double MarginDecades() const override { return margin; }
  std::optional<std::string> AskSettingsRecord() override {
    ++settingsDialogs;
    return settingsAnswer;
  }
  // As the window's controls: the check box takes the value only when the
  // file offers compensation.
  void ShowLoadSettings(ThresholdGuess g, double m, bool c) override {
    loadSettingsShown = LoadSettings{g, m, c};
    // Writes guess and margin back, so ChosenGuess and MarginDecades return what the controls were
    // given.
    guess = g;
    margin = m;
    // If OfferCompensation has not been called yet, the check box keeps its earlier value.
    // OfferCompensation must therefore come before ShowLoadSettings for c to take effect.
    if (compensationOffered.value_or(false)) compensate = c;
  }
  bool CompensateChosen() const override { return compensate; }
  void OfferCompensation(bool available) override { compensationOffered = available; }
  void ShowBitQuality(int bit, const std::string& line, const std::string& warnings) override {
    strips.at(static_cast<std::size_t>(bit - 1)).quality = line;
    strips.at(static_cast<std::size_t>(bit - 1)).warnings = warnings;
  }
  void ShowPrecision(const std::string& text) override { precisionShown = text; }
  std::optional<std::string> AskSampleSheet() override { return sheetAnswer; }
  void ShowLayout(const PlateLayout* layout, const std::string& text) override {
    // A null layout clears layoutShown; otherwise the layout is copied, so the test does not
    // depend on the caller's object living on.
    layoutShown = layout ? std::optional<PlateLayout>(*layout) : std::nullopt;
    layoutText = text;
  }
};

}  // namespace dbc::testing_support
