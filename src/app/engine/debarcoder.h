#pragma once
// The debarcoding engine: one opened FCS file and the whole job on it,
// through plain calls, with no window concepts. The window's workspace and
// the debarcode command both drive it.
//
//   Open (a path or bytes) -> ProposeBits (from the names "BC1".."BC7") ->
//   AssignBit (optional) -> Load (log scale, clamp, histograms, guessed
//   thresholds, classification) -> SetThreshold (live update of the codes
//   and counts) -> Export into a folder.
//
// Bits are numbered 1 to 7; bit n is bit n-1 of an event's 7-bit code.
//
// Load never changes the data set: every bit's transformed column is kept
// beside the data, the codes are computed on those, and an export writes
// the file's own values. The transformed column is the parameter's
// measured values (compensated when asked; channel numbers of a
// log-amplified integer parameter decoded to the values they stand for)
// on the log scale of LoadOptions::decades, outliers clamped. Display
// keywords ("$PnD", "$PnDISPLAY" LOG) only say how an instrument drew the
// parameter: the values are linear all the same.
//
// Errors are exceptions (dbc::Exception and the FCS library's errors)
// carrying the message texts the window shows.
#include <time.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/plate_layout.h"
#include "app/engine/progress.h"
#include "app/engine/quality.h"
#include "app/engine/threshold_guess.h"
#include "app/output/export.h"
#include "app/output/output_transaction.h"
#include "app/output/run_record.h"
#include "app/report/report.h"
#include "stats/histogram.h"
#include "stats/scale.h"
#include "util/numeric.h"
#include "util/vectors.h"

namespace dbc {

class TFCStream;
class TDataSet;

// A file with fewer parameters than barcode bits; the message is "Not
// enough parameters", the numbers let a caller say more.
class ENotEnoughParameters : public Exception {
 public:
  ENotEnoughParameters(int parameters, std::int64_t events)
      : Exception("Not enough parameters"), parameters(parameters), events(events) {}
  int parameters;
  std::int64_t events;
};

// The bits a list of parameter names proposes: a parameter whose name
// begins "BC" + i carries bit 8 - i (BC1 is the highest bit); the first
// such name in list order wins; -1 for a bit without a match.
BitParams ProposedBits(const std::vector<std::string>& names);

// Events per code, and the plate's view of them. An ambiguous event (one
// whose value lies within the margin of its bit's threshold on some bit) is
// counted only as ambiguous: not in perCode, a well or the trash. With a
// plate layout, an event whose code is a well the layout leaves empty is
// counted in unusedWells, not in its well.
struct PlateCounts {
  std::array<std::int64_t, 128> perCode{};  // events per 7-bit code (not ambiguous)
  std::array<std::int64_t, 128> ambiguousPerCode{};  // ambiguous events per code
  std::int64_t wells[8][12] = {};           // [row][column]
  std::int64_t trash = 0;                   // events whose code is no well
  std::int64_t ambiguous = 0;               // events set aside by the margin
  std::int64_t unusedWells = 0;             // events whose code is a well the layout leaves empty
  std::int64_t total = 0;                   // every event
  std::int64_t InWells() const noexcept { return total - trash - ambiguous - unusedWells; }
};

// How Load turns a parameter's values into its transformed column; the
// engine's own, kept across files.
struct LoadOptions {
  double decades = 4.0;      // decades of the log scale
  bool cropOutliers = true;  // clamp values beyond a gap that separates outliers
  bool compensate = false;   // compensate with the file's spillover matrix
};

class Debarcoder {
 public:
  static constexpr int kBits = 7;
  static constexpr int kHistogramPoints = 1024;

  // Receives the notices of the FCS reader (a file cut short, a data set
  // of a chain or a keyword that cannot be read, ...), all those of one
  // file in one text, one a line: the window shows them, the command
  // prints them.
  using Notice = std::function<void(const std::string&)>;

  explicit Debarcoder(Notice notice = {});
  ~Debarcoder();
  Debarcoder(const Debarcoder&) = delete;
  Debarcoder& operator=(const Debarcoder&) = delete;

