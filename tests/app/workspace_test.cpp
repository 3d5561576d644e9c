// The workspace driven through a fake window: Open and the proposed bits,
// parameter reassignment, Load, the cursor, Export and their messages.
#include "app/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include "app/engine/plate.h"
#include "app/fake_view.h"
#include "app/temp_dir.h"
#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "stats/histogram.h"
#include "stats/log_scale.h"
#include "support/fcs_builder.h"
#include "support/partial_plate.h"

namespace dbc {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeView;
using testing_support::FilesBelow;
using testing_support::ReadFile;
using testing_support::TempDir;

// A list-mode float file; every parameter two populations around 15 and
// 1500 unless its column is given.
test::FcsBuilder FcsSet(const std::vector<std::string>& names, int events, const test::Keywords& extra = {},
                        std::vector<std::vector<float>> columns = {}) {
  std::mt19937 rng(7);
  columns.resize(names.size());
  for (auto& c : columns)
    if (c.empty())
      for (int e = 0; e < events; ++e)
        c.push_back((rng() % 2 ? 1500.0f : 15.0f) * (0.8f + 0.4f * static_cast<float>(rng() % 1000) / 1000));
  test::FcsBuilder b = test::ListMode('F', std::vector<int>(names.size(), 32), events, "1,2,3,4", names,
                                      std::vector<std::int64_t>(names.size(), 262144));
  for (const auto& kv : extra) b.Key(kv.first, kv.second);
  for (int e = 0; e < events; ++e)
    for (const auto& c : columns) b.data += test::F32(c[static_cast<std::size_t>(e)]);
  return b;
}

std::string FcsBytes(const std::vector<std::string>& names, int events, const test::Keywords& extra = {},
                     std::vector<std::vector<float>> columns = {}) {
  return FcsSet(names, events, extra, std::move(columns)).Build();
}

const std::string kOpenNextStep =
    "Check that the file was copied whole (compare its size with the instrument's), or export it again from the "
    "acquisition software; then press Open.";

const std::vector<std::string> kPlate = {"Time", "BC1-a", "BC2-b", "CD3", "BC3-c", "BC4-d",
                                         "BC5-e", "CD4", "BC6-f", "BC7-g"};

class WorkspaceTest : public testing::Test {
 protected:
  void SetUp() override { ws.FormCreate(); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  bool Open(const std::string& path) {
    view.dialogAnswer = path;
    return ws.OpenBtnClick();
  }
  void SelectBit(int bit) {
    view.bit = bit;
    ws.BitnumChange();
  }
  void Assign(int bit, int par) {
    SelectBit(bit);
    view.selected = par;
    ws.ParChange();
  }
  std::vector<int> Bits() const {
    std::vector<int> b;
    for (int bit = 1; bit <= 7; ++bit) b.push_back(ws.bit2par(bit));
    return b;
  }

  TempDir dir;
  FakeView view;
  Workspace ws{view};
};

TEST_F(WorkspaceTest, OpenProposesBitsFromNames) {
  const std::string path = Write("plate.fcs", FcsBytes(kPlate, 50));
  EXPECT_TRUE(Open(path));
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.items, kPlate);
  // BC1 carries bit 7, ..., BC7 bit 1.
  EXPECT_EQ(Bits(), (std::vector<int>{9, 8, 6, 5, 4, 2, 1}));
  EXPECT_EQ(view.selected, 9) << "bit 1's parameter is shown";
  EXPECT_EQ(ws.dir(), dir / "plate");
  EXPECT_FALSE(fs::exists(ws.dir())) << "the folder is made by Export";
  for (int bit = 1; bit <= 7; ++bit) EXPECT_EQ(ws.Histo(bit), nullptr);
}

TEST_F(WorkspaceTest, ProposalIsAPlainCaseSensitivePrefixTest) {
  struct Case {
    std::vector<std::string> names;
    std::vector<int> bits;
  };
  const Case cases[] = {
      // BC10 comes first and begins with "BC1".
      {{"BC10-x", "BC1-y", "BC2", "BC3", "BC4", "BC5", "BC6", "BC7"}, {7, 6, 5, 4, 3, 2, 0}},
      // Lower case, and "BC1" elsewhere than at the start, are not proposed.
      {{"bc1", "CD-BC1", "BC2", "x", "y", "z", "w"}, {-1, -1, -1, -1, -1, 2, -1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Open(Write("names.fcs", FcsBytes(c.names, 5))));
    EXPECT_EQ(Bits(), c.bits);
  }
}

TEST_F(WorkspaceTest, FailedOpens) {
  ASSERT_TRUE(Open(Write("first.fcs", FcsBytes(kPlate, 20))));
  const TFCStream* first = ws.fcsfile();
  ASSERT_NE(first, nullptr);

  // Cancelled: everything stays as it was, the loaded thresholds too.
  ASSERT_TRUE(ws.LoadClick());
  const double t3 = ws.Threshold(3);
  view.dialogAnswer.reset();
  EXPECT_FALSE(ws.OpenBtnClick());
  EXPECT_EQ(ws.fcsfile(), first);
  EXPECT_EQ(Bits(), (std::vector<int>{9, 8, 6, 5, 4, 2, 1}));
  EXPECT_EQ(ws.Threshold(3), t3);
  EXPECT_NE(ws.Histo(3), nullptr);
  EXPECT_EQ(view.items, kPlate);

  // A reader error: the message, and the file open before stays with its
  // list, chart, bits and thresholds.
  const std::vector<std::pair<double, double>> points = view.points;
  ASSERT_FALSE(points.empty());
  test::FcsBuilder broken;
  broken.Key("$MODE", "L").Key("$PAR", "1").Key("$TOT", "0");
  const std::string brokenPath = Write("broken.fcs", broken.Build());
  EXPECT_FALSE(Open(brokenPath));
  // The reader's text first, then the file and what to do; an error.
  EXPECT_EQ(view.messages.back(), "FCS Error: Cannot get mandatory pars\nFile: " + brokenPath + "\n" + kOpenNextStep);
  EXPECT_EQ(view.kinds.back(), 'e');
  EXPECT_EQ(ws.fcsfile(), first);
  EXPECT_EQ(ws.dir(), dir / "first");
  EXPECT_EQ(view.shownPath, dir / "first.fcs");
  EXPECT_EQ(view.items, kPlate);
  EXPECT_EQ(view.points, points);
  EXPECT_EQ(Bits(), (std::vector<int>{9, 8, 6, 5, 4, 2, 1}));
  EXPECT_EQ(ws.Threshold(3), t3);
  EXPECT_NE(ws.Histo(3), nullptr);

  // Six parameters: refused, no folder made; the file open before stays.
  EXPECT_FALSE(Open(Write("six.fcs", FcsBytes({"a", "b", "c", "d", "e", "f"}, 3))));
  EXPECT_EQ(view.messages.back(), "Not enough parameters\nFile " + std::string(dir / "six.fcs") +
                                      " holds fewer than 7 parameters: each of the 7 barcode bits needs one of its "
                                      "own.\nOpen the file that holds the barcode channels.");
  EXPECT_EQ(ws.fcsfile(), first);
  EXPECT_EQ(view.items, kPlate);
  EXPECT_FALSE(fs::exists(dir / "six"));

  // With no file open before, a failed Open leaves none.
  FakeView view2;
  Workspace ws2(view2);
  ws2.FormCreate();
  view2.dialogAnswer = dir / "six.fcs";
  EXPECT_FALSE(ws2.OpenBtnClick());
  EXPECT_FALSE(ws2.HasFile());
  EXPECT_EQ(ws2.dir(), "");
  EXPECT_EQ(view2.shownPath, "");
  EXPECT_TRUE(view2.items.empty());
  EXPECT_TRUE(view2.points.empty());
  EXPECT_EQ(ws2.bit2par(1), -1);
  view2.messages.clear();
  EXPECT_FALSE(ws2.LoadClick());
  EXPECT_FALSE(ws2.ExportBtnClick());
  const std::string noFile = "No file is open\nPress Open to choose a file, or Demo plate to try the program.";
  EXPECT_EQ(view2.messages, (std::vector<std::string>{noFile, noFile}));
  EXPECT_EQ(view2.kinds.substr(view2.kinds.size() - 2), "ww") << "refusals are warnings";

  // Not an FCS file: the library's notice, and what to do; an empty file
  // says it is empty.
  view.messages.clear();
  const std::string junk = Write("junk.fcs", std::string(300, 'x'));
  EXPECT_FALSE(Open(junk));
  EXPECT_EQ(view.messages,
            std::vector<std::string>{"File " + junk + " does not look like FCS file!\n" + kOpenNextStep});
  EXPECT_EQ(ws.fcsfile(), first);
  const std::string empty = Write("empty.fcs", "");
  EXPECT_FALSE(Open(empty));
  EXPECT_EQ(view.messages.back(),
            "File " + empty + " does not look like FCS file!\nThe file is empty (0 bytes).\n" + kOpenNextStep);

  // Seven parameters open.
  EXPECT_TRUE(Open(Write("seven.fcs", FcsBytes({"a", "b", "c", "d", "e", "f", "g"}, 3))));

  // No extension: the folder is the path with ".out" appended, never the
  // file itself; no error at Open.
  view.messages.clear();
  const std::string bare = Write("bare", FcsBytes(kPlate, 3));
  EXPECT_TRUE(Open(bare));
  EXPECT_EQ(ws.dir(), bare + ".out");
  EXPECT_TRUE(view.messages.empty());
}

// A damaged file opened by mistake costs nothing: the file open before
// keeps its bits, thresholds set by hand, margin, counts and folder, and
// Export still writes that file's wells, the same as without the mistake.
TEST_F(WorkspaceTest, FailedOpenKeepsTheOpenFileAndItsWork) {
  const std::string whole = FcsBytes(kPlate, 400);
  const std::string path = Write("plate.fcs", whole);
  ASSERT_TRUE(Open(path));
  const TFCStream* stream = ws.fcsfile();
  ASSERT_TRUE(ws.LoadClick());
  SelectBit(3);
  view.cursor = ws.Threshold(3) + 0.7;
  ws.ChartCursorChange();
  view.margin = 0.05;
  ws.MarginChange();
  const std::vector<int> bits = Bits();
  const BitThresholds thresholds = ws.engine().Thresholds();
  const PlateCounts counts = ws.engine().Counts();
  ASSERT_GT(counts.ambiguous, 0);
  ASSERT_GT(counts.InWells(), 0);
  const std::vector<std::string> items = view.items;
  const std::vector<std::pair<double, double>> points = view.points;
  const std::array<FakeView::Strip, 7> strips = view.strips;
  const std::string shownPath = view.shownPath, shownDir = view.shownDir;
  const double shownThreshold = view.thresholdShown;
  ASSERT_EQ(view.plate.perCode, counts.perCode);

  const std::size_t textEnd = static_cast<std::size_t>(std::stoll(whole.substr(18, 8)));
  test::FcsBuilder broken;
  broken.Key("$MODE", "L").Key("$PAR", "1").Key("$TOT", "0");
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"junk.fcs", std::string(400, 'x')},
      {"empty.fcs", ""},
      {"cut.fcs", whole.substr(0, textEnd - 40)},
      {"broken.fcs", broken.Build()},
      {"six.fcs", FcsBytes({"a", "b", "c", "d", "e", "f"}, 3)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    view.messages.clear();
    view.questions.clear();
    EXPECT_FALSE(Open(Write(name, bytes)));
    // The moved threshold is still protected: each Open asks first.
    EXPECT_EQ(view.questions.size(), 1u);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_NE(view.messages.back().find(std::string(dir / name)), std::string::npos) << view.messages.back();
    EXPECT_EQ(ws.fcsfile(), stream);
    EXPECT_EQ(ws.engine().Path(), path);
    EXPECT_EQ(ws.dir(), dir / "plate");
    EXPECT_EQ(Bits(), bits);
    EXPECT_EQ(ws.engine().Thresholds(), thresholds);
    EXPECT_EQ(ws.engine().Margin(), 0.05);
    EXPECT_TRUE(ws.engine().AllLoaded());
    EXPECT_EQ(ws.engine().Counts().perCode, counts.perCode);
    EXPECT_EQ(ws.engine().Counts().ambiguous, counts.ambiguous);
    // The window is left as it was.
    EXPECT_EQ(view.shownPath, shownPath);
    EXPECT_EQ(view.shownDir, shownDir);
    EXPECT_EQ(view.items, items);
    EXPECT_EQ(view.points, points);
    EXPECT_EQ(view.plate.perCode, counts.perCode);
    EXPECT_EQ(view.thresholdShown, shownThreshold);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(view.strips[i].parameter, strips[i].parameter);
      EXPECT_EQ(view.strips[i].x, strips[i].x);
      EXPECT_EQ(view.strips[i].threshold, strips[i].threshold);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "junk")) << "no folder for a file that was not opened";

