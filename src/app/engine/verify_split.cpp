/*
 * Splits the recorded input again with the record's settings and compares the result with an
 * output folder. First it opens the input, assigns each bit by its recorded index after checking
 * the name, loads, and sets the recorded thresholds. It then compares the events above each
 * threshold, the trash counts per code, the unused-well events and the fixed bits with the record.
 * Finally it exports into a scratch folder and matches the outputs by name in both directions,
 * comparing the SHA-256 of each file. Every mismatch is appended to check.differences as a
 * sentence, and any exception ends the check with a single difference carrying its message.
 */
#include "app/engine/verify_split.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "app/output/output_layout.h"
#include "app/output/sha256.h"
#include "fcs/dataset.h"
#include "util/errors.h"
#include "util/text.h"

namespace dbc {

namespace {

namespace fs = std::filesystem;

std::string N(std::int64_t n) { return std::to_string(n); }

// A fresh folder under the system's temporary folder, removed when done.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    // mkdtemp fills the trailing XXXXXX in place, so the template must be a writable buffer ending
    // in those six characters; the path is kept only on success.
    std::string tmpl = (fs::temp_directory_path() / "debarcode-verify-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw Exception("Cannot create a temporary folder for the re-split");
    path = tmpl;
  }
  ~ScratchFolder() {
    // Removal errors go to ec, so the destructor never throws; a folder that cannot be removed is
    // left behind.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Copying is deleted so that only one owner removes the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Applies the record's settings to the opened input; a bit whose recorded
// parameter is not the input's parameter at the recorded index is a
// difference.
bool ApplySettings(Debarcoder& engine, const RunRecord& record, std::vector<std::string>& diff) {
  const std::vector<std::string> names = engine.ParameterNames();
  bool ok = true;
  for (int bit = 1; bit <= Debarcoder::kBits; ++bit) {
    const RecordedBit& b = record.bits[static_cast<std::size_t>(bit - 1)];
    // The index is range-checked before it is used; the name is compared both converted from bytes
    // to UTF-8 and as stored, so either form of a non-ASCII name matches.
    const bool inRange = b.index >= 0 && b.index < static_cast<int>(names.size());
    if (!inRange || (BytesToUtf8(names[static_cast<std::size_t>(b.index)]) != b.parameter &&
                     names[static_cast<std::size_t>(b.index)] != b.parameter)) {
      diff.push_back("bit " + N(bit) + ": the record's parameter '" + b.parameter + "' is not parameter " +
                     N(b.index + 1) + " of the input");
      ok = false;
      // The loop goes on past a mismatch, so every mismatching bit is listed; earlier bits may
      // already be assigned by then, but nothing is loaded.
      continue;
    }
    engine.AssignBit(bit, b.index);
  }
  if (!ok) return false;
  // A guess name the record does not know leaves the engine's current guess in place.
  if (const auto guess = GuessNamed(record.guess)) engine.SetGuess(*guess);
  LoadOptions options = engine.Options();
  options.compensate = record.compensate;
  engine.SetLoadOptions(options);
  engine.SetLayout(record.layout);
  // Load comes before the margin and the thresholds, and the recorded log-scale thresholds are set
  // as they are, since the input is the file they were recorded on.
  engine.Load();
  engine.SetMargin(record.margin);
  for (int bit = 1; bit <= Debarcoder::kBits; ++bit)
    engine.SetThreshold(bit, record.bits[static_cast<std::size_t>(bit - 1)].threshold);
  return true;
}

}  // namespace

void VerifySplit(const std::string& dir, FolderCheck& check) {
  // Without a record there is nothing to compare; without the recorded input, the check adds a
  // note saying why it stopped instead of raising.
  if (!check.record) return;
  if (!check.inputMatches) {
    check.notes.push_back("the outputs' events are not checked against the input (it is not there as recorded)");
    return;
  }
  const RunRecord& record = *check.record;
  auto& diff = check.differences;
  try {
    Debarcoder engine([](const std::string&) {});
    engine.Open(record.input.path);
    if (!ApplySettings(engine, record, diff)) return;
    for (int bit = 1; bit <= Debarcoder::kBits; ++bit) {
      const RecordedBit& b = record.bits[static_cast<std::size_t>(bit - 1)];
      // Recorded counts below 0 are not compared.
      if (b.above >= 0 && b.above != engine.EventsAbove(bit))
        diff.push_back("bit " + N(bit) + ": " + N(engine.EventsAbove(bit)) +
                       " events at or above the threshold, the record says " + N(b.above));
    }
    // Codes outside 0..kCodeCount-1 are skipped rather than used as an index into perCode.
    for (const RecordedTrashCode& t : record.trashByCode)
      if (t.code >= 0 && t.code < kCodeCount && engine.Counts().perCode[static_cast<std::size_t>(t.code)] != t.events)
        diff.push_back("trash code " + N(t.code) + ": " + N(engine.Counts().perCode[static_cast<std::size_t>(t.code)]) +
                       " events in the input's split, the record says " + N(t.events));
    if (record.unusedWells != engine.Counts().unusedWells)
      diff.push_back("unused wells: " + N(engine.Counts().unusedWells) +
                     " events in the input's split, the record says " + N(record.unusedWells));
    // FixedBit::None reads as "thresholded" on both sides of the message.
    for (int bit = 1; bit <= Debarcoder::kBits; ++bit)
      if (record.bits[static_cast<std::size_t>(bit - 1)].fixed != engine.Fixed(bit))
        diff.push_back(
            "bit " + N(bit) + ": the record says it is " +
            (record.bits[static_cast<std::size_t>(bit - 1)].fixed == FixedBit::None
                 ? std::string("thresholded")
                 : FixedBitText(record.bits[static_cast<std::size_t>(bit - 1)].fixed)) +
            ", the recorded layout makes it " +
            (engine.Fixed(bit) == FixedBit::None ? std::string("thresholded") : FixedBitText(engine.Fixed(bit))));

    // It is declared inside the try block, so the folder is removed when the block ends, whether
    // the export succeeds or throws.
    const ScratchFolder scratch;
    const TDataSet& ds = *engine.DataSet();
    ExportJob job;
    job.text = ds.Text.get();
    job.data = &ds.data;
    job.events = engine.Codes().size();
    job.codes = &engine.Codes();
    // Ambiguity is passed only with a positive margin; with a null pointer, ExportPlate sends no
    // event to the ambiguous output.
    job.ambiguous = engine.Margin() > 0 ? &engine.AmbiguousBits() : nullptr;
    job.bit2par = engine.BitParameters();
    job.includeBarcode = record.includeBarcode;
    job.dir = scratch.path;
    job.source = record.input.path;
    job.layout = engine.Layout() ? &*engine.Layout() : nullptr;
    const ExportResult split = ExportPlate(job);

    // split.files and split.outputs run in parallel, one entry per written output, so index i
    // names the same output in both.
    for (std::size_t i = 0; i < split.outputs.size(); ++i) {
      const std::string name = OutputPath(split.outputs[i]);
      const FileDigest expected = DigestFile(split.files[i]);
      const auto it = std::find_if(record.outputs.begin(), record.outputs.end(),
                                   [&name](const RecordedOutput& o) { return o.name == name; });
      std::error_code ec;
      if (!fs::is_regular_file(dir + "/" + name, ec)) {
        // A recorded output that is missing is said by the record's check.
        if (it == record.outputs.end()) diff.push_back(name + ": missing; the input's split gives it events");
        continue;
      }
      // The whole file is hashed, keyword text included, so any differing byte shows.
      if (DigestFile(dir + "/" + name).sha256 != expected.sha256)
        diff.push_back(name + ": does not hold exactly the events the input's split gives it");
    }
    // The reverse direction: a recorded output that the split does not produce, such as a well
    // that receives no events at these thresholds.
    for (const RecordedOutput& o : record.outputs)
      if (std::none_of(split.outputs.begin(), split.outputs.end(),
                       [&o](const OutputId& id) { return OutputPath(id) == o.name; }))
        diff.push_back(o.name + ": the input's split gives it no events");
  } catch (const std::exception& e) {
    // Any failure, in opening, loading or writing the scratch files, becomes a single difference
    // carrying its message.
    diff.push_back(std::string("the input cannot be split again: ") + e.what());
  }
}

}  // namespace dbc
