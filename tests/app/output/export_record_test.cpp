// What an export leaves in its folder: exactly its own outputs (earlier
// ones it did not write again are removed), the run record written last
// that describes them, the question before another input's outputs are
// replaced, the chosen output folder, the "Done" message, and the checks
// of `verify` against every kind of tampering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "app/engine/verify_split.h"
#include "app/fake_view.h"
#include "app/output/run_record.h"
#include "app/output/sha256.h"
#include "app/output/verify_folder.h"
#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "app/workspace.h"
#include "fcs/dataset.h"
#include "support/expect_error.h"
#include "support/file_size_limit.h"
#include "util/errors.h"

namespace dbc {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeView;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using testing_support::TempDir;

// view is declared before ws because ws is built with a reference to it, and members are
// constructed in declaration order.
class ExportRecord : public testing::Test {
 protected:
  // Every test starts from a workspace that has gone through its window-creation step.
  void SetUp() override { ws.FormCreate(); }

  // Writes a synthetic plate with 10 parameters into the temporary folder and returns its path;
  // the seed and the event count are the caller's.
  std::string Plate(const std::string& name, std::uint64_t seed, std::int64_t events = 3000) {
    SyntheticPlateOptions o;
    o.events = events;
    o.params = 10;
    o.seed = seed;
    WriteSyntheticPlate(dir / name, o);
    return dir / name;
  }
  bool Open(const std::string& path) {
    // OpenBtnClick takes its path from AskOpenFile, so the dialog's answer must be set before the
    // click.
    view.dialogAnswer = path;
    return ws.OpenBtnClick();
  }
  void SetAllThresholds(double t) {
    // For each bit, the bit is selected first and then the cursor is moved, so ChartCursorChange
    // sets the threshold of that bit.
    for (int bit = 1; bit <= 7; ++bit) {
      view.bit = bit;
      ws.BitnumChange();
      view.cursor = t;
      ws.ChartCursorChange();
    }
  }
  // The folder's files without the record and the report.
  std::set<std::string> Outputs(const std::string& folder) {
    std::set<std::string> f = FilesBelow(folder);
    // Leaves only the files the export wrote as outputs, for comparison with the record's list.
    f.erase(kRunRecordName);
    f.erase(kReportName);
    return f;
  }

  TempDir dir;
  FakeView view;
  Workspace ws{view};
};

TEST_F(ExportRecord, TheRecordDescribesTheRunAndItsFiles) {
  const std::string input = Plate("plate.fcs", 3);
  ASSERT_TRUE(Open(input));
  ASSERT_TRUE(ws.LoadClick());
  view.bit = 2;
  ws.BitnumChange();
  // A value with 17 significant digits; the record must give it back exactly, as checked below for
  // bit 2.
  view.cursor = 1.2345678901234567;
  ws.ChartCursorChange();
  view.includeBarcode = true;
  // On failure, the last message the workspace showed explains why.
  ASSERT_TRUE(ws.ExportBtnClick()) << view.messages.back();

  const RunRecord r = ReadRunRecord(ws.dir());
  const Debarcoder& e = ws.engine();
  EXPECT_EQ(r.program, "debarcode");
  EXPECT_EQ(r.version, ProgramVersion());
  // Only the length of the date text is checked.
  EXPECT_EQ(r.date.size(), 20u);
  // The record holds the input path made absolute and normalized, not the path as it was opened.
  EXPECT_EQ(r.input.path, fs::absolute(input).lexically_normal().string());
  const FileDigest in = DigestFile(input);
  EXPECT_EQ(r.input.bytes, in.bytes);
  EXPECT_EQ(r.input.sha256, in.sha256);
  EXPECT_EQ(r.input.eventsAnnounced, 3000);
  EXPECT_EQ(r.input.eventsRead, 3000);
  const std::vector<std::string> names = e.ParameterNames();
  for (int bit = 1; bit <= 7; ++bit) {
    const RecordedBit& b = r.bits[static_cast<std::size_t>(bit - 1)];
    EXPECT_EQ(b.index, e.BitParameter(bit));
    EXPECT_EQ(b.parameter, names[static_cast<std::size_t>(b.index)]);
    EXPECT_EQ(b.guessed, e.GuessedThreshold(bit));
    EXPECT_EQ(b.threshold, e.Threshold(bit));
  }
  EXPECT_EQ(r.bits[1].threshold, 1.2345678901234567);
  EXPECT_EQ(r.guess, "upper-tail");
  EXPECT_EQ(r.margin, 0.0);
  EXPECT_TRUE(r.includeBarcode);

  // The counts are the engine's; the trash per code covers the 32 codes
  // that are no well.
  const PlateCounts& c = e.Counts();
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 12; ++col) EXPECT_EQ(r.wells[row][col], c.wells[row][col]);
  EXPECT_EQ(r.trash, c.trash);
  // Seven bits give 128 codes; 96 of them are the wells of the 8 by 12 plate, leaving 32 codes
  // whose CodeWell column is negative.
  ASSERT_EQ(r.trashByCode.size(), 32u);
  for (const RecordedTrashCode& t : r.trashByCode) {
    EXPECT_LT(CodeWell(t.code).col, 0);
    EXPECT_EQ(t.events, c.perCode[static_cast<std::size_t>(t.code)]);
  }