  // Export writes the file's wells as the same work on it without the
  // mistake does.
  view.messages.clear();
  view.questions.clear();
  ASSERT_TRUE(ws.ExportBtnClick());
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(ws.engine().LastRecord().input.path, path);
  EXPECT_EQ(ws.engine().LastRecord().margin, 0.05);
  EXPECT_EQ(ws.LastExport().trash, counts.trash);
  EXPECT_EQ(ws.LastExport().ambiguous, counts.ambiguous);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(ws.LastExport().wells[r][c], counts.wells[r][c]);

  Debarcoder reference;
  reference.Open(path);
  for (int bit = 1; bit <= 7; ++bit) reference.AssignBit(bit, bits[static_cast<std::size_t>(bit - 1)]);
  reference.SetGuess(view.guess);
  reference.Load();
  for (int bit = 1; bit <= 7; ++bit) reference.SetThreshold(bit, thresholds[static_cast<std::size_t>(bit - 1)]);
  reference.SetMargin(0.05);
  const std::string refDir = dir / "reference";
  reference.Export(refDir, view.includeBarcode);
  std::set<std::string> wells;
  for (const std::string& f : FilesBelow(refDir))
    if (f.rfind("Well_", 0) == 0 || f.rfind("trash/", 0) == 0) wells.insert(f);
  ASSERT_GT(wells.size(), 1u);
  for (const std::string& f : FilesBelow(ws.dir())) {
    if (f.rfind("Well_", 0) == 0) {
      EXPECT_TRUE(wells.count(f)) << f;
    }
  }
  for (const std::string& f : wells) EXPECT_EQ(ReadFile(ws.dir() + "/" + f), ReadFile(refDir + "/" + f)) << f;
}

// Files the window refuses with their reason instead of opening them with
// made-up parameters, and a chain of data sets, of which the first is used.
TEST_F(WorkspaceTest, CutFilesAreRefusedAndSeveralDataSetsAreNamed) {
  const std::string whole = FcsBytes(kPlate, 20);
  const std::size_t textEnd = static_cast<std::size_t>(std::stoll(whole.substr(18, 8)));
  const std::string cut = Write("cut.fcs", whole.substr(0, textEnd - 40));
  EXPECT_FALSE(Open(cut));
  EXPECT_FALSE(ws.HasFile());
  EXPECT_TRUE(view.items.empty()) << "no made-up parameters";
  EXPECT_EQ(view.messages.back(), "File " + cut +
                                      " is cut short inside its TEXT segment\nIts TEXT segment ends at byte " +
                                      std::to_string(textEnd) + ", but the file holds only " +
                                      std::to_string(textEnd - 40) + " bytes.\n" + kOpenNextStep);
  EXPECT_EQ(view.kinds.back(), 'e');

  // Cut inside its DATA: opened with the whole events there are, and the
  // reader's notice as a warning.
  view.messages.clear();
  view.kinds.clear();
  const std::string cutData = Write("cutdata.fcs", whole.substr(0, whole.size() - 10));
  EXPECT_TRUE(Open(cutData));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("File " + cutData + " is cut short: ", 0), 0u) << view.messages[0];
  EXPECT_EQ(view.kinds, "w");

  test::FcsBuilder none;
  none.Key("$BYTEORD", "1,2,3,4").Key("$DATATYPE", "F").Key("$MODE", "L").Key("$PAR", "0").Key("$TOT", "0");
  const std::string empty = Write("none.fcs", none.Build());
  EXPECT_FALSE(Open(empty));
  // (The reader itself refuses $PAR 0.)
  EXPECT_EQ(view.messages.back(), "Error reading a dataset\nFile: " + empty + "\n" + kOpenNextStep);
  EXPECT_EQ(view.shownPath, cutData) << "the file open before stays";
  EXPECT_EQ(view.items, kPlate);

  view.messages.clear();
  view.kinds.clear();
  const std::string chain = Write("chain.fcs", test::Chain({FcsSet(kPlate, 30), FcsSet(kPlate, 12)}));
  EXPECT_TRUE(Open(chain));
  EXPECT_EQ(view.messages, std::vector<std::string>{"File " + chain +
                                                    " holds 2 data sets\nThe first one (30 events, 10 parameters) is "
                                                    "used; the other data sets are left out of the split."});
  EXPECT_EQ(view.kinds, "i");
}

