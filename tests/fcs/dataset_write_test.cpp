// Writing loaded data sets back (SaveAs), appending data sets (Add), and a
// written file over 100 MB read back through the reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fcs/dataset.h"
#include "fcs/fcs_stream.h"
#include "fcs/fcs_write.h"
#include "support/fcs_builder.h"
#include "support/temp_dir.h"

namespace dbc {
namespace {

// Opens a file for reading and routes every notice the reader raises to ADD_FAILURE, so any notice
// fails the test that opened the file.
std::unique_ptr<TFCStream> Open(const std::string& path) {
  return std::make_unique<TFCStream>(path, false, true, [](const std::string& n) {
    ADD_FAILURE() << n;
  });
}

// Builds a list-mode float file whose values run event by event, with value base + e*10 + p. For
// example, base 0.5 at event 2, parameter 1 gives 21.5.
test::FcsBuilder FloatFile(int events, int par, float base) {
  test::FcsBuilder b;
  b.Key("$BYTEORD", "1,2,3,4").Key("$DATATYPE", "F").Key("$MODE", "L");
  b.Key("$PAR", std::to_string(par)).Key("$TOT", std::to_string(events));
  for (int p = 1; p <= par; ++p)
    b.Key("$P" + std::to_string(p) + "N", "P" + std::to_string(p)).Key("$P" + std::to_string(p) + "B", "32");
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < par; ++p) b.data += test::F32(base + static_cast<float>(e * 10 + p));
  return b;
}

TEST(SaveAs, RoundTripsEveryDataSet) {
  struct Case {
    const char* what;
    bool finalDelimiter;  // without it the re-serialised TEXT grows by one byte
    std::int64_t dataGap;
    std::string analysis;
  };
  const Case cases[] = {
      {"room to spare", true, 40, ""},
      {"TEXT grows into the DATA", false, 0, ""},
      {"with ANALYSIS", false, 0, "analysis bytes"},
  };
  // Each case gets its own TempDir, so the files of one case never mix with another's.
  for (const auto& c : cases) {
    test::TempDir dir;
    test::FcsBuilder b = FloatFile(6, 3, 0.5f);
    b.finalDelimiter = c.finalDelimiter;
    b.dataGap = c.dataGap;
    b.analysis = c.analysis;
    const std::string src = dir.Write("src.fcs", b.Build());
    const auto in = Open(src);
    // The copy is read back as a separate stream, so the checks below compare what SaveAs wrote
    // with what was loaded.
    in->SaveAs(dir.File("copy.fcs"));
    const auto out = Open(dir.File("copy.fcs"));
    ASSERT_EQ(out->Count(), 1) << c.what;
    const TDataSet& a = *in->dataset[0];
    const TDataSet& o = *out->dataset[0];
    EXPECT_EQ(o.GetEventCount(), 6) << c.what;
    EXPECT_EQ(o.data, a.data) << c.what;
    EXPECT_EQ(o.Text->keys, a.Text->keys) << c.what;
    EXPECT_EQ(o.Text->Values, a.Text->Values) << c.what;
    std::ifstream f(dir.File("copy.fcs"), std::ios::binary);
    const std::string copy{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The DATA start moves by 0 bytes when the source ends TEXT with a delimiter, and by 1 byte
    // when it does not, as the re-serialised TEXT is then one byte longer.
    const std::int64_t shift = c.finalDelimiter ? 0 : 1;
    EXPECT_EQ(o.Header->bounds[1].start, a.Header->bounds[1].start + shift) << c.what;
    // With ANALYSIS, its bytes must sit at the copy's header ANALYSIS start. Without it, both
    // ANALYSIS offsets must be 0.
    if (!c.analysis.empty()) {
      const auto start = static_cast<std::size_t>(o.Header->bounds[2].start);
      EXPECT_EQ(copy.substr(start, c.analysis.size()), c.analysis) << c.what;
    } else {
      EXPECT_EQ(o.Header->bounds[2].start, 0) << c.what;
      EXPECT_EQ(o.Header->bounds[2].stop, 0) << c.what;
    }
  }
}

TEST(Add, AppendsEventsOfTheSameShape) {
  test::TempDir dir;
  const auto a = Open(dir.Write("a.fcs", FloatFile(3, 2, 0).Build()));
  const auto b = Open(dir.Write("b.fcs", FloatFile(2, 2, 100).Build()));
  const auto c = Open(dir.Write("c.fcs", FloatFile(2, 3, 0).Build()));
  TDataSet& x = *a->dataset[0];
  // A copy of the matrix, used to show that a refused Add leaves the data unchanged.
  const TSingleMatrix before = x.data;
  // c has 3 parameters against x's 2, so Add returns false and leaves the events and $TOT alone.
  EXPECT_FALSE(x.Add(*c->dataset[0]));
  EXPECT_EQ(x.data, before);
  EXPECT_EQ(x.GetEventCount(), 3);
  EXPECT_EQ(x.Text->GetValue("$TOT"), "3");

  // b has the same 2 parameters, so its 2 events follow x's 3. Parameter 2 then reads 1, 11, 21
  // from x and 101, 111 from b (base 100).
  EXPECT_TRUE(x.Add(*b->dataset[0]));
  EXPECT_EQ(x.GetEventCount(), 5);
  EXPECT_EQ(x.Text->GetValue("$TOT"), "5");
  EXPECT_EQ(x.data[1], (TSingleVector{1, 11, 21, 101, 111}));
  // The test expects a self-add to append the five existing events exactly once, giving ten.
  EXPECT_TRUE(x.Add(x));
  EXPECT_EQ(x.data[0], (TSingleVector{0, 10, 20, 100, 110, 0, 10, 20, 100, 110}));
}

TEST(FCSWrite, FileOver100MBReadsBack) {
  // 26,000,000 floats: DATA ends beyond 99,999,999, so the header holds 0
  // and the reader takes "$BEGINDATA".
  test::TempDir dir;
  const std::string name = dir.File("big.fcs");
  // 13,000,000 events × 2 parameters × 4 bytes gives 104,000,000 bytes of DATA.
  const std::int64_t events = 13'000'000;
  {
    TFCSWrite w(name);
    w.Text().SetValue("$BYTEORD", "1,2,3,4");
    w.Text().SetValue("$DATATYPE", "F");
    w.Text().SetValue("$MODE", "L");
    w.Text().SetValue("$PAR", "2");
    w.Text().SetValue("$P1N", "A");
    w.Text().SetValue("$P1B", "32");
    w.Text().SetValue("$P2N", "B");
    w.Text().SetValue("$P2B", "32");
    w.BeginData();
    std::vector<float> chunk;
    // Events go out in chunks of 65,536: 198 full chunks, then one of 23,872.
    for (std::int64_t e = 0; e < events; e += 1 << 16) {
      chunk.clear();
      const std::int64_t n = std::min<std::int64_t>(1 << 16, events - e);
      for (std::int64_t i = 0; i < n; ++i) {
        // Parameter A holds the event index and B holds minus the index mod 1000. Both are
        // integers below 2^24, so floats hold them exactly and they can be compared directly.
        chunk.push_back(static_cast<float>(e + i));
        chunk.push_back(-static_cast<float>((e + i) % 1000));
      }
      // The arguments are the value pointer, the float count (two per event) and the event count.
      w.WriteEvents(chunk.data(), chunk.size(), n);
    }
    // 0 leaves $TOT at the number of events written.
    w.Finish(0);
    EXPECT_GT(w.DataStop(), 99'999'999);
  }
  const auto in = Open(name);
  const TDataSet& ds = *in->dataset[0];
  EXPECT_EQ(ds.Header->bounds[1].start, 0);
  EXPECT_EQ(ds.Header->bounds[1].stop, 0);
  ASSERT_EQ(ds.GetEventCount(), events);
  // Samples the first, second, middle and last events instead of all 13 million.
  for (std::int64_t e : {std::int64_t{0}, std::int64_t{1}, events / 2, events - 1}) {
    EXPECT_EQ(ds.data[0][static_cast<std::size_t>(e)], static_cast<float>(e));
    EXPECT_EQ(ds.data[1][static_cast<std::size_t>(e)], -static_cast<float>(e % 1000));
  }
}

}  // namespace
}  // namespace dbc
