#pragma once
// The names of everything an export writes into its output folder. This is
// the one place that builds them; the export, the removal of earlier
// outputs, the run record and verify all ask it.
//
//   Well_A01.fcs ... Well_H12.fcs   one per well that received events
//   trash/trash.fcs                 events whose code is no well
//   trash/ambiguous.fcs             events too close to a threshold
//   trash/unused-wells.fcs          events whose code is a well the plate
//                                   layout leaves empty
//   report.html                     the quality-control report
//   debarcode-run.json              the run record, written last
//
// and, while an export runs, the lock file and the staging folder (which
// mirrors the layout above until the commit moves its files into place).
#include <array>
#include <string>
#include <vector>

namespace dbc {

// A cause that sends events to a file of their own under trash/. Another
// cause is one more line in kTrashCauses (its position is its index).
struct TrashCause {
  const char* id;    // the output's name in messages and in DEBARCODE_WELL
  const char* path;  // relative to the output folder
};
inline constexpr std::array kTrashCauses{
    TrashCause{"trash", "trash/trash.fcs"},
    TrashCause{"ambiguous", "trash/ambiguous.fcs"},
    TrashCause{"unused-wells", "trash/unused-wells.fcs"},
};
inline constexpr int kTrashIndex = 0;
inline constexpr int kAmbiguousIndex = 1;
inline constexpr int kUnusedWellsIndex = 2;

enum class OutputKind { Trash, Well, Report, Record };

// One output: a trash cause (index into kTrashCauses), a well (index row *
// 12 + column), the report or the record (index 0).
struct OutputId {
  OutputKind kind = OutputKind::Trash;
  int index = 0;
  friend bool operator==(const OutputId&, const OutputId&) = default;
};

inline OutputId TrashOutput(int cause) { return {OutputKind::Trash, cause}; }
inline OutputId WellOutput(int row, int col) { return {OutputKind::Well, row * 12 + col}; }
inline constexpr OutputId kReportOutput{OutputKind::Report, 0};
inline constexpr OutputId kRecordOutput{OutputKind::Record, 0};

// The output's path relative to the folder ("Well_A01.fcs", "trash/trash.fcs").
std::string OutputPath(const OutputId& id);
// dir + "/" + OutputPath(id).
std::string OutputPath(const std::string& dir, const OutputId& id);
// Every output an export may write, in the order of writing: the trash
// causes' files, the wells A01..H12, the report, the record.
std::vector<OutputId> EveryOutput();

// Hidden names an export uses while it runs.
inline constexpr const char* kLockFileName = ".debarcode.lock";
inline constexpr const char* kStagingFolderName = ".debarcode-staging";

// A relative name (with '/' between folders) that looks like a well or
// trash file of this tool: "Well_*.fcs" in the folder or "*.fcs" in
// trash/, any letter case. A folder holding such files and no run record
// holds someone's outputs.
bool IsWellOrTrashName(const std::string& relative);

}  // namespace dbc