  // Every output of the folder, with its events, size and digest.
  std::set<std::string> listed;
  std::int64_t events = 0;
  // Every listed file must match its size and digest on disk, and the listed events must add up to
  // the 3000 input events.
  for (const RecordedOutput& o : r.outputs) {
    listed.insert(o.name);
    const FileDigest d = DigestFile(ws.dir() + "/" + o.name);
    EXPECT_EQ(o.bytes, d.bytes) << o.name;
    EXPECT_EQ(o.sha256, d.sha256) << o.name;
    events += o.events;
  }
  // The record lists exactly the folder's outputs, no more and no fewer.
  EXPECT_EQ(listed, Outputs(ws.dir()));
  EXPECT_EQ(events, 3000);
  // The trash file comes first in the list, ahead of the well files.
  EXPECT_EQ(r.outputs.front().name, "trash/trash.fcs");
  EXPECT_EQ(r.outputs.front().events, c.trash);

  // "Done", where the files went, and the events in wells and trash.
  int wells = 0;
  // Counts the wells that received at least one event, which is the number the done message
  // reports.
  for (const auto& row : c.wells)
    for (std::int64_t n : row) wells += n > 0;
  // (Counts with thousands separators.)
  EXPECT_EQ(view.messages.back(), "Done\nThe files are in " + ws.dir() + "\n" + GroupedCount(c.InWells()) +
                                      " events went to " + std::to_string(wells) + " wells, " + GroupedCount(c.trash) +
                                      " to the trash");

  const FolderCheck check = VerifyOutputFolder(ws.dir());
  EXPECT_EQ(check.differences, std::vector<std::string>{});
  EXPECT_EQ(check.notes, std::vector<std::string>{});
  EXPECT_EQ(check.events, 3000);
  EXPECT_EQ(check.outputs, r.outputs.size());
}

TEST_F(ExportRecord, ASecondExportLeavesOnlyItsOwnOutputs) {
  ASSERT_TRUE(Open(Plate("plate.fcs", 4)));
  ASSERT_TRUE(ws.LoadClick());
  ASSERT_TRUE(ws.ExportBtnClick());
  // The first export fills many wells; the second one below must then delete them.
  EXPECT_GT(Outputs(ws.dir()).size(), 60u);
  // A file that does not look like an output, and a stale file in the trash folder that does.
  std::ofstream(ws.dir() + "/notes.txt") << "mine";
  std::ofstream(ws.dir() + "/trash/ambiguous.fcs") << "an earlier run's";

  // Every threshold above every event: each event's code is 0, the trash.
  SetAllThresholds(std::numeric_limits<double>::infinity());
  // With every event in the trash, only the trash output remains. notes.txt survives, while the
  // earlier well files and trash/ambiguous.fcs are removed.
  ASSERT_TRUE(ws.ExportBtnClick());
  EXPECT_EQ(FilesBelow(ws.dir()), (std::set<std::string>{"trash/trash.fcs", "notes.txt", kRunRecordName, kReportName}));
  EXPECT_EQ(ReadRunRecord(ws.dir()).trash, 3000);
  EXPECT_EQ(view.messages.back(),
            "Done\nThe files are in " + ws.dir() + "\n0 events went to 0 wells, 3,000 to the trash");
  EXPECT_TRUE(VerifyOutputFolder(ws.dir()).differences.empty());
  // The folder's record names this same input, so no replacement question is asked.
  EXPECT_TRUE(view.questions.empty()) << "the same input asks nothing";
}

