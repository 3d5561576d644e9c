/*
 * Maps each OutputId to its path relative to the output folder and lists every output in writing
 * order. IsWellOrTrashName recognises names shaped like this tool's well and trash files, ignoring
 * letter case.
 */
#include "app/output/output_layout.h"

#include "app/engine/plate.h"
#include "app/output/run_record.h"
#include "app/report/report.h"
#include "util/text.h"

namespace dbc {

std::string OutputPath(const OutputId& id) {
  switch (id.kind) {
    // at() throws std::out_of_range for a cause index outside kTrashCauses.
    case OutputKind::Trash: return kTrashCauses.at(static_cast<std::size_t>(id.index)).path;
    // The row-major well index is split back into row and column before naming.
    case OutputKind::Well: return "Well_" + WellName(id.index / kPlateColumns, id.index % kPlateColumns) + ".fcs";
    case OutputKind::Report: return kReportName;
    case OutputKind::Record: break;
  }
  // Reached by Record and by any value outside the enum.
  return kRunRecordName;
}

std::string OutputPath(const std::string& dir, const OutputId& id) { return dir + "/" + OutputPath(id); }

std::vector<OutputId> EveryOutput() {
  std::vector<OutputId> all;
  for (int i = 0; i < static_cast<int>(kTrashCauses.size()); ++i) all.push_back(TrashOutput(i));
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) all.push_back(WellOutput(row, col));
  all.push_back(kReportOutput);
  all.push_back(kRecordOutput);
  return all;
}

namespace {

bool EndsWithFcs(const std::string& name) {
  return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".fcs";
}

}  // namespace

bool IsWellOrTrashName(const std::string& relative) {
  const auto slash = relative.find('/');
  if (slash == std::string::npos)
    return EndsWithFcs(relative) && relative.size() > 5 && LowerAscii(relative.substr(0, 5)) == "well_";
  // "trash/a.fcs" passes; "trash/sub/a.fcs" fails on its second '/', and "x/Well_A01.fcs" fails
  // because its folder is not trash.
  return LowerAscii(relative.substr(0, slash)) == "trash" && relative.find('/', slash + 1) == std::string::npos &&
         EndsWithFcs(relative.substr(slash + 1));
}

}  // namespace dbc