  // --- the file ---
  // Opens an FCS file (its first data set, with every event). On success
  // the engine holds the new file with every bit unassigned; on failure it
  // keeps the file it held, with its bits, thresholds, margin and counts as
  // they were, and the error is raised: the reader's error, "File ...
  // does not look like FCS file!" (EFCSBadFile), "File ... is cut short
  // inside its TEXT segment", "File ... holds no parameters", "Not enough
  // parameters" (ENotEnoughParameters: fewer parameters than bits). The
  // reader's other notices reach the
  // notice function once the file is read.
  void Open(const std::string& path);
  // The same from bytes in memory; `name` stands for the file name.
  void OpenBytes(std::string bytes, const std::string& name);
  // Forgets the file.
  void Close() noexcept;
  bool HasFile() const noexcept { return fcsfile_ != nullptr; }
  const std::string& Path() const noexcept { return path_; }
  const TFCStream* Stream() const noexcept { return fcsfile_.get(); }
  const TDataSet* DataSet() const noexcept;
  std::int64_t Events() const noexcept;
  int ParameterCount() const noexcept;
  // The parameter names as the list shows them (item p is parameter p).
  std::vector<std::string> ParameterNames() const;
  // Index of the parameter with exactly this name, -1 when none has it.
  int FindParameter(const std::string& name) const;

  // --- the bits ---
  // A parameter whose name begins "BC" + i carries bit 8 - i (BC1 is the
  // highest bit); the first such parameter in list order wins. Bits without
  // a match stay as they are. When no name ($PnN) begins "BC1".."BC7", the
  // same rule runs on the descriptions ($PnS): mass cytometry files name
  // the metal in $PnN ("(Pd104)Di") and the barcode channel in $PnS.
  void ProposeBits();
  // The bits ProposeBits would give, -1 for a bit without a match.
  BitParams ProposedBitsOfFile() const;
  // The parameters' descriptions ($PnS, trimmed; empty where there is none).
  std::vector<std::string> ParameterDescriptions() const;
  // Parameter p (0-based, -1 for none) carries the bit; a bit that had p
  // before loses it. A loaded bit that gets another parameter is loaded
  // again at once (new histogram and guessed threshold); a bit that loses
  // its parameter is no longer loaded.
  void AssignBit(int bit, int parameter);
  // Parameter index of the bit, -1 when unassigned.
  int BitParameter(int bit) const;
  BitParams BitParameters() const noexcept { return bit2par_; }
  // The lowest bit without a parameter of the file, 0 when all have one.
  int FirstUndefinedBit() const noexcept;
  // "Bit n is not defined" (the text Load raises) as its first line, then
  // why the bit has no parameter: no parameter name begins with BC1 ...
  // BC7 (naming the parameters the file has), the proposed parameter
  // carries another bit, or no name begins with the bit's prefix. The
  // caller adds how its user names the parameter.
  std::string UndefinedBitMessage(int bit) const;

  // --- Load ---
  // The guess that Load and LoadBit use from now on (thresholds already
  // placed stay until the next Load).
  void SetGuess(ThresholdGuess guess) noexcept { guess_ = guess; }
  // The options of the next Load (the loaded columns stay until then).
  // Compensation asked for on a file without a usable spillover matrix is
  // refused at Load: "The file ... has no spillover matrix to compensate
  // with; load it without compensation".
  void SetLoadOptions(const LoadOptions& options) noexcept { options_ = options; }
  const LoadOptions& Options() const noexcept { return options_; }
  // The file carries a spillover matrix that can be inverted and applied.
  bool CanCompensate() const;
  // Bits whose parameter the spillover matrix does not name, when the last
  // Load compensated (those are used as measured).
  std::vector<int> UncompensatedBits() const;
  // The bit was loaded with compensation.
  bool Compensated(int bit) const;
  ThresholdGuess Guess() const noexcept { return guess_; }
  // Every bit: its transformed column, its histogram, its guessed threshold
  // (which becomes its threshold); then the codes and counts. Raises "No
  // file is open", "Bit n is not defined" when a bit has no parameter, "The
  // file holds no events". `progress` hears of each bit ("Loading bit n");
  // Load cannot be stopped halfway, so its answer is not asked for.
  void Load(const Progress& progress = {});
  // One bit only (the others keep theirs); the codes follow when all bits
  // are loaded.
  void LoadBit(int bit);
  // Guesses a loaded bit's threshold again from its histogram, by the
  // guess now chosen; the other bits keep theirs. Raises "Bit n has no
  // histogram yet" before the bit is loaded.
  void GuessBit(int bit);
  bool IsLoaded(int bit) const;
  bool AllLoaded() const noexcept;
  // The bit's histogram, nullptr before it is loaded.
  const Thistogram* Histogram(int bit) const;
  // The bit's values on the log scale, empty before it is loaded.
  const TSingleVector& TransformedColumn(int bit) const;
  double GuessedThreshold(int bit) const;
  // How Load mapped the bit's measured values to its column: the log
  // scale's range and decades when it put the parameter on the log scale;
  // nothing for a constant column or before Load.
  std::optional<TScale> LogScale(int bit) const;