// Mass cytometry files name the metal in $PnN and the barcode channel in
// $PnS: the list shows both, and the proposal reads $PnS when no $PnN
// begins "BC1".."BC7".
TEST_F(WorkspaceTest, DescriptionsAreShownAndProposeWhenNoNameDoes) {
  const std::vector<std::string> metals = {"Time",      "(Pd102)Di", "(Pd104)Di", "(Pd105)Di", "(Pd106)Di",
                                           "(Pd108)Di", "(Pd110)Di", "(In113)Di", "(In115)Di"};
  const test::Keywords described = {{"$P2S", "BC102"}, {"$P3S", "BC104"}, {"$P4S", "BC3-105"}, {"$P5S", "BC4"},
                                    {"$P6S", "BC5"},   {"$P7S", "BC6"},   {"$P8S", "BC7"},     {"$P9S", "CD45"}};
  ASSERT_TRUE(Open(Write("cytof.fcs", FcsBytes(metals, 40, described))));
  EXPECT_EQ(view.items, metals) << "the items are the names";
  EXPECT_EQ(view.descriptions,
            (std::vector<std::string>{"", "BC102", "BC104", "BC3-105", "BC4", "BC5", "BC6", "BC7", "CD45"}));
  // $PnS: BC102 and BC104 both begin "BC1"; the first wins, "BC2" has none.
  EXPECT_EQ(Bits(), (std::vector<int>{7, 6, 5, 4, 3, -1, 1}));

  // One $PnN beginning "BC1".."BC7" is enough: the names decide alone.
  std::vector<std::string> oneNamed = metals;
  oneNamed[8] = "BC7-x";
  ASSERT_TRUE(Open(Write("named.fcs", FcsBytes(oneNamed, 40, described))));
  EXPECT_EQ(Bits(), (std::vector<int>{8, -1, -1, -1, -1, -1, -1}));
}

// Thresholds moved since the last Load or Export are not dropped without a
// question: Open, Demo plate and closing the window ask.
TEST_F(WorkspaceTest, MovedThresholdsAreDiscardedOnlyWhenTheUserSaysSo) {
  ASSERT_TRUE(Open(Write("first.fcs", FcsBytes(kPlate, 50))));
  const TFCStream* first = ws.fcsfile();
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_TRUE(ws.CanClose());  // nothing moved yet
  EXPECT_TRUE(Open(dir / "first.fcs"));
  ASSERT_TRUE(ws.LoadClick());
  first = ws.fcsfile();
  view.cursor = ws.Threshold(view.CurrentBit()) + 0.5;
  ws.ChartCursorChange();
  const double moved = ws.Threshold(view.CurrentBit());
  const std::string question = "The thresholds were moved since the last Load or Export. Discard them?";
  view.answerYes = false;
  view.questions.clear();
  EXPECT_FALSE(Open(Write("second.fcs", FcsBytes(kPlate, 40))));
  EXPECT_FALSE(ws.CanClose());
  EXPECT_EQ(view.questions, (std::vector<std::string>{question, question}));
  EXPECT_EQ(ws.fcsfile(), first);
  EXPECT_EQ(ws.Threshold(view.CurrentBit()), moved);
  view.answerYes = true;
  EXPECT_TRUE(ws.CanClose());
  EXPECT_TRUE(Open(dir / "second.fcs"));
  EXPECT_NE(ws.fcsfile(), first);
  // After Load nothing is asked.
  ASSERT_TRUE(ws.LoadClick());
  view.questions.clear();
  EXPECT_TRUE(ws.CanClose());
  EXPECT_TRUE(view.questions.empty());
}

TEST_F(WorkspaceTest, ReassigningABitsParameterUnassignsItsOldBit) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 200))));
  // Bit 3 holds parameter 6 (BC5); give it to bit 5.
  ASSERT_EQ(ws.bit2par(3), 6);
  Assign(5, 6);
  EXPECT_EQ(ws.bit2par(5), 6);
  EXPECT_EQ(ws.bit2par(3), -1);
  const std::vector<float> before(ws.DataSet()->data[6].begin(), ws.DataSet()->data[6].end());
  EXPECT_FALSE(ws.LoadClick());
  const std::string undefined =
      "Bit 3 is not defined\nPick its parameter in the list beside Bit 3, or name a parameter BC5\u2026";
  EXPECT_EQ(view.messages.back(), undefined);
  EXPECT_EQ(view.kinds.back(), 'w');
  EXPECT_EQ(std::vector<float>(ws.DataSet()->data[6].begin(), ws.DataSet()->data[6].end()), before);
  for (int bit = 1; bit <= 7; ++bit) {
    EXPECT_EQ(ws.Histo(bit), nullptr);
    EXPECT_EQ(ws.Threshold(bit), 0.0);
  }
  // Export refuses the same way and writes nothing.
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.messages.back(), undefined);
  EXPECT_FALSE(fs::exists(ws.dir()));
  // Clearing the selection unassigns the current bit.
  Assign(2, -1);
  EXPECT_EQ(ws.bit2par(2), -1);
}

TEST_F(WorkspaceTest, LoadGuessesThresholdsOnceTransformed) {
  // Parameter 4 (BC3-c) is displayed logarithmic by the file: a hint for
  // drawing, its values are linear and go on the log scale like the others.
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 2000, {{"$P5DISPLAY", "LOG"}}))));
  const TDataSet* ds = ws.DataSet();
  const std::vector<float> raw4(ds->data[4].begin(), ds->data[4].end());
  const std::vector<float> raw9(ds->data[9].begin(), ds->data[9].end());
  SelectBit(2);
  EXPECT_TRUE(ws.LoadClick());
  // Load never changes the file's values; every barcode parameter goes on
  // the log scale.
  EXPECT_EQ(std::vector<float>(ds->data[4].begin(), ds->data[4].end()), raw4);
  EXPECT_EQ(std::vector<float>(ds->data[9].begin(), ds->data[9].end()), raw9);
  for (const int bit : {1, 5}) {
    const TSingleVector& column = ws.engine().TransformedColumn(bit);
    EXPECT_LE(*std::max_element(column.begin(), column.end()), 4.0f) << bit;
    EXPECT_TRUE(ws.engine().LogScale(bit).has_value()) << bit;
  }
  std::vector<double> guesses;
  for (int bit = 1; bit <= 7; ++bit) {
    ASSERT_NE(ws.Histo(bit), nullptr);
    EXPECT_EQ(ws.Histo(bit)->Count(), 1024);
    EXPECT_EQ(ws.Threshold(bit), ws.Histo(bit)->GuessThreshold());
    guesses.push_back(ws.Threshold(bit));
  }
  // The chart shows bit 2 with the cursor at its threshold.
  ASSERT_EQ(view.points.size(), 1024u);
  EXPECT_EQ(view.points[5].first, ws.Histo(2)->Xvalue[5]);
  EXPECT_EQ(view.points[5].second, ws.Histo(2)->Yvalue[5]);
  EXPECT_EQ(view.cursor, ws.Threshold(2));
  // Both populations lie on either side of the guess (log scale of 4 decades).
  const TSingleVector& bc7 = ws.engine().TransformedColumn(1);
  EXPECT_LT(*std::min_element(bc7.begin(), bc7.end()), ws.Threshold(1));
  EXPECT_GT(*std::max_element(bc7.begin(), bc7.end()), ws.Threshold(1));

  // The cursor moves the selected bit's threshold.
  view.cursor = 1.25;
  ws.ChartCursorChange();
  EXPECT_EQ(ws.Threshold(2), 1.25);

  // A second Load gives the same columns and brings the guesses back.
  const std::vector<float> logged(bc7.begin(), bc7.end());
  EXPECT_TRUE(ws.LoadClick());
  EXPECT_EQ(std::vector<float>(bc7.begin(), bc7.end()), logged);
  for (int bit = 1; bit <= 7; ++bit) EXPECT_EQ(ws.Threshold(bit), guesses[static_cast<std::size_t>(bit - 1)]);
}

