// debarcode info: the JSON it prints for a file, for text that is not
// UTF-8, for a file that is no FCS file, for errors; and that it describes
// every corpus file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/commands.h"
#include "cli/info_json.h"
#include "support/corpus.h"
#include "support/fcs_builder.h"
#include "support/temp_dir.h"

namespace dbc {
namespace {

using nlohmann::json;
using test::F32;

// Exit status and captured streams of an in-process info call.
struct Result {
  int status;
  std::string out, err;
};

Result Info(const std::string& path) {
  std::ostringstream out, err;
  // Calls the info command directly, without starting the program, capturing both streams.
  const int status = cli::RunInfo(path, false, out, err);
  return {status, out.str(), err.str()};
}

TEST(InfoCommand, DescribesTheFile) {
  // Two float parameters and 7 events, byte order 4,3,2,1, with ranges 1024 and 0.
  test::FcsBuilder b = test::ListMode('F', {32, 32}, 7, "4,3,2,1", {"FSC-A", "CD3"}, {1024, 0});
  // The spillover indices 1 and 2 come out zero-based as 0 and 1. $COM mixes a lone Latin-1 byte
  // with a valid UTF-8 é.
  b.Key("$P2DISPLAY", "LOG").Key("$SPILLOVER", "2,1,2,1,0.25,0.5,1").Key("$COM", "caf\xE9 \xC3\xA9");
  // Event e holds e + 0.1 and -e, so the second column sums to -(0 + 1 + ... + 6) = -21.
  for (int e = 0; e < 7; ++e) b.data += F32(static_cast<float>(e) + 0.1f, true) + F32(static_cast<float>(-e), true);
  test::TempDir dir;
  const std::string path = dir.Write("sample.fcs", b.Build());
  const Result r = Info(path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Bytes that are no UTF-8 come out as the code point of their value.
  EXPECT_NE(r.out.find(R"(["$COM","caf\u00e9 \u00e9"])"), std::string::npos) << r.out;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["file"], path);
  EXPECT_EQ(j["badfile"], false);
  EXPECT_EQ(j["notices"], json::array());
  ASSERT_EQ(j["datasets"].size(), 1u);
  const json& ds = j["datasets"][0];
  EXPECT_EQ(ds["signature"], "FCS");
  EXPECT_EQ(ds["version"], 3);
  EXPECT_EQ(ds["offset"], 0);
  EXPECT_EQ(ds["datatype"], "F");
  EXPECT_EQ(ds["mode"], "L");
  EXPECT_EQ(ds["par"], 2);
  EXPECT_EQ(ds["tot"], 7);
  EXPECT_EQ(ds["tot_announced"], 7);
  EXPECT_EQ(ds["compressed"], false);
  // Keywords come out as name-value pairs, with $BYTEORD first.
  EXPECT_EQ(ds["keywords"][0], json::array({"$BYTEORD", "4,3,2,1"}));
  EXPECT_EQ(ds["parameters"][0], json({{"name", "FSC-A"}, {"bits", 32}, {"range", 1024}, {"logpar", false}}));
  // $P2DISPLAY LOG makes the second parameter logpar.
  EXPECT_EQ(ds["parameters"][1]["logpar"], true);
  EXPECT_EQ(ds["spillover"]["indices"], json::array({0, 1}));
  EXPECT_EQ(ds["spillover"]["matrix"], json::parse("[[1.0,0.25],[0.5,1.0]]"));
  // Sums in double precision over the float values; values round-trip.
  double sum = 0;
  // The sum is taken over the float values widened to double, so exact equality holds.
  for (int e = 0; e < 7; ++e) sum += static_cast<double>(static_cast<float>(e) + 0.1f);
  EXPECT_EQ(ds["column_sums"][0].get<double>(), sum);
  EXPECT_EQ(ds["column_sums"][1].get<double>(), -21.0);
  // Five first and five last events are shown out of seven.
  ASSERT_EQ(ds["first_events"].size(), 5u);
  ASSERT_EQ(ds["last_events"].size(), 5u);
  EXPECT_EQ(static_cast<float>(ds["first_events"][1][0].get<double>()), 1.1f);
  EXPECT_EQ(ds["last_events"][4], json::array({static_cast<double>(6.1f), -6.0}));
  // Members in the documented order.
  EXPECT_LT(r.out.find("\"file\""), r.out.find("\"badfile\""));
  EXPECT_LT(r.out.find("\"signature\""), r.out.find("\"keywords\""));
  EXPECT_LT(r.out.find("\"first_events\""), r.out.find("\"last_events\""));
}

TEST(InfoCommand, FewEventsAndNoSpillover) {
  test::FcsBuilder b = test::ListMode('I', {16}, 2);
  b.data = test::U16(3) + test::U16(4);
  test::TempDir dir;
  const json j = json::parse(Info(dir.Write("two.fcs", b.Build())).out);
  const json& ds = j["datasets"][0];
  EXPECT_EQ(ds["spillover"], nullptr);
  // With only two events, the first and last lists both hold all of them.
  EXPECT_EQ(ds["first_events"], json::parse("[[3.0],[4.0]]"));
  EXPECT_EQ(ds["last_events"], json::parse("[[3.0],[4.0]]"));
}

// A file that holds fewer events than its "$TOT" announces: the events
// read and the number announced, and the notice on standard error too.
TEST(InfoCommand, FileCutShort) {
  // $TOT announces 200000 events, but three whole events and two stray bytes follow; the partial
  // event is not read.
  test::FcsBuilder b = test::ListMode('F', {32}, 200000);
  for (int e = 0; e < 3; ++e) b.data += F32(static_cast<float>(e));
  b.data += "\x01\x02";  // a fourth event cut short
  test::TempDir dir;
  const std::string path = dir.Write("half.fcs", b.Build());
  const Result r = Info(path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string notice = "File " + path + " is cut short: $TOT announces 200000 events, the file holds 3 complete events, which are read";
  EXPECT_EQ(r.err, notice + "\n");
  const json j = json::parse(r.out);
  EXPECT_EQ(j["notices"], json::array({notice}));
  const json& ds = j["datasets"][0];
  EXPECT_EQ(ds["tot"], 3);
  EXPECT_EQ(ds["tot_announced"], 200000);
  EXPECT_EQ(ds["last_events"], json::parse("[[0.0],[1.0],[2.0]]"));
}

TEST(InfoCommand, NoFcsFileAndErrors) {
  test::TempDir dir;
  const std::string text = dir.Write("notes.txt", "hello");
  const Result bad = Info(text);
  EXPECT_EQ(bad.status, 1);
  const json j = json::parse(bad.out);
  EXPECT_EQ(j["badfile"], true);
  EXPECT_EQ(j["datasets"], json::array());
  EXPECT_EQ(j["notices"], json::array({"File " + text + " does not look like FCS file!"}));

  const Result missing = Info(dir.File("none.fcs"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Cannot open file \"" + dir.File("none.fcs") + "\". No such file or directory\n");

  test::FcsBuilder noMode = test::ListMode('F', {32}, 0);
  // $MODE is a mandatory keyword; without it, reading fails with status 1.
  noMode.Erase("$MODE");
  const Result broken = Info(dir.Write("broken.fcs", noMode.Build()));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "FCS Error: Cannot get mandatory pars\n");
}

TEST(InfoCommand, BytesToUtf8) {
  EXPECT_EQ(cli::BytesToUtf8("abc"), "abc");
  EXPECT_EQ(cli::BytesToUtf8("\xC3\xA9"), "\xC3\xA9");              // valid: kept
  EXPECT_EQ(cli::BytesToUtf8("\xE9"), "\xC3\xA9");                  // Latin-1 byte
  // An overlong form is not valid UTF-8, so each byte is taken as Latin-1: C0 becomes C3 80 and AF
  // becomes C2 AF.
  EXPECT_EQ(cli::BytesToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");      // overlong
  EXPECT_EQ(cli::BytesToUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // surrogate
  EXPECT_EQ(cli::BytesToUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // A truncated four-byte sequence is also mapped byte by byte.
  EXPECT_EQ(cli::BytesToUtf8("\xF0\x9F"), "\xC3\xB0\xC2\x9F");      // cut short
}

class InfoCorpus : public testing::TestWithParam<test::CorpusKind> {};

INSTANTIATE_TEST_SUITE_P(Real, InfoCorpus, testing::Values(test::CorpusKind::Carried, test::CorpusKind::Whole),
                         test::CorpusKindName);

TEST_P(InfoCorpus, DescribesEveryFile) {
  // The test is skipped when the corpus of this kind is not present.
  DBC_CORPUS_OR_SKIP(corpus, GetParam());
  int described = 0;
  for (const auto& path : test::CorpusFiles(corpus.path)) {
    const std::string fcs = path.string();
    const Result r = Info(fcs);
    SCOPED_TRACE(fcs);
    // Only files whose path contains "corrupted.fcs" are expected to fail and be marked badfile.
    const bool corrupted = fcs.find("corrupted.fcs") != std::string::npos;
    EXPECT_EQ(r.status, corrupted ? 1 : 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["badfile"], corrupted);
    if (!corrupted) {
      EXPECT_GE(j["datasets"].size(), 1u);
    }
    ++described;
  }
  // At least 58 files must be described for the whole corpus and at least 23 for the carried one.
  EXPECT_GE(described, GetParam() == test::CorpusKind::Whole ? 58 : 23);
}

}  // namespace
}  // namespace dbc