TEST_F(ExportRecord, AnotherInputsFolderIsReplacedOnlyWhenTheUserSaysSo) {
  // Two inputs whose default folder is the same: the extension ".fcs" is
  // dropped in any case.
  const std::string b08 = Plate("0877408774.fcs", 5);
  const std::string e07 = Plate("0877408774.FCS", 6);
  ASSERT_TRUE(Open(b08));
  ASSERT_TRUE(ws.LoadClick());
  ASSERT_TRUE(ws.ExportBtnClick());
  const std::string folder = dir / "0877408774";
  ASSERT_EQ(ws.dir(), folder);
  const std::string record = ReadFile(folder + "/" + kRunRecordName);
  const std::set<std::string> files = FilesBelow(folder);

  ASSERT_TRUE(Open(e07));
  ASSERT_EQ(ws.dir(), folder);
  ASSERT_TRUE(ws.LoadClick());
  // Cleared so that the check below proves that refusing the question shows no message.
  view.messages.clear();
  view.answerYes = false;
  // Refusing returns false and leaves both the files and the record byte for byte as they were.
  EXPECT_FALSE(ws.ExportBtnClick());
  const std::string question = "The folder \"" + folder + "\" holds the outputs of another input, \"" +
                               fs::absolute(b08).lexically_normal().string() + "\". Replace them?";
  EXPECT_EQ(view.questions, std::vector<std::string>{question});
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(FilesBelow(folder), files);
  EXPECT_EQ(ReadFile(folder + "/" + kRunRecordName), record);

  // Saying yes replaces the folder's contents; the record then holds the digest of the second
  // input.
  view.answerYes = true;
  EXPECT_TRUE(ws.ExportBtnClick());
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(ReadRunRecord(folder).input.sha256, DigestFile(e07).sha256);
  EXPECT_TRUE(VerifyOutputFolder(folder).differences.empty());

  // A record that cannot be read is asked about too.
  std::ofstream(folder + "/" + kRunRecordName) << "garbage";
  // A record that does not parse also counts as belonging to another input, and refusing again
  // writes nothing.
  view.answerYes = false;
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.questions.back(), "The folder \"" + folder + "\" holds a run record that cannot be read (" + folder +
                                       "/" + kRunRecordName + ": Not a run record: the text is no JSON). Replace them?");
}

TEST_F(ExportRecord, TheUserChoosesTheOutputFolder) {
  view.folderAnswer = dir / "chosen";
  // With no file open, the folder button refuses with a message and shows no path or folder.
  EXPECT_FALSE(ws.FolderBtnClick());
  EXPECT_EQ(view.messages, std::vector<std::string>{
                               "No file is open\nPress Open to choose a file, or Demo plate to try the program."});
  EXPECT_EQ(view.shownPath, "");
  EXPECT_EQ(view.shownDir, "");

  const std::string input = Plate("plate.fcs", 7);
  ASSERT_TRUE(Open(input));
  // Opening shows the input and a default folder named after it without its extension.
  EXPECT_EQ(view.shownPath, input);
  EXPECT_EQ(view.shownDir, dir / "plate");
  EXPECT_TRUE(ws.FolderBtnClick());
  // The dialog starts at the folder in use at the time of the click.
  EXPECT_EQ(view.folderDialogStart, dir / "plate");
  EXPECT_EQ(ws.dir(), dir / "chosen");
  EXPECT_EQ(view.shownDir, dir / "chosen");
  ASSERT_TRUE(ws.LoadClick());
  ASSERT_TRUE(ws.ExportBtnClick());
  EXPECT_TRUE(fs::exists(dir / "chosen/trash/trash.fcs"));
  // The default folder is never created once another folder has been chosen.
  EXPECT_FALSE(fs::exists(dir / "plate"));

  // Cancelled: the folder stays.
  view.folderAnswer.reset();
  // An empty dialog answer returns false and keeps the chosen folder.
  EXPECT_FALSE(ws.FolderBtnClick());
  EXPECT_EQ(ws.dir(), dir / "chosen");
  // A refused file keeps the open file and the folder chosen for it.
  std::ofstream(dir / "junk.fcs") << std::string(300, 'x');
  // 300 bytes of 'x' are refused by Open, and the earlier file and folder stay on show.
  EXPECT_FALSE(Open(dir / "junk.fcs"));
  EXPECT_EQ(ws.dir(), dir / "chosen");
  EXPECT_EQ(view.shownPath, input);
  EXPECT_EQ(view.shownDir, dir / "chosen");
  // Open sets the default again.
  ASSERT_TRUE(Open(input));
  // Every successful Open resets the folder to the input's default, discarding the earlier choice.
  EXPECT_EQ(ws.dir(), dir / "plate");
}