TEST_F(WorkspaceTest, GuessBesideLoadAndTheMarginField) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 2000))));
  view.guess = ThresholdGuess::Valley;
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_EQ(ws.engine().Guess(), ThresholdGuess::Valley);
  for (int bit = 1; bit <= 7; ++bit)
    EXPECT_EQ(ws.Threshold(bit), static_cast<double>(ws.Histo(bit)->ValleyPoint())) << bit;
  EXPECT_EQ(view.cursor, ws.Threshold(1));

  // The margin follows its field live; a margin wide enough to reach both
  // populations sets every event aside.
  EXPECT_EQ(ws.engine().Counts().ambiguous, 0);
  view.margin = 10;
  ws.MarginChange();
  EXPECT_EQ(ws.engine().Margin(), 10);
  EXPECT_EQ(ws.engine().Counts().ambiguous, 2000);
  EXPECT_EQ(ws.engine().Counts().InWells(), 0);
  // The plate follows; the share above the threshold still counts every
  // event on its side.
  EXPECT_EQ(view.plate.ambiguous, 2000);
  const PlateCounts none = CountCodes(ws.Codes());
  std::int64_t above = 0;
  for (std::size_t code = 0; code < 128; ++code)
    if (code & 1) above += none.perCode[code];
  ASSERT_TRUE(view.shareShown);
  EXPECT_DOUBLE_EQ(*view.shareShown, static_cast<double>(above) / 2000);
  view.margin = -1;
  ws.MarginChange();
  EXPECT_EQ(view.messages.back(), "The margin must be a number of decades, 0 or more");
  EXPECT_EQ(ws.engine().Margin(), 10);
  view.margin = 0;
  ws.MarginChange();
  EXPECT_EQ(ws.engine().Counts().ambiguous, 0);
}

// After Load every small histogram carries its quality line, the plate
// its estimated precision; both follow a threshold move. A bit whose
// channel is constant shows its warning beside it.
TEST_F(WorkspaceTest, QualityBesideEachBitAndUnderThePlate) {
  std::vector<std::vector<float>> columns(kPlate.size());
  columns[8] = std::vector<float>(2000, 7.0f);  // BC6-f (bit 2): constant
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 2000, {}, columns))));
  EXPECT_EQ(view.compensationOffered, false) << "no matrix: the box is disabled";
  EXPECT_EQ(view.precisionShown, "");
  view.guess = ThresholdGuess::Valley;
  view.compensate = true;  // ticked, but the file has no matrix: ignored
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_FALSE(ws.engine().Options().compensate);
  EXPECT_EQ(view.strips[1].quality, "constant");
  EXPECT_EQ(view.strips[1].warnings, "Bit 2 (BC6-f): the channel is constant; it cannot tell wells apart");
  EXPECT_EQ(view.strips[0].quality.rfind("sep ", 0), 0u) << view.strips[0].quality;
  EXPECT_EQ(view.strips[0].warnings, "");
  EXPECT_EQ(view.precisionShown, "Estimated precision unknown: a bit has no two populations");

  // Bit 1's threshold moved into its upper population: its line and
  // warning follow.
  SelectBit(1);
  const std::string before = view.strips[0].quality;
  double sum = 0;
  int n = 0;
  for (const float v : ws.engine().TransformedColumn(1))
    if (v >= ws.Threshold(1)) {
      sum += v;
      ++n;
    }
  ASSERT_GT(n, 0);
  view.cursor = sum / n;  // the middle of the upper population
  ws.ChartCursorChange();
  EXPECT_NE(view.strips[0].quality, before);
  EXPECT_NE(view.strips[0].warnings.find("the threshold lies inside a population"), std::string::npos)
      << view.strips[0].warnings;
}

// A file with a spillover matrix offers Compensate; ticked, Load
// compensates.
TEST_F(WorkspaceTest, CompensateWhenTheFileHasAMatrix) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 500, {{"$SPILLOVER", "2,BC1-a,BC2-b,1,0.1,0,1"}}))));
  EXPECT_EQ(view.compensationOffered, true);
  view.compensate = true;
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_TRUE(ws.engine().Options().compensate);
  EXPECT_TRUE(ws.engine().Compensated(7));   // BC1-a
  EXPECT_FALSE(ws.engine().Compensated(1));  // BC7-g: not in the matrix
  view.compensate = false;
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_FALSE(ws.engine().Compensated(7));
}

// Settings...: the run record of one plate applied to another of the same
// design, whose values spread over another range.
class WorkspaceSettings : public WorkspaceTest {
 protected:
  // Every parameter two populations around 15 and 1500, each value spread
  // by up to `spread` of it either way.
  static std::vector<std::vector<float>> Columns(unsigned seed, int events, float spread) {
    std::mt19937 rng(seed);
    std::vector<std::vector<float>> columns(kPlate.size());
    for (auto& c : columns)
      for (int e = 0; e < events; ++e)
        c.push_back((rng() % 2 ? 1500.0f : 15.0f) *
                    (1 - spread + 2 * spread * static_cast<float>(rng() % 1000) / 1000));
    return columns;
  }
  // Plate a.fcs (with a spillover matrix) loaded with compensation, the
  // valley guess and a margin, one threshold moved, exported into "a".
  void RecordFirstPlate() {
    ASSERT_TRUE(Open(Write("a.fcs", FcsBytes(kPlate, 2000, kMatrix, Columns(1, 2000, 0.3f)))));
    view.compensate = true;
    view.guess = ThresholdGuess::Valley;
    view.margin = 0.05;
    ws.MarginChange();
    ASSERT_TRUE(ws.LoadClick());
    SelectBit(2);
    view.cursor = ws.Threshold(2) + 0.1;
    ws.ChartCursorChange();
    ASSERT_TRUE(ws.ExportBtnClick());
    for (int bit = 1; bit <= 7; ++bit)
      firstMeasured[static_cast<std::size_t>(bit - 1)] = ws.engine().MeasuredThreshold(bit);
    record = dir / "a";
    // The window of the next plate starts afresh.
    view.guess = ThresholdGuess::UpperTail;
    view.margin = 0;
    view.compensate = false;
    view.messages.clear();
    view.kinds.clear();
  }
  struct Shown {
    std::vector<int> bits;
    BitThresholds thresholds;
    double margin;
    std::int64_t inWells;
    bool loaded;
    bool operator==(const Shown&) const = default;
  };
  Shown Now() const {
    return {Bits(), ws.engine().Thresholds(), ws.engine().Margin(), ws.engine().Counts().InWells(),
            ws.engine().AllLoaded()};
  }

  const test::Keywords kMatrix = {{"$SPILLOVER", "2,BC1-a,BC2-b,1,0.1,0,1"}};
  std::array<double, 7> firstMeasured{};
  std::string record;
};

TEST_F(WorkspaceSettings, ARecordAppliesToTheNextPlate) {
  RecordFirstPlate();
  // The next plate: its bits taken by hand on other parameters first.
  ASSERT_TRUE(Open(Write("b.fcs", FcsBytes(kPlate, 1500, kMatrix, Columns(2, 1500, 0.5f)))));
  Assign(1, 0);
  view.settingsAnswer = record;  // the output folder
  view.longRuns.clear();
  ASSERT_TRUE(ws.SettingsBtnClick());
  EXPECT_EQ(view.settingsDialogs, 1);
  EXPECT_EQ(view.longRuns, std::vector<std::string>{"Settings"});
  EXPECT_EQ(Bits(), (std::vector<int>{9, 8, 6, 5, 4, 2, 1}));
  EXPECT_TRUE(ws.engine().AllLoaded());
  EXPECT_EQ(ws.engine().Guess(), ThresholdGuess::Valley);
  EXPECT_EQ(ws.engine().Margin(), 0.05);
  EXPECT_TRUE(ws.engine().Options().compensate);
  for (int bit = 1; bit <= 7; ++bit) {
    const double a = firstMeasured[static_cast<std::size_t>(bit - 1)];
    EXPECT_NEAR(ws.engine().MeasuredThreshold(bit), a, 1e-9 * std::abs(a)) << "bit " << bit;
  }
  // The controls show what Load will use from now on; the window shows the
  // applied plate.
  ASSERT_TRUE(view.loadSettingsShown);
  EXPECT_EQ(view.guess, ThresholdGuess::Valley);
  EXPECT_EQ(view.margin, 0.05);
  EXPECT_TRUE(view.compensate);
  EXPECT_EQ(view.plate.total, 1500);
  EXPECT_EQ(view.strips[1].threshold, ws.Threshold(2));
  EXPECT_EQ(view.marginShown, 0.05);
  EXPECT_EQ(view.selected, ws.bit2par(view.CurrentBit()));
  EXPECT_EQ(view.kinds, "i");
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("Applied from " + record + ": guess valley, margin 0.05, compensation on\n", 0), 0u)
      << view.messages[0];
  // Nothing was moved by hand: Open asks nothing.
  view.questions.clear();
  EXPECT_TRUE(ws.CanClose());
  EXPECT_TRUE(view.questions.empty());

  // The record file itself serves too.
  view.settingsAnswer = record + "/debarcode-run.json";
  EXPECT_TRUE(ws.SettingsBtnClick());
}