  // --- the plate layout ---
  // Which wells hold samples (nothing: every well). A bit whose value is
  // the same in the code of every used well is fixed: every event reads it
  // as that value whatever its threshold, and it has no quality warning.
  // Events whose code is a well the layout leaves empty are counted apart
  // (PlateCounts::unusedWells) and exported to trash/unused-wells.fcs. A
  // fixed bit still needs its parameter, which is loaded as any other (its
  // histogram is shown, its column leaves the wells without "Include
  // barcode" as the other bits' do). The codes and counts follow at once.
  void SetLayout(std::optional<PlateLayout> layout);
  const std::optional<PlateLayout>& Layout() const noexcept { return layout_; }
  // How the layout fixes the bit (None without a layout).
  FixedBit Fixed(int bit) const;
  const FixedBits& FixedBitsOfLayout() const noexcept { return fixed_; }

  // --- thresholds and the live classification ---
  double Threshold(int bit) const;
  BitThresholds Thresholds() const noexcept { return thresholds_; }
  // Moves the bit's threshold. When every bit is loaded, the codes and the
  // counts follow: only the events of this bit's column whose side of the
  // threshold (or, with a margin, whose ambiguity on this bit) changed are
  // moved. A fixed bit keeps the threshold without moving any event.
  void SetThreshold(int bit, double threshold);
  // The margin in decades of the log scale (0 or more; 0 sets nothing
  // aside): an event whose value on some bit lies strictly within the
  // margin of that bit's threshold is ambiguous and goes to neither a well
  // nor the trash. The codes stay; the ambiguity and the counts follow.
  // Raises for a negative or non-finite margin.
  void SetMargin(double decades);
  double Margin() const noexcept { return margin_; }
  // Each event's code; empty until every bit is loaded.
  const TByteVector& Codes() const noexcept { return codes_; }
  // Each event's bits that lie within the margin of their threshold (bit
  // n-1 for bit n; 0 for an event that is not ambiguous); empty until
  // every bit is loaded.
  const TByteVector& AmbiguousBits() const noexcept { return ambiguous_; }
  const PlateCounts& Counts() const noexcept { return counts_; }
  // Events whose transformed value is at or above the bit's threshold (the
  // events for which the bit is set); 0 before the bit is loaded.
  std::int64_t EventsAbove(int bit) const;
  // Codes and counts computed from scratch (the reference the live update
  // is checked against); empty counts before every bit is loaded.
  void Reclassify();

  // --- quality ---
  // The bit's two-population fit (made by Load) read at its current
  // threshold and the margin; empty quality before the bit is loaded.
  BitQuality Quality(int bit) const;
  // The estimated share of the events placed in wells that are in their
  // true well (0..1), with the margin (the ambiguous events are placed
  // nowhere); NaN before every bit is loaded or when a bit has no two
  // populations to tell apart.
  double EstimatedPrecision() const;
  // What the user must know before trusting the wells, one sentence each
  // (QualityWarnings); empty before every bit is loaded.
  std::vector<std::string> Warnings() const;
  // The threshold in the measured units of the bit's parameter: the value
  // at which its log scale reaches the threshold (compensated values when
  // the bit was loaded so); the threshold itself for a constant column.
  double MeasuredThreshold(int bit) const;
  // The threshold on the bit's log scale at which it turns on at the
  // measured value v (the inverse of MeasuredThreshold).
  double ThresholdAtMeasured(int bit, double v) const;