TEST_F(ExportRecord, AFolderThatCannotBeMadeIsReportedWithItsReason) {
  ASSERT_TRUE(Open(Plate("plate.fcs", 8)));
  ASSERT_TRUE(ws.LoadClick());
  std::ofstream(dir / "file") << "x";
  // One case has a missing parent folder and one has a parent that is a file; the reasons are the
  // system's error texts.
  const struct {
    std::string folder, reason;
  } cases[] = {{dir / "missing/out", "No such file or directory"}, {dir / "file/out", "Not a directory"}};
  for (const auto& c : cases) {
    view.folderAnswer = c.folder;
    // Choosing the folder succeeds; the failure is reported only when the export tries to create
    // it.
    ASSERT_TRUE(ws.FolderBtnClick());
    view.messages.clear();
    EXPECT_FALSE(ws.ExportBtnClick());
    EXPECT_EQ(view.messages, std::vector<std::string>{"Cannot create folder \"" + c.folder + "\". " + c.reason});
  }
}

TEST_F(ExportRecord, AnInputChangedSinceOpenIsNotRecorded) {
  const std::string input = Plate("plate.fcs", 9);
  ASSERT_TRUE(Open(input));
  ASSERT_TRUE(ws.LoadClick());
  // Appending to the input changes it after Load, and the export must refuse rather than record
  // it.
  std::ofstream(input, std::ios::app) << "more";
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.messages.back(), "The file \"" + input + "\" has changed since it was opened; open it again");
  // The refusal happens before the output folder is created.
  EXPECT_FALSE(fs::exists(ws.dir()));
}

// A failure while the outputs are written (the file-size limit stands for
// a full disk) leaves the folder byte for byte as it was; a failure during
// the commit leaves no record and says the folder is incomplete.
TEST_F(ExportRecord, AFailedExportKeepsTheEarlierRunOrSaysTheFolderIsIncomplete) {
  ASSERT_TRUE(Open(Plate("plate.fcs", 10)));
  ASSERT_TRUE(ws.LoadClick());
  ASSERT_TRUE(ws.ExportBtnClick());
  // A snapshot of every file's bytes, compared after each failed export.
  std::map<std::string, std::string> before;
  for (const std::string& f : FilesBelow(ws.dir())) before[f] = ReadFile(ws.dir() + "/" + f);
  auto contents = [&] {
    std::map<std::string, std::string> now;
    for (const std::string& f : FilesBelow(ws.dir())) now[f] = ReadFile(ws.dir() + "/" + f);
    return now;
  };
  view.includeBarcode = true;  // the next outputs differ from the first
  // Limits below and between the outputs' sizes: every one of them in
  // turn is the first to fail.
  std::set<std::uintmax_t> sizes;
  for (const auto& [name, bytes] : before) sizes.insert(bytes.size());
  // Four limits: 0, 300 bytes, the smallest file's size and half the largest. For example, with
  // files of 2,000 and 40,000 bytes, the limits are 0, 300, 2,000 and 20,000, so each stops a
  // different output first.
  for (const std::uintmax_t limit : {std::uintmax_t{0}, std::uintmax_t{300}, *sizes.begin(), *sizes.rbegin() / 2}) {
    view.messages.clear();
    {
      // Scoped, so the limit is lifted before the checks below read the files.
      const test::FileSizeLimit fsize(limit);
      EXPECT_FALSE(ws.ExportBtnClick()) << limit;
    }
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("File too large"), std::string::npos) << view.messages[0];
    // A write failure must leave every earlier file unchanged and add no new file.
    EXPECT_EQ(contents(), before) << limit;
    EXPECT_TRUE(fs::is_directory(ws.dir()));
    FolderCheck check = VerifyOutputFolder(ws.dir());
    // VerifySplit uses the check that VerifyOutputFolder filled in, so it runs second.
    VerifySplit(ws.dir(), check);
    EXPECT_TRUE(check.differences.empty()) << limit;
  }

  // A folder where the trash file goes: the commit stops there.
  fs::remove(ws.dir() + "/trash/trash.fcs");
  // A directory with content now sits where the trash file must be moved, so the move during the
  // commit fails.
  fs::create_directories(ws.dir() + "/trash/trash.fcs/mine");
  view.messages.clear();
  EXPECT_FALSE(ws.ExportBtnClick());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("The folder \"" + ws.dir() + "\" is incomplete: cannot move \"" + ws.dir() +
                                       "/trash/trash.fcs\" into place",
                                   0),
            0u)
      << view.messages[0];
  // After a failed commit, no record remains and verify finds none, and the staging folder has
  // been removed.
  EXPECT_FALSE(fs::exists(ws.dir() + "/" + kRunRecordName));
  EXPECT_FALSE(VerifyOutputFolder(ws.dir()).record.has_value());
  EXPECT_FALSE(fs::exists(ws.dir() + "/" + kStagingFolderName));
}

