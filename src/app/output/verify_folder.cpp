/*
 * Checks an export folder against the run record it holds and collects every mismatch as a
 * readable line in `differences`. The record is read first; without it the check stops at once.
 * Each recorded output is then checked for presence, byte count, SHA-256 and event counts. Next
 * the folder tree is scanned for unrecorded `.fcs` files and staging leftovers. The record's own
 * tallies are checked against the outputs and the input, and last the input file is digested again
 * when it is still there.
 */
#include "app/output/verify_folder.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/engine/plate.h"
#include "app/output/output_layout.h"
#include "app/output/run_record.h"
#include "app/output/sha256.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "fcs/text.h"
#include "util/text.h"

namespace dbc {

namespace {

std::string N(std::int64_t n) { return std::to_string(n); }

// The events of an FCS file as the reader reads them, and those its TEXT
// announces; nothing (and a difference) when it cannot be read.
struct Events {
  std::int64_t read = 0;
  std::int64_t announced = 0;
};
// Catches every exception, so one unreadable output becomes a difference instead of ending the
// whole check; messages from the reader go to `notices`.
std::optional<Events> ReadEvents(const std::string& path, const std::string& name,
                                 std::vector<std::string>& differences, std::vector<std::string>& notices) {
  try {
    TFCStream s(path, false, true, [&notices](const std::string& t) { notices.push_back(t); });
    // Only the first data set is counted, so a file with several data sets is judged by its first.
    if (s.badfile || s.dataset.empty()) {
      differences.push_back(name + ": not an FCS file");
      return std::nullopt;
    }
    const TDataSet& ds = *s.dataset[0];
    return Events{ds.GetEventCount(), ds.Text->announced};
  } catch (const std::exception& e) {
    differences.push_back(name + ": cannot be read (" + e.what() + ")");
    return std::nullopt;
  }
}

}  // namespace

FolderCheck VerifyOutputFolder(const std::string& dir) {
  FolderCheck check;
  auto& diff = check.differences;
  RunRecord record;
  try {
    // A missing or malformed record leaves `check.record` unset and the single difference is the
    // reader's message.
    record = ReadRunRecord(dir);
  } catch (const std::exception& e) {
    diff.push_back(e.what());
    return check;
  }
  check.record = record;
  check.outputs = record.outputs.size();

  // Each output: present, its bytes, digest and events.
  std::vector<std::string> named;
  std::int64_t trashFileEvents = 0, ambiguousFileEvents = 0, unusedFileEvents = 0;
  for (const RecordedOutput& o : record.outputs) {
    named.push_back(o.name);
    const std::string path = dir + "/" + o.name;
    std::error_code ec;
    // A missing output contributes no events to `check.events`, so the input total further down is
    // reported as differing too.
    if (!std::filesystem::is_regular_file(path, ec)) {
      diff.push_back(o.name + ": missing");
      continue;
    }
    // A digest failure is recorded, but the event check below still runs on the same path.
    try {
      const FileDigest d = DigestFile(path);
      if (d.bytes != o.bytes)
        diff.push_back(o.name + ": " + std::to_string(d.bytes) + " bytes, the record says " + std::to_string(o.bytes));
      if (d.sha256 != o.sha256) diff.push_back(o.name + ": SHA-256 " + d.sha256 + ", the record says " + o.sha256);
    } catch (const std::exception& e) {
      diff.push_back(o.name + ": " + e.what());
    }
    const std::optional<Events> ev = ReadEvents(path, o.name, diff, check.notices);
    if (!ev) continue;
    if (ev->read != o.events) diff.push_back(o.name + ": " + N(ev->read) + " events, the record says " + N(o.events));
    // Catches a file whose TEXT and DATA disagree even when the read count matches the record.
    if (ev->announced != ev->read)
      diff.push_back(o.name + ": its TEXT announces " + N(ev->announced) + " events, the file holds " + N(ev->read));
    check.events += ev->read;
    // These counts stay 0 when the file is absent or unreadable, so a nonzero tally in the record
    // then shows up as a difference.
    if (o.name == "trash/trash.fcs") trashFileEvents = ev->read;
    if (o.name == "trash/ambiguous.fcs") ambiguousFileEvents = ev->read;
    if (o.name == OutputPath(TrashOutput(kUnusedWellsIndex))) unusedFileEvents = ev->read;
  }

  // No file that looks like an output and is not named by the record, at
  // any depth and in any letter case; no staging leftovers.
  std::error_code ec;
  std::vector<std::string> extra;
  // The same `ec` serves the iterator, `relative` and `is_directory`, so an error in any of them
  // ends the walk early.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A generic (forward-slash) relative path, so it compares directly with recorded names such as
    // "trash/trash.fcs".
    const std::string rel = std::filesystem::relative(it->path(), dir, ec).generic_string();
    // Only a staging folder at the top level is reported, and its contents are not walked.
    if (it->path().filename() == kStagingFolderName && it.depth() == 0) {
      diff.push_back(std::string(kStagingFolderName) +
                     ": the staging folder of an export that is running or died; export again");
      it.disable_recursion_pending();
      continue;
    }
    const std::string file = it->path().filename().string();
    // The extension is compared case-insensitively and names longer than four characters are
    // required, so "sub/WELL_B02.FCS" not named in the record is reported, while a file named just
    // ".fcs" is not.
    if (!it->is_directory(ec) && file.size() > 4 && LowerAscii(file.substr(file.size() - 4)) == ".fcs" &&
        std::find(named.begin(), named.end(), rel) == named.end())
      extra.push_back(rel);
  }
  // Sorted so the report order does not depend on directory iteration order.
  std::sort(extra.begin(), extra.end());
  for (const std::string& name : extra) diff.push_back(name + ": not in the record");