// A record that does not fit the file changes nothing and says why; so
// does a cancelled dialog or a window without a file.
TEST_F(WorkspaceSettings, ARecordThatDoesNotFitChangesNothing) {
  view.settingsAnswer = "unused";
  EXPECT_FALSE(ws.SettingsBtnClick());
  EXPECT_EQ(view.kinds, "w");
  EXPECT_EQ(view.messages.back().rfind("No file is open\n", 0), 0u);
  EXPECT_EQ(view.settingsDialogs, 0);

  RecordFirstPlate();
  // b.fcs names its second barcode channel otherwise.
  std::vector<std::string> names = kPlate;
  names[2] = "BC2-x";
  ASSERT_TRUE(Open(Write("b.fcs", FcsBytes(names, 1500, kMatrix, Columns(2, 1500, 0.5f)))));
  ASSERT_TRUE(ws.LoadClick());
  const Shown before = Now();
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string message;  // its start; empty: none
  };
  const Case cases[] = {
      {"a parameter the file lacks", record,
       "The file has no parameter named 'BC2-b' (bit 6 in " + record +
           ")\nThe settings were not applied: nothing changed.\nChoose the run record of a plate of the same barcode "
           "design, or set the bits by hand."},
      {"no record", (dir / "b.fcs"), (dir / "b.fcs") + ": Not a run record: "},
      {"a folder without a record", dir.path.string(), "Cannot read file \"" + (dir / "debarcode-run.json")},
      {"a cancelled dialog", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.settingsAnswer = c.answer;
    view.messages.clear();
    view.kinds.clear();
    view.longRuns.clear();
    view.loadSettingsShown.reset();
    EXPECT_FALSE(ws.SettingsBtnClick());
    EXPECT_TRUE(Now() == before);
    EXPECT_TRUE(view.longRuns.empty());
    EXPECT_FALSE(view.loadSettingsShown);
    EXPECT_EQ(view.guess, ThresholdGuess::UpperTail);
    if (c.message.empty()) {
      EXPECT_TRUE(view.messages.empty());
    } else {
      EXPECT_EQ(view.kinds, "w");
      ASSERT_EQ(view.messages.size(), 1u);
      EXPECT_EQ(view.messages[0].rfind(c.message, 0), 0u) << view.messages[0];
    }
  }
}

// A record made with compensation, on a file without a spillover matrix:
// everything else applies, Compensate stays off, and a warning says so.
TEST_F(WorkspaceSettings, ACompensatedRecordOnAFileWithoutAMatrix) {
  RecordFirstPlate();
  ASSERT_TRUE(Open(Write("plain.fcs", FcsBytes(kPlate, 1500, {}, Columns(3, 1500, 0.4f)))));
  EXPECT_EQ(view.compensationOffered, false);
  view.settingsAnswer = record;
  ASSERT_TRUE(ws.SettingsBtnClick());
  EXPECT_TRUE(ws.engine().AllLoaded());
  EXPECT_FALSE(ws.engine().Options().compensate);
  EXPECT_FALSE(view.compensate);
  EXPECT_EQ(ws.engine().Margin(), 0.05);
  EXPECT_EQ(ws.engine().Guess(), ThresholdGuess::Valley);
  for (int bit = 1; bit <= 7; ++bit) {
    const double a = firstMeasured[static_cast<std::size_t>(bit - 1)];
    EXPECT_NEAR(ws.engine().MeasuredThreshold(bit), a, 1e-9 * std::abs(a)) << "bit " << bit;
  }
  EXPECT_EQ(view.kinds, "w");
  ASSERT_EQ(view.messages.size(), 1u);
  const std::string& m = view.messages[0];
  EXPECT_EQ(m.rfind("Compensation is off: the settings of " + record + " were made with compensation, but the file " +
                        (dir / "plain.fcs") + " has no spillover matrix to compensate with.\n",
                    0),
            0u)
      << m;
  EXPECT_NE(m.find("\nApplied from " + record + ": guess valley, margin 0.05, compensation off\n"), std::string::npos)
      << m;
}

// Thresholds moved since the last Load: Settings asks before replacing
// them, as Open does; no is no.
TEST_F(WorkspaceSettings, MovedThresholdsAreReplacedOnlyWhenTheUserSaysSo) {
  RecordFirstPlate();
  ASSERT_TRUE(Open(Write("b.fcs", FcsBytes(kPlate, 1500, kMatrix, Columns(2, 1500, 0.5f)))));
  ASSERT_TRUE(ws.LoadClick());
  view.cursor = ws.Threshold(view.CurrentBit()) + 0.3;
  ws.ChartCursorChange();
  const Shown moved = Now();
  view.settingsAnswer = record;
  view.answerYes = false;
  view.questions.clear();
  EXPECT_FALSE(ws.SettingsBtnClick());
  EXPECT_EQ(view.questions,
            std::vector<std::string>{"The thresholds were moved since the last Load or Export. Discard them?"});
  EXPECT_EQ(view.settingsDialogs, 0);
  EXPECT_TRUE(Now() == moved);
  view.answerYes = true;
  EXPECT_TRUE(ws.SettingsBtnClick());
  EXPECT_EQ(view.settingsDialogs, 1);
  EXPECT_FALSE(Now() == moved);
}

TEST_F(WorkspaceTest, CursorAndBitSelectionWithoutHistograms) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 50))));
  SelectBit(4);
  EXPECT_EQ(view.selected, ws.bit2par(4));
  EXPECT_TRUE(view.points.empty()) << "no histogram: the chart is empty";
  view.cursor = 2.5;
  ws.ChartCursorChange();
  EXPECT_EQ(ws.Threshold(4), 2.5);

  // A bit whose parameter changes after Load is loaded again at once and
  // shown; the other bits keep theirs.
  ASSERT_TRUE(ws.LoadClick());
  const std::vector<double> before = {ws.Threshold(1), ws.Threshold(2), ws.Threshold(3)};
  view.cursor = 0.5;
  ws.ChartCursorChange();
  Assign(4, 3);
  ASSERT_NE(ws.Histo(4), nullptr);
  EXPECT_EQ(ws.Threshold(4), ws.Histo(4)->GuessThreshold());
  EXPECT_EQ(ws.Histo(4)->Count(), 1024);
  EXPECT_EQ(view.points.size(), 1024u);
  EXPECT_EQ(view.cursor, ws.Threshold(4));
  EXPECT_EQ((std::vector<double>{ws.Threshold(1), ws.Threshold(2), ws.Threshold(3)}), before);
  EXPECT_FALSE(ws.Codes().empty()) << "the codes follow the new parameter";
}

TEST_F(WorkspaceTest, ExportRefusesBeforeLoadAndWithoutEvents) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 64))));
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.messages.back(), "Press Load before Export: bit 1 has no threshold yet");
  EXPECT_FALSE(fs::exists(ws.dir()));

  ASSERT_TRUE(Open(Write("empty.fcs", FcsBytes(kPlate, 0))));
  view.messages.clear();
  EXPECT_FALSE(ws.LoadClick());
  EXPECT_FALSE(ws.ExportBtnClick());
  const std::string noEvents =
      "The file holds no events\nThere is nothing to split: open the file the instrument wrote with the events.";
  EXPECT_EQ(view.messages, (std::vector<std::string>{noEvents, noEvents}));
  EXPECT_FALSE(fs::exists(ws.dir()));
}