// A file name whose bytes are no UTF-8: the record keeps them exactly, so
// verify finds the input (and splits it again) and the record reads back.
TEST_F(ExportRecord, AnInputNameThatIsNoUtf8IsRecordedByteForByte) {
  // The name's bytes are not valid UTF-8; the test works on them only as bytes.
  const std::string input = Plate("pl\xE9te \xFF.fcs", 4);
  // Drives the engine directly, without the workspace or the view.
  Debarcoder engine;
  engine.Open(input);
  engine.ProposeBits();
  engine.Load();
  const std::string out = dir / "out";
  engine.Export(out, false);
  const RunRecord back = ReadRunRecord(out);
  EXPECT_EQ(back.input.path, input);
  // The path also survives writing the record to JSON and parsing it back.
  EXPECT_EQ(ParseRunRecord(RunRecordJson(back)).input.path, input);
  FolderCheck check = VerifyOutputFolder(out);
  EXPECT_TRUE(check.inputMatches);
  VerifySplit(out, check);
  EXPECT_TRUE(check.differences.empty());
  EXPECT_TRUE(check.notes.empty());
  // A record whose "path_bytes" is no hex is refused.
  std::string text = RunRecordJson(back);
  // The offset 15 is the length of the quoted key, colon, space and opening quote, so the first
  // two hex digits of the value become "zz".
  text.replace(text.find("\"path_bytes\": \"") + 15, 2, "zz");
  EXPECT_THROW_MSG(ParseRunRecord(text), Exception, "Not a run record: \"path_bytes\" is not hexadecimal");
}