  // The record's counts against its outputs and the input.
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) {
      const std::string name = "Well_" + WellName(row, col) + ".fcs";
      const auto it = std::find_if(record.outputs.begin(), record.outputs.end(),
                                   [&name](const RecordedOutput& o) { return o.name == name; });
      // The tally is compared with the event count the record gives the well's file, so a well
      // with no output file must have a tally of 0.
      const std::int64_t inFile = it == record.outputs.end() ? 0 : it->events;
      if (record.wells[row][col] != inFile)
        diff.push_back("well " + WellName(row, col) + ": " + N(record.wells[row][col]) + " events counted, " +
                       N(inFile) + " in its file");
    }
  if (record.trash != trashFileEvents)
    diff.push_back("trash: " + N(record.trash) + " events counted, " + N(trashFileEvents) + " in trash/trash.fcs");
  if (record.ambiguous != ambiguousFileEvents)
    diff.push_back("ambiguous: " + N(record.ambiguous) + " events counted, " + N(ambiguousFileEvents) +
                   " in trash/ambiguous.fcs");
  if (record.unusedWells != unusedFileEvents)
    diff.push_back("unused wells: " + N(record.unusedWells) + " events counted, " + N(unusedFileEvents) + " in " +
                   OutputPath(TrashOutput(kUnusedWellsIndex)));
  std::int64_t byCode = 0;
  // The per-code tallies must sum to the trash tally.
  for (const RecordedTrashCode& t : record.trashByCode) byCode += t.events;
  if (byCode != record.trash)
    diff.push_back("trash: " + N(record.trash) + " events, " + N(byCode) + " counted per code");
  // `check.events` covers only outputs that were read, so with every output present the outputs'
  // events must total the input's events read.
  if (check.events != record.input.eventsRead)
    diff.push_back("the outputs hold " + N(check.events) + " events, the input " + N(record.input.eventsRead));

  // The input, when it is still there.
  if (!std::filesystem::is_regular_file(record.input.path, ec)) {
    // An input that has moved is a note, not a difference.
    check.notes.push_back("the input is no longer at " + record.input.path + ": not checked");
  } else {
    try {
      const FileDigest d = DigestFile(record.input.path);
      // Both the size and the digest must match for the input to count as the same file.
      check.inputMatches = d.bytes == record.input.bytes && d.sha256 == record.input.sha256;
      if (!check.inputMatches)
        diff.push_back("input " + record.input.path + ": SHA-256 " + d.sha256 + " (" + std::to_string(d.bytes) +
                       " bytes), the record says " + record.input.sha256 + " (" +
                       std::to_string(record.input.bytes) + " bytes)");
    } catch (const std::exception& e) {
      diff.push_back(std::string("input: ") + e.what());
    }
  }
  return check;
}

}  // namespace dbc