TEST_F(WorkspaceTest, FailedExportReportsAndLeavesNoPartialFile) {
  // Events of two wells (A01 = code 4, A02 = code 5) and the trash.
  const int n = 30;
  std::vector<std::vector<float>> cols(10);
  for (int e = 0; e < n; ++e) {
    const int code = e % 3 == 0 ? 4 : e % 3 == 1 ? 5 : 0;
    for (std::size_t p = 0; p < 10; ++p) cols[p].push_back(static_cast<float>(p));
    // The parameters kPlate's names propose for bits 1..7.
    const int bitPar[7] = {9, 8, 6, 5, 4, 2, 1};
    // Two populations a hundredfold apart, each with some spread.
    const float spread = 1.0f + 0.01f * static_cast<float>(e);
    for (int j = 0; j < 7; ++j)
      cols[static_cast<std::size_t>(bitPar[j])][static_cast<std::size_t>(e)] = ((code >> j) & 1 ? 1000.0f : 10.0f) * spread;
  }
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, n, {}, cols))));
  ASSERT_TRUE(ws.LoadClick());
  // Each bit cut halfway between its off and its on events on the log scale.
  for (int bit = 1; bit <= 7; ++bit) {
    const TSingleVector& v = ws.engine().TransformedColumn(bit);
    float off = -1e30f, on = 1e30f;
    for (int e = 0; e < n; ++e) {
      const int code = e % 3 == 0 ? 4 : e % 3 == 1 ? 5 : 0;
      float& side = (code >> (bit - 1)) & 1 ? on : off;
      side = (code >> (bit - 1)) & 1 ? std::min(side, v[static_cast<std::size_t>(e)])
                                     : std::max(side, v[static_cast<std::size_t>(e)]);
    }
    SelectBit(bit);
    view.cursor = (static_cast<double>(off) + on) / 2.0;  // bits never on: above every event
    ws.ChartCursorChange();
  }
  ASSERT_TRUE(ws.ExportBtnClick());
  EXPECT_EQ(FilesBelow(ws.dir()),
            (std::set<std::string>{"trash/trash.fcs", "Well_A01.fcs", "Well_A02.fcs", "debarcode-run.json", "report.html"}));
  const std::string a01 = ReadFile(ws.dir() + "/Well_A01.fcs");

  // A folder in the place of Well_A02.fcs: the outputs are staged, but the
  // commit cannot put Well_A02.fcs into place. The folder says it is
  // incomplete and holds no record.
  fs::remove(ws.dir() + "/Well_A02.fcs");
  fs::create_directories(ws.dir() + "/Well_A02.fcs/mine");
  view.messages.clear();
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.messages,
            std::vector<std::string>{"The folder \"" + ws.dir() + "\" is incomplete: cannot move \"" + ws.dir() +
                                     "/Well_A02.fcs\" into place (Is a directory). It holds "
                                     "no run record; export again to complete it."});
  EXPECT_EQ(FilesBelow(ws.dir()), (std::set<std::string>{"trash/trash.fcs", "Well_A01.fcs", "report.html"}));
  EXPECT_EQ(ReadFile(ws.dir() + "/Well_A01.fcs"), a01);
  fs::remove_all(ws.dir() + "/Well_A02.fcs");
  ASSERT_TRUE(ws.ExportBtnClick());

  // A read-only output folder (root may write anyway: then there is no case).
  fs::remove(ws.dir() + "/Well_A02.fcs");
  fs::permissions(ws.dir(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(ws.dir().c_str(), W_OK) != 0) {
    view.messages.clear();
    EXPECT_FALSE(ws.ExportBtnClick());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0],
              "Cannot lock folder \"" + ws.dir() + "\" (its file .debarcode.lock). Permission denied");
    EXPECT_EQ(FilesBelow(ws.dir()), (std::set<std::string>{"trash/trash.fcs", "Well_A01.fcs", "debarcode-run.json", "report.html"}));
  }
  fs::permissions(ws.dir(), fs::perms::owner_all);
}

// The plate, the small histograms, the threshold field, the ruler and the
// title follow the workspace through Open, Load and cursor moves.
TEST_F(WorkspaceTest, WhatTheWindowShowsBesideTheControls) {
  EXPECT_EQ(view.plate.total, 0);
  const std::string path = Write("plate.fcs", FcsBytes(kPlate, 400));
  ASSERT_TRUE(Open(path));
  for (int bit = 1; bit <= 7; ++bit) {
    const auto& strip = view.strips[static_cast<std::size_t>(bit - 1)];
    EXPECT_EQ(strip.parameter, kPlate[static_cast<std::size_t>(ws.bit2par(bit))]);
    EXPECT_TRUE(strip.x.empty());
  }
  EXPECT_EQ(view.plate.total, 0);
  EXPECT_TRUE(view.ruler.empty());
  EXPECT_FALSE(view.shareShown.has_value());

  SelectBit(3);
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_EQ(view.longRuns, std::vector<std::string>{"Load"});
  ASSERT_FALSE(view.progress.empty());
  EXPECT_EQ(view.progress.front().first, "Loading bit 1");
  EXPECT_EQ(view.progress.back().second, 1.0);
  for (int bit = 1; bit <= 7; ++bit) {
    const auto& strip = view.strips[static_cast<std::size_t>(bit - 1)];
    EXPECT_EQ(strip.x, std::vector<double>(ws.Histo(bit)->Xvalue.begin(), ws.Histo(bit)->Xvalue.end()));
    EXPECT_EQ(strip.y, std::vector<double>(ws.Histo(bit)->Yvalue.begin(), ws.Histo(bit)->Yvalue.end()));
    EXPECT_EQ(strip.threshold, ws.Threshold(bit));
  }
  EXPECT_EQ(view.plate.perCode, ws.engine().Counts().perCode);
  EXPECT_EQ(view.plate.total, 400);
  ASSERT_FALSE(view.ruler.empty());
  for (const RulerTick& t : view.ruler) {
    EXPECT_GE(t.x, ws.Histo(3)->Xvalue.front());
    EXPECT_LE(t.x, ws.Histo(3)->Xvalue.back());
  }

  // The share above the threshold, counted straight from bit 3's column.
  auto shareAbove = [&](double t) {
    const TSingleVector& v = ws.engine().TransformedColumn(3);
    return static_cast<double>(std::count_if(v.begin(), v.end(), [t](float x) { return x >= t; })) /
           static_cast<double>(v.size());
  };
  EXPECT_EQ(view.thresholdShown, ws.Threshold(3));
  ASSERT_TRUE(view.shareShown.has_value());
  EXPECT_DOUBLE_EQ(*view.shareShown, shareAbove(ws.Threshold(3)));

  // A cursor move: the plate, bit 3's line and the field follow.
  const int shows = view.plateShows;
  view.cursor = ws.Threshold(3) + 0.8;
  ws.ChartCursorChange();
  EXPECT_GT(view.plateShows, shows);
  EXPECT_EQ(view.plate.perCode, ws.engine().Counts().perCode);
  EXPECT_EQ(view.strips[2].threshold, view.cursor);
  EXPECT_EQ(view.thresholdShown, view.cursor);
  EXPECT_DOUBLE_EQ(*view.shareShown, shareAbove(view.cursor));

  // Giving bit 3's parameter to bit 5 unloads bit 3: its strip empties and
  // the plate is no longer classified.
  Assign(5, ws.bit2par(3));
  EXPECT_TRUE(view.strips[2].x.empty());
  EXPECT_EQ(view.strips[2].parameter, "");
  EXPECT_EQ(view.plate.total, 0);

  // A file that cannot be used leaves what is shown as it was.
  const std::string shownPath = view.shownPath;
  std::array<std::string, 7> parameters;
  for (std::size_t i = 0; i < 7; ++i) parameters[i] = view.strips[i].parameter;
  EXPECT_FALSE(Open(Write("junk.fcs", std::string(400, 'x'))));
  EXPECT_EQ(view.shownPath, shownPath);
  EXPECT_EQ(view.plate.total, 0);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(view.strips[i].parameter, parameters[i]);
  EXPECT_NE(view.strips[4].parameter, "");
}

