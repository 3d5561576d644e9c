// The export as a transaction on its folder: one export at a time (the
// lock, also against a process that holds it and one that was killed), the
// input never replaced or removed, a folder of well files without a record
// replaced only when the user says so, and a stop or a killed export that
// leaves nothing verify would pass.
#include "app/output/output_transaction.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "app/engine/progress.h"
#include "app/engine/verify_split.h"
#include "app/output/run_record.h"
#include "app/output/verify_folder.h"
#include "app/synth/synthetic_plate.h"
#include "app/temp_dir.h"
#include "support/expect_error.h"
#include "util/errors.h"

namespace dbc {
namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using testing_support::TempDir;

std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const std::string& f : FilesBelow(dir)) all[f] = ReadFile(dir + "/" + f);
  return all;
}

class OutputTransactionTest : public testing::Test {
 protected:
  // A synthetic plate at dir/name, opened and loaded.
  void OpenPlate(const std::string& name, std::uint64_t seed = 5) {
    SyntheticPlateOptions o;
    o.events = 2000;
    o.params = 9;
    o.seed = seed;
    fs::create_directories(fs::path(dir / name).parent_path());
    WriteSyntheticPlate(dir / name, o);
    engine.Open(dir / name);
    engine.ProposeBits();
    engine.Load();
  }
  std::string InUse(const std::string& folder) {
    return "The folder \"" + folder +
           "\" is in use by another export. Wait until it has finished, or choose another folder.";
  }
  TempDir dir;
  Debarcoder engine;
};

TEST_F(OutputTransactionTest, OneExportAtATimePerFolder) {
  OpenPlate("plate.fcs");
  const std::string out = dir / "out";
  {
    const std::unique_ptr<OutputTransaction> first = engine.BeginExport(out);
    EXPECT_THROW_MSG(engine.Export(out, false), Exception, InUse(out));
    EXPECT_TRUE(FilesBelow(out).count(kLockFileName));
    // Another folder is free.
    EXPECT_NO_THROW(engine.Export(dir / "other", false));
  }
  // Released: the lock file goes with it, and the folder the transaction
  // made (nothing was committed).
  EXPECT_FALSE(fs::exists(out));
  engine.Export(out, false);
  EXPECT_FALSE(fs::exists(out + "/" + kLockFileName));

  // Another process holds the lock, then is killed: refused while it
  // lives, free at once when it is gone (the kernel drops the lock), and
  // its staging leftovers are removed by the next export.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    OutputTransaction held(out);
    held.Stage();
    std::ofstream(held.StagingDir() + "/Well_A01.fcs") << "half a well";
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto committed = Contents(out);
  EXPECT_THROW_MSG(engine.Export(out, false), Exception, InUse(out));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // What the dead export left: the earlier run's files and record, and a
  // staging folder that verify reports.
  FolderCheck check = VerifyOutputFolder(out);
  EXPECT_EQ(check.differences, std::vector<std::string>{std::string(kStagingFolderName) +
                                                        ": the staging folder of an export that is running or died; "
                                                        "export again"});
  engine.Export(out, true);
  EXPECT_FALSE(fs::exists(out + "/" + kStagingFolderName));
  check = VerifyOutputFolder(out);
  VerifySplit(out, check);
  EXPECT_TRUE(check.differences.empty()) << check.differences.front();
  EXPECT_NE(Contents(out), committed);
}

TEST_F(OutputTransactionTest, TheInputIsNeverReplacedNorRemoved) {
  struct Case {
    const char* input;  // relative to the temporary folder
    const char* out;
    std::string message;  // after "The input \"PATH\" "
  };
  const std::string advice = " An export would replace it: choose another output folder, or move the input out of it.";
  const Case cases[] = {
      {"dir/Well_A01.fcs", "dir", "is the output Well_A01.fcs of the folder \"" + dir / "dir" + "\"." + advice},
      {"dir/Well_H12.fcs", "dir", "is the output Well_H12.fcs of the folder \"" + dir / "dir" + "\"." + advice},
      {"out/trash/trash.fcs", "out", "is the output trash/trash.fcs of the folder \"" + dir / "out" + "\"." + advice},
      {"out/debarcode-run.json", "out",
       "is the output debarcode-run.json of the folder \"" + dir / "out" + "\"." + advice},
      {"out/.debarcode-staging/p.fcs", "out",
       "lies in the staging folder \"" + dir / "out/.debarcode-staging" + "\", which an export empties." + advice},
  };
  for (const Case& c : cases) {
    OpenPlate(c.input);
    const std::string before = ReadFile(dir / c.input);
    EXPECT_THROW_MSG(engine.Export(dir / c.out, false), Exception, "The input \"" + dir / c.input + "\" " + c.message);
    EXPECT_EQ(ReadFile(dir / c.input), before) << c.input;
    fs::remove_all(dir / c.out);
  }
  // Under another name: a hard link of the input among the outputs.
  OpenPlate("plate.fcs");
  fs::create_directories(dir / "linked");
  fs::create_hard_link(dir / "plate.fcs", dir / "linked/Well_B07.fcs");
  EXPECT_THROW_MSG(engine.Export(dir / "linked", false), Exception,
                   "The input \"" + dir / "plate.fcs" + "\" is the output Well_B07.fcs of the folder \"" +
                       dir / "linked" + "\"." + advice);
  // The folder is the input itself.
  EXPECT_THROW_MSG(engine.Export(dir / "plate.fcs", false), Exception,
                   "The output folder \"" + dir / "plate.fcs" + "\" is the input itself. Choose a folder.");
}

TEST_F(OutputTransactionTest, WellFilesWithoutARecordAreSomeoneElses) {
  OpenPlate("plate.fcs");
  const std::string out = dir / "mine";
  fs::create_directories(out + "/trash");
  for (const char* name : {"well_a01.FCS", "Well_B07.fcs", "trash/ambiguous.fcs"})
    std::ofstream(out + "/" + name) << name;
  std::ofstream(out + "/notes.txt") << "notes";
  {
    const auto tx = engine.BeginExport(out);
    const std::optional<std::string> foreign = engine.ForeignOutputs(*tx);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(*foreign, "The folder \"" + out +
                            "\" holds well files without a run record (Well_B07.fcs and 2 more): "
                            "they are not known to be this input's.");
  }
  // Files of other names alone are no outputs.
  const std::string notes = dir / "notes";
  fs::create_directories(notes + "/trash");
  std::ofstream(notes + "/Well_A01.txt") << "x";
  std::ofstream(notes + "/trash/readme") << "x";
  const auto tx = engine.BeginExport(notes);
  EXPECT_FALSE(engine.ForeignOutputs(*tx));
}

// A stop at any point of the writing leaves the folder as it was, with the
// earlier run's files, record and verify result.
TEST_F(OutputTransactionTest, AStopLeavesTheEarlierRunWhole) {
  OpenPlate("plate.fcs");
  const std::string out = dir / "out";
  engine.Export(out, false);
  const auto before = Contents(out);
  for (int stopAt = 0; stopAt < 4; ++stopAt) {
    int calls = 0;
    EXPECT_THROW(engine.Export(out, true, [&](const std::string&, double) { return calls++ < stopAt; }), ECancelled);
    EXPECT_EQ(Contents(out), before) << stopAt;
  }
  FolderCheck check = VerifyOutputFolder(out);
  VerifySplit(out, check);
  EXPECT_TRUE(check.differences.empty());
}

}  // namespace
}  // namespace dbc