  // --- export ---
  // The default output folder of the opened path (OutputDirFor).
  std::string DefaultOutputDir() const;
  // Raises what Export refuses for: "No file is open", "Bit n is not
  // defined", "The file holds no events", "Press Load before Export: bit n
  // has no threshold yet".
  void CheckExport() const;
  // The opened input as a run record describes it: its absolute path (the
  // name given to OpenBytes), size, SHA-256 (taken from the bytes as Open
  // read them; raises when the file changed since, in size or
  // modification time, or while it was read), and the events its TEXT
  // announces and the events read.
  RecordedInput Input();
  // Starts an export into dir: makes the folder when missing, takes its
  // lock (refused at once while another export holds it) and refuses an
  // export that would replace or remove the input (the input is one of the
  // outputs or lies in the staging folder, or dir is the input). Raises
  // what CheckExport raises too. The folder stays as it was until Export
  // commits; dropping the transaction without Export releases it.
  std::unique_ptr<OutputTransaction> BeginExport(const std::string& dir);
  // Asked under the lock: a sentence saying that the folder holds outputs
  // that are not this input's -- a run record of another input (another
  // SHA-256) or one that cannot be read, or well or trash files without a
  // run record. Nothing for an empty folder or one with this input's.
  std::optional<std::string> ForeignOutputs(const OutputTransaction& tx);
  // Writes every output under the staging folder (the trash file, one file
  // per well with events and, when the margin sets events aside, the
  // ambiguous file, with the file's own values; the report and the run
  // record), then commits: the outputs replace the earlier ones, earlier
  // outputs this run did not write are removed, the record comes last.
  // Raises when writing fails: before the commit the folder is left as it
  // was; during it, "The folder ... is incomplete: ..." and no record.
  // `progress` hears of the outputs being written and of the record; a
  // stop while the outputs are written raises ECancelled (the folder as it
  // was).
  ExportResult Export(OutputTransaction& tx, bool includeBarcode, const Progress& progress = {});
  // BeginExport(dir), then Export: no question about foreign outputs.
  ExportResult Export(const std::string& dir, bool includeBarcode, const Progress& progress = {});
  // The record the last Export wrote.
  const RunRecord& LastRecord() const noexcept { return lastRecord_; }
  // What the report of a run of this file draws: the record and the loaded
  // bits' histograms.
  ReportData Report(const RunRecord& record) const;

 private:
  struct BitState {
    int parameter = -1;
    bool loaded = false;
    TSingleVector column;  // transformed values
    Thistogram histogram;
    double guessed = 0;
    std::optional<TScale> scale;  // set when Load log-scaled the column
    bool compensated = false;
    BitShape shape;
  };
  static std::size_t Slot(int bit);
  void Adopt(std::unique_ptr<TFCStream> stream, const std::string& path, std::uint64_t bytes,
             const std::vector<std::string>& notices);
  void ResetBits() noexcept;
  void ClearClassification() noexcept;
  void RequireFile() const;
  void RequireEvents() const;
  RunRecord MakeRecord(const ExportResult& result, bool includeBarcode);
  void MarkAmbiguous();
  void MoveWithMargin(std::size_t slot, double threshold);
  void LoadColumn(std::size_t slot, TColumnScratch& scratch);

  Notice notice_;
  std::unique_ptr<TFCStream> fcsfile_;
  std::string path_;
  // Size of the input when it was opened, and its digest once computed.
  std::uint64_t inputBytes_ = 0;
  std::string inputSha256_;
  // The input file as it was opened (device and inode), when from a file.
  bool haveInode_ = false;
  dev_t inputDev_ = 0;
  ino_t inputIno_ = 0;
  timespec inputModified_{};
  bool inMemory_ = false;  // opened from bytes: the path is only a name
  RunRecord lastRecord_;
  BitParams bit2par_{};
  std::array<BitState, kBits> bits_;
  BitThresholds thresholds_{};
  ThresholdGuess guess_ = ThresholdGuess::UpperTail;
  LoadOptions options_;
  double margin_ = 0;
  TByteVector codes_;
  TByteVector ambiguous_;
  PlateCounts counts_;
  std::optional<PlateLayout> layout_;
  FixedBits fixed_{};
  std::array<bool, 128> unusedCodes_{};  // codes of wells the layout leaves empty
  std::vector<TColumnScratch> scratch_;  // one per worker of a Load, kept for the next
};

// The path without the extension of its file name (the last dot of the
// name and what follows); a name without a dot stays whole.
std::string PathWithoutExtension(const std::string& path);
// The default output folder of an input: the path without its extension
// when that is ".fcs" in any case ("Plate.FCS" -> "Plate"); otherwise the
// path with ".out" appended ("Plate.001" -> "Plate.001.out", "plate" ->
// "plate.out"), so that the folder is never the input itself and inputs
// that differ only in another extension never share one.
std::string OutputDirFor(const std::string& path);

// The wells, trash, ambiguous, unused wells (the codes marked in
// `unusedCodes`, when given) and total of events counted per code.
PlateCounts CountsFromPerCode(const std::array<std::int64_t, 128>& perCode,
                              const std::array<std::int64_t, 128>& ambiguousPerCode = {},
                              const std::array<bool, 128>* unusedCodes = nullptr);
// Adds up codes into counts (per code, wells, trash, total); an event whose
// ambiguous bits (when given, one per code) are not 0 counts as ambiguous.
PlateCounts CountCodes(const TByteVector& codes, const TByteVector* ambiguous = nullptr,
                       const std::array<bool, 128>* unusedCodes = nullptr);

}  // namespace dbc