// The field speaks the ruler's units: it shows the measured value at the
// cursor and takes one; the cursor goes where that value lies on the log
// scale. Values beyond the histogram's ends are refused naming the range.
TEST_F(WorkspaceTest, TypedThresholdsAreMeasuredValues) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 100))));
  SelectBit(2);
  // Before Load the field is empty and takes nothing.
  EXPECT_FALSE(view.shown.loaded);
  EXPECT_EQ(view.shown.measured, "");
  EXPECT_FALSE(ws.ThresholdTyped("100"));
  EXPECT_EQ(ws.Threshold(2), 0.0);
  EXPECT_TRUE(view.messages.empty());

  ASSERT_TRUE(ws.LoadClick());
  SelectBit(2);
  const std::optional<TScale> scale = ws.engine().LogScale(2);
  ASSERT_TRUE(scale.has_value());
  const TVector& xs = ws.Histo(2)->Xvalue;
  EXPECT_TRUE(view.shown.loaded);
  EXPECT_EQ(view.shown.measured, MeasuredText(MeasuredValue(ws.Threshold(2), *scale)));
  EXPECT_EQ(view.shown.decades.substr(view.shown.decades.size() - 8), " decades");
  EXPECT_NEAR(std::stod(view.shown.decades), ws.Threshold(2), 0.0005);

  // The populations lie around 15 and 1500; the range is the histogram's.
  const double lo = MeasuredValue(xs.front(), *scale), hi = MeasuredValue(xs.back(), *scale);
  ASSERT_LT(lo, 15);
  ASSERT_GT(hi, 1500);
  struct Case {
    std::string text;
    std::optional<double> x;  // nothing: refused, the threshold stays
    bool warned = false;
  };
  const std::string range = MeasuredText(lo) + " to " + MeasuredText(hi);
  auto OnChart = [&](double v) {
    const double x = LogScaleValue(v, *scale);
    return std::isfinite(x) ? std::clamp(x, xs.front(), xs.back()) : xs.front();
  };
  const Case cases[] = {
      {"100", LogScaleValue(100, *scale)},
      {" 150.5 ", LogScaleValue(150.5, *scale)},
      {"+1e2", LogScaleValue(100, *scale)},
      // The ends as the message writes them: taken, within the histogram.
      {MeasuredText(lo), OnChart(*ParseTypedNumber(MeasuredText(lo)))},
      {MeasuredText(hi), OnChart(*ParseTypedNumber(MeasuredText(hi)))},
      {"1e9", {}, true},  // far above: refused, named
      {MeasuredText(lo - 1), {}, true},
      {"", {}},
      {"abc", {}},
      {"1,5", {}},
      {"nan", {}},
      {"--1", {}},
      {"+-1", {}},
  };
  for (const auto& c : cases) {
    view.cursor = ws.Threshold(2);
    const double before = ws.Threshold(2);
    view.messages.clear();
    view.kinds.clear();
    EXPECT_EQ(ws.ThresholdTyped(c.text), c.x.has_value()) << c.text;
    const double expected = c.x.value_or(before);
    EXPECT_NEAR(ws.Threshold(2), expected, 1e-9) << c.text;
    EXPECT_GE(ws.Threshold(2), xs.front()) << "the cursor never leaves the chart: " << c.text;
    EXPECT_LE(ws.Threshold(2), xs.back()) << c.text;
    EXPECT_EQ(view.cursor, ws.Threshold(2)) << c.text;
    EXPECT_EQ(view.shown.measured, MeasuredText(MeasuredValue(ws.Threshold(2), *scale))) << c.text;
    if (c.warned) {
      ASSERT_EQ(view.messages.size(), 1u) << c.text;
      EXPECT_EQ(view.kinds, "w");
      EXPECT_EQ(view.messages[0], "Threshold " + MeasuredText(*ParseTypedNumber(c.text)) +
                                      " is outside the range of bit 2\nThe values of BC6-f run from " + range +
                                      ": type a measured value in that range, or drag the cursor.");
    } else {
      EXPECT_TRUE(view.messages.empty()) << c.text;
    }
  }
  // The value shown, typed again (Enter in the field), moves nothing: the
  // text is rounded, the threshold is not.
  view.cursor = xs[300];
  ws.ChartCursorChange();
  EXPECT_FALSE(ws.ThresholdTyped(view.shown.measured));
  EXPECT_EQ(ws.Threshold(2), xs[300]);
}

TEST(MeasuredText, FourFiguresThenWholeNumbers) {
  const std::pair<double, const char*> cases[] = {{129.43, "129.4"}, {0.5, "0.5"},     {-3.25, "-3.25"},
                                                  {999.96, "1000"},  {1234.5, "1234"}, {98765.4, "98765"},
                                                  {0, "0"},          {-0.0, "0"},      {1e-5, "1e-05"}};
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(MeasuredText(v), text) << v;
    EXPECT_NEAR(*ParseTypedNumber(MeasuredText(v)), v, std::abs(v) * 1e-3 + 1) << "reads back";
  }
  EXPECT_EQ(MeasuredText(std::numeric_limits<double>::infinity()), "");
}

// Guess re-guesses the selected bit only; Load asks before it replaces
// thresholds moved by hand, and keeps them on No.
TEST_F(WorkspaceTest, GuessOneBitAndLoadAsksBeforeReplacingHandSetThresholds) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 400))));
  SelectBit(3);
  EXPECT_FALSE(ws.GuessClick());
  EXPECT_EQ(view.messages.back(),
            "Bit 3 has no histogram yet\nPress Load first: it builds every bit's histogram and guesses its threshold.");
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_TRUE(view.questions.empty()) << "nothing moved by hand yet";

  // Move bits 3 and 5 by hand.
  std::array<double, 8> t{};
  for (const int bit : {3, 5}) {
    SelectBit(bit);
    view.cursor = ws.Histo(bit)->Xvalue[100];
    ws.ChartCursorChange();
  }
  for (int bit = 1; bit <= 7; ++bit) t[static_cast<std::size_t>(bit)] = ws.Threshold(bit);

  // Guess on bit 3 with the other guess: bit 3 only.
  view.guess = ThresholdGuess::Valley;
  SelectBit(3);
  ASSERT_TRUE(ws.GuessClick());
  EXPECT_EQ(ws.Threshold(3), GuessThreshold(*ws.Histo(3), ThresholdGuess::Valley));
  EXPECT_EQ(view.cursor, ws.Threshold(3));
  EXPECT_EQ(view.strips[2].threshold, ws.Threshold(3));
  for (int bit = 1; bit <= 7; ++bit)
    if (bit != 3) {
      EXPECT_EQ(ws.Threshold(bit), t[static_cast<std::size_t>(bit)]) << bit;
    }
  EXPECT_EQ(view.plate.perCode, CountCodes(ws.Codes()).perCode) << "the plate follows";

  // Load: bit 5 was moved by hand (bit 3 is a guess again). No keeps all.
  view.answerYes = false;
  EXPECT_FALSE(ws.LoadClick());
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0],
            "Load guesses every threshold afresh.\nThe thresholds you set by hand (bit 5) will be replaced. Load "
            "anyway?\n(Guess re-guesses the selected bit only.)");
  EXPECT_EQ(ws.Threshold(5), t[5]);
  // Yes: every bit guessed afresh.
  view.answerYes = true;
  EXPECT_TRUE(ws.LoadClick());
  for (int bit = 1; bit <= 7; ++bit) EXPECT_EQ(ws.Threshold(bit), ws.engine().GuessedThreshold(bit));
}

TEST_F(WorkspaceTest, ArrowKeysStepThroughTheHistogramPoints) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 300))));
  view.cursor = 0.75;
  ws.CursorStep(1);  // before Load: nothing to step through
  EXPECT_EQ(view.cursor, 0.75);
  ASSERT_TRUE(ws.LoadClick());
  SelectBit(4);
  const TVector& xs = ws.Histo(4)->Xvalue;
  const double guess = ws.Threshold(4);
  const auto above = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), guess) - xs.begin());
  ASSERT_GT(above, 1u);
  ASSERT_LT(above + 12, xs.size());
  struct Case {
    int steps;
    double expected;
  };
  // From the guess, which lies between points, then from point to point.
  const Case cases[] = {
      {1, xs[above]},
      {1, xs[above + 1]},
      {-1, xs[above]},
      {10, xs[above + 10]},
      {-10, xs[above]},
      {-1, xs[above - 1]},
      {5000, xs.back()},
      {1, xs.back()},
      {-5000, xs.front()},
  };
  for (const auto& c : cases) {
    ws.CursorStep(c.steps);
    EXPECT_EQ(view.cursor, c.expected) << c.steps;
    EXPECT_EQ(ws.Threshold(4), c.expected);
    EXPECT_EQ(view.plate.perCode, ws.engine().Counts().perCode);
  }
}