// verify: each kind of tampering, on a fresh export each time.
TEST_F(ExportRecord, VerifyFindsEveryDifference) {
  const std::string input = Plate("plate.fcs", 12);
  Debarcoder engine;
  engine.Open(input);
  engine.ProposeBits();
  engine.Load();
  const std::string out = dir / "out";
  // The input is opened again each time: a case rewrites it.
  auto fresh = [&] {
    // Each call removes the folder and exports again from a freshly opened input, so every case
    // starts from an untouched export.
    fs::remove_all(out);
    engine.Open(input);
    engine.ProposeBits();
    engine.Load();
    engine.Export(out, false);
    return engine.LastRecord();
  };
  const RunRecord r = fresh();
  // outputs[0] is the trash file, so outputs[1] is the first well file.
  const RecordedOutput& a = r.outputs[1];  // the first well file
  const std::string well = a.name;

  using Edit = std::function<void()>;
  // Replaces the first occurrence of the text in the record and fails the test if the text is not
  // there.
  auto editRecord = [&](const std::string& from, const std::string& to) {
    std::string t = ReadFile(out + "/" + kRunRecordName);
    const auto at = t.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    std::ofstream(out + "/" + kRunRecordName, std::ios::trunc) << t.replace(at, from.size(), to);
  };
  // Kept so that the input can be restored after every case, including the cases that rewrite it.
  const std::string inputCopy = ReadFile(input);
  const struct {
    const char* what;
    Edit edit;
    std::vector<std::string> differences;
  } cases[] = {
      {"nothing", [] {}, {}},
      {"a well file removed",
       [&] { fs::remove(out + "/" + well); },
       {well + ": missing", "the outputs hold " + std::to_string(3000 - a.events) + " events, the input 3000"}},
      {"a byte of a value changed in place",
       [&] {
         std::fstream f(out + "/" + well, std::ios::in | std::ios::out | std::ios::binary);
         // The expected digest of this case is computed when the table is built, from the
         // untouched file with the same byte replaced. The check therefore depends on every fresh
         // export writing the same bytes.
         f.seekp(static_cast<std::streamoff>(a.bytes - 12));
         f.put('\x7f');
       },
       {well + ": SHA-256 " + Sha256Hex(ReadFile(out + "/" + well).replace(a.bytes - 12, 1, "\x7f")) +
        ", the record says " + a.sha256}},
      {"files that look like outputs",
       [&] {
         // Names that differ from real output names by row, column, case, suffix or folder. Each
         // is reported as not in the record, listed in byte order, while notes.txt is not
         // reported.
         for (const char* name : {"Well_H13.fcs", "Well_A01x.fcs", "Well_Z99.fcs", "Well_a01.fcs", "Well_A01.FCS",
                                  "sub/Well_A01.fcs", "trash/old.Fcs"}) {
           fs::create_directories(fs::path(out + "/" + name).parent_path());
           fs::copy_file(out + "/" + well, out + "/" + name);
         }
         std::ofstream(out + "/notes.txt") << "mine";
       },
       {"Well_A01.FCS: not in the record", "Well_A01x.fcs: not in the record", "Well_H13.fcs: not in the record",
        "Well_Z99.fcs: not in the record", "Well_a01.fcs: not in the record", "sub/Well_A01.fcs: not in the record",
        "trash/old.Fcs: not in the record"}},
      {"staging leftovers",
       [&] {
         // A staging folder left behind is reported as one difference, whatever it holds.
         fs::create_directories(out + "/" + kStagingFolderName);
         std::ofstream(out + "/" + kStagingFolderName + "/Well_A01.fcs") << "x";
       },
       {std::string(kStagingFolderName) + ": the staging folder of an export that is running or died; export again"}},
      {"a trash file not in the record",
       [&] { fs::copy_file(out + "/trash/trash.fcs", out + "/trash/ambiguous.fcs"); },
       {"trash/ambiguous.fcs: not in the record"}},
      {"a count changed in the record",
       [&] { editRecord("\"trash\": " + std::to_string(r.trash), "\"trash\": " + std::to_string(r.trash + 1)); },
       {"trash: " + std::to_string(r.trash + 1) + " events counted, " + std::to_string(r.trash) + " in trash/trash.fcs",
        "trash: " + std::to_string(r.trash + 1) + " events, " + std::to_string(r.trash) + " counted per code"}},
      {"the input changed",
       [&] { std::ofstream(input, std::ios::app) << "x"; },
       {"input " + r.input.path + ": SHA-256 " + Sha256Hex(inputCopy + "x") + " (" +
        std::to_string(inputCopy.size() + 1) + " bytes), the record says " + r.input.sha256 + " (" +
        std::to_string(inputCopy.size()) + " bytes)"}},
      // The same size: only the digest tells.
      {"one byte of the input overwritten in place",
       [&] {
         // Flips the lowest bit of the fifth byte from the end, so the size stays the same and
         // only the digest differs.
         std::fstream f(input, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(inputCopy.size() - 5));
         f.put(static_cast<char>(inputCopy[inputCopy.size() - 5] ^ 1));
       },
       {"input " + r.input.path + ": SHA-256 " +
        Sha256Hex(std::string(inputCopy).replace(inputCopy.size() - 5, 1, 1,
                                                 static_cast<char>(inputCopy[inputCopy.size() - 5] ^ 1))) +
        " (" + std::to_string(inputCopy.size()) + " bytes), the record says " + r.input.sha256 + " (" +
        std::to_string(inputCopy.size()) + " bytes)"}},
      {"no record",
       [&] { fs::remove(out + "/" + kRunRecordName); },
       {"Cannot read file \"" + out + "/" + kRunRecordName + "\". No such file or directory"}},
  };
  for (const auto& c : cases) {
    // The export is redone before each edit, and the input is restored after it.
    fresh();
    c.edit();
    EXPECT_EQ(VerifyOutputFolder(out).differences, c.differences) << c.what;
    std::ofstream(input, std::ios::trunc | std::ios::binary) << inputCopy;
  }

  // An input no longer where the record says is a note, not a difference.
  fresh();
  // A moved input gives a note rather than a difference, and the input is not checked.
  fs::rename(input, dir / "moved.fcs");
  const FolderCheck moved = VerifyOutputFolder(out);
  EXPECT_TRUE(moved.differences.empty());
  EXPECT_EQ(moved.notes, std::vector<std::string>{"the input is no longer at " + r.input.path + ": not checked"});
}

}  // namespace
}  // namespace dbc