TEST_F(WorkspaceTest, CancelledExportEndsQuietlyWithoutFiles) {
  ASSERT_TRUE(Open(Write("plate.fcs", FcsBytes(kPlate, 500))));
  ASSERT_TRUE(ws.LoadClick());
  view.cancelAtStage = "Writing the wells";
  EXPECT_FALSE(ws.ExportBtnClick());
  EXPECT_EQ(view.longRuns.back(), "Export");
  // A stop asked for is no error, but the user hears that nothing changed.
  EXPECT_EQ(view.messages, std::vector<std::string>{"Export cancelled\nNothing was changed in " + ws.dir() +
                                                    ": no output was written, and the files of an earlier export "
                                                    "are as they were."});
  EXPECT_EQ(view.kinds, "i");
  EXPECT_FALSE(fs::exists(ws.dir()));
  view.cancelAtStage.reset();
  view.messages.clear();
  EXPECT_TRUE(ws.ExportBtnClick());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("Done\n", 0), 0u);
  // "Done" offers the folder and the report.
  ASSERT_TRUE(view.done.has_value());
  EXPECT_EQ(view.done->folder, ws.dir());
  EXPECT_EQ(view.done->report, ws.dir() + "/report.html");
  EXPECT_TRUE(fs::exists(ws.dir() + "/trash/trash.fcs"));
  EXPECT_EQ(view.longRuns, (std::vector<std::string>{"Load", "Export", "Export", "Export", "Export"}));
}

// The demo plate button: the plate written into the demo folder, opened
// as Open would, and a word on where it is and where Export writes.
TEST(WorkspaceDemo, DemoPlateOpensLikeAnyFile) {
  TempDir dir;
  FakeView view;
  WorkspaceOptions options;
  options.demoDir = dir / "demo";
  Workspace ws(view, options);
  ws.FormCreate();
  ASSERT_TRUE(ws.DemoPlateClick());
  const std::string path = dir / "demo/demo-plate.fcs";
  EXPECT_EQ(view.longRuns, std::vector<std::string>{"Demo plate"});
  EXPECT_EQ(view.shownPath, path);
  EXPECT_EQ(ws.dir(), dir / "demo/demo-plate");
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find(path), std::string::npos);
  EXPECT_NE(view.messages[0].find(ws.dir()), std::string::npos);
  for (int bit = 1; bit <= 7; ++bit) EXPECT_GE(ws.bit2par(bit), 0) << "proposed from the names";

  // A folder that cannot be made: said, and no file open.
  std::ofstream(dir / "file") << "x";
  WorkspaceOptions bad;
  bad.demoDir = dir / "file/demo";
  FakeView view2;
  Workspace ws2(view2, bad);
  ws2.FormCreate();
  EXPECT_FALSE(ws2.DemoPlateClick());
  ASSERT_EQ(view2.messages.size(), 1u);
  EXPECT_EQ(view2.messages[0].rfind("Cannot create folder", 0), 0u);
  EXPECT_FALSE(ws2.HasFile());
}

// The plate layout in the window: a sample sheet from the Layout...
// dialog, wells marked used and unused on the plate, and Clear layout. The
// plate, the fixed bit's line and the export follow.
TEST_F(WorkspaceTest, LayoutFromASheetAndFromThePlate) {
  EXPECT_FALSE(view.layoutShown.has_value());
  EXPECT_EQ(view.layoutText, "none, every well used");
  const std::string input = Write("half.fcs", test::PartialPlateBytes(6000, 0, 3, 2).bytes);
  ASSERT_TRUE(Open(input));
  view.guess = ThresholdGuess::Valley;
  ASSERT_TRUE(ws.LoadClick());
  EXPECT_EQ(view.strips[5].warnings, "Bit 6 (BC2): one population only; its threshold splits it at random");
  EXPECT_EQ(view.plate.unusedWells, 0);

  // A cancelled dialog changes nothing; a sheet that cannot be read is said
  // and changes nothing either.
  EXPECT_FALSE(ws.LayoutClick());
  EXPECT_FALSE(view.layoutShown.has_value());
  view.sheetAnswer = Write("bad.csv", "well,sample\nA01,x\nQ01,y\n");
  view.messages.clear();
  EXPECT_FALSE(ws.LayoutClick());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], *view.sheetAnswer + ", line 3: 'Q01' is no well of the plate (A01 to H12)");
  EXPECT_FALSE(ws.engine().Layout().has_value());

  std::string sheet = "well,sample\n";
  for (char r = 'A'; r <= 'D'; ++r)
    for (int c = 1; c <= 12; ++c) sheet += std::string(1, r) + std::to_string(c) + ",S" + r + std::to_string(c) + "\n";
  view.sheetAnswer = Write("layout.csv", sheet);
  ASSERT_TRUE(ws.LayoutClick());
  ASSERT_TRUE(view.layoutShown.has_value());
  EXPECT_EQ(view.layoutText, "48 wells used: A01-D12");
  EXPECT_EQ(view.strips[5].quality, "always off (layout)");
  EXPECT_EQ(view.strips[5].warnings, "");
  EXPECT_EQ(view.plate.InWells() + view.plate.unusedWells + view.plate.trash + view.plate.ambiguous, 6000);
  for (int r = 4; r < 8; ++r)
    for (int c = 0; c < 12; ++c) EXPECT_EQ(view.plate.wells[r][c], 0);

  // Row D marked unused well by well: its events are counted apart.
  const std::int64_t rowD = [&] {
    std::int64_t n = 0;
    for (int c = 0; c < 12; ++c) n += view.plate.wells[3][c];
    return n;
  }();
  const std::int64_t before = view.plate.unusedWells;
  for (int c = 0; c < 12; ++c) ASSERT_TRUE(ws.WellToggle(3, c));
  EXPECT_EQ(view.layoutText, "36 wells used: A01-C12");
  EXPECT_EQ(view.plate.unusedWells, before + rowD);
  EXPECT_TRUE(view.layoutShown->sample[3 * 12].empty()) << "an unused well has no sample";
  EXPECT_EQ(view.layoutShown->sample[0], "SA1");

  ASSERT_TRUE(ws.ExportBtnClick());
  {
    TFCStream s(ws.dir() + "/Well_A01.fcs", false, true);
    EXPECT_EQ(s.dataset[0]->Text->GetValue("$SMNO"), "SA1");
  }
  EXPECT_TRUE(fs::exists(ws.dir() + "/trash/unused-wells.fcs"));
  EXPECT_NE(view.messages.back().find(" to wells the layout leaves empty"), std::string::npos) << view.messages.back();

  // Settings... brings a recorded layout back, and the view shows it.
  ASSERT_TRUE(ws.ClearLayoutClick());
  ASSERT_TRUE(ws.ApplySettingsFile(ws.dir()));
  ASSERT_TRUE(view.layoutShown.has_value());
  EXPECT_EQ(view.layoutText, "36 wells used: A01-C12");
  EXPECT_EQ(view.strips[5].quality, "always off (layout)");

  // Without a layout, a toggle starts from the whole plate.
  ASSERT_TRUE(ws.ClearLayoutClick());
  EXPECT_FALSE(view.layoutShown.has_value());
  EXPECT_EQ(view.strips[5].quality.find("layout"), std::string::npos);
  ASSERT_TRUE(ws.WellToggle(7, 11));
  EXPECT_EQ(view.layoutText, "95 wells used: A01-G12,H01-H11");

  // The last used well stays.
  PlateLayout one = ParseWellList("B02");
  ws.ClearLayoutClick();
  for (int w = 0; w < 96; ++w)
    if (!one.used[static_cast<std::size_t>(w)]) {
      ASSERT_TRUE(ws.WellToggle(w / 12, w % 12));
    }
  EXPECT_EQ(view.layoutText, "1 well used: B02");
  view.messages.clear();
  EXPECT_FALSE(ws.WellToggle(1, 1));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("Well B02 is the last used well", 0), 0u);
  EXPECT_EQ(view.layoutText, "1 well used: B02");
}

}  // namespace
}  // namespace dbc
