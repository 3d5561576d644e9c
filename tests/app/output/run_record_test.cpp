// The run record on its own: JSON that reads back exactly (thresholds
// bit for bit, infinities and NaN included), the messages for records that
// are not, SHA-256 through libcrypto against published digests, and the
// output folder's housekeeping (which files are the tool's, what an export
// removes, the folder that cannot be made).
#include "app/output/run_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#include "app/output/sha256.h"
#include "app/temp_dir.h"
#include "support/expect_error.h"
#include "util/errors.h"

namespace dbc {
namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::TempDir;

// A record whose values strain the round trip: a non-ASCII path, a size beyond 32 bits, announced
// and read event counts that differ, and wells that are each distinct.
RunRecord SampleRecord() {
  RunRecord r;
  r.version = "1.2.3";
  r.date = "2024-05-01T12:00:00Z";
  // The path holds a two-byte UTF-8 character and 123456789012 does not fit in 32 bits.
  r.input = {"/data/plate \xC3\xA9.fcs", 123456789012, std::string(64, 'a'), 200000, 199999};
  // Thresholds a short decimal form can lose: 0.1 has no exact binary value, 2.0000000000000004 is
  // the double next to 2, denorm_min is the smallest subnormal, and the two infinities have no
  // JSON number.
  const double thresholds[7] = {0.1,
                                2.0000000000000004,
                                std::numeric_limits<double>::denorm_min(),
                                -1e-300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1.0 / 3.0};
  // Bit i + 1 gets parameter BC(7 - i)-x and threshold thresholds[i]; bit 1 carries -1 in the
  // integer field, bit 2 a NaN, and only bit 3 has twoPopulations false.
  for (std::size_t i = 0; i < 7; ++i)
    r.bits[i] = {"BC" + std::to_string(7 - i) + "-x",
                 static_cast<int>(i) * 2,
                 1.5 + static_cast<double>(i) / 7,
                 thresholds[i],
                 i == 0 ? -1 : static_cast<std::int64_t>(i) * 1000,
                 i == 1 ? std::numeric_limits<double>::quiet_NaN() : 1234.5 * static_cast<double>(i),
                 RecordedQuality{i != 2, 5.25 + static_cast<double>(i), 0.001 * static_cast<double>(i), 1.0 / 7}};
  r.compensate = true;
  r.estimatedPrecision = 0.9876543210123;
  r.warnings = {"Bit 6 (BC2): one population only; its threshold splits it at random", "second"};
  r.guess = "valley";
  r.margin = 0.05;
  r.includeBarcode = true;
  // Each well holds 100 times its row plus its column, so H12 is 711 and the 96 wells sum to 28
  // times 1200 plus 66 times 8, 34128.
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 12; ++col) r.wells[row][col] = row * 100 + col;
  r.trash = 77;
  r.ambiguous = 5;
  // The counts per code add up to trash, 70 + 7 = 77.
  r.trashByCode = {{0, 70}, {127, 7}};
  r.outputs = {{"trash/trash.fcs", 77, 4096, std::string(64, 'b')}, {"Well_A02.fcs", 1, 1024, std::string(64, 'c')}};
  return r;
}

// Compares every field; the doubles that may be NaN go by their bit patterns, since NaN never
// equals itself under ==.
void ExpectSameRecord(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.input.path, b.input.path);
  EXPECT_EQ(a.input.bytes, b.input.bytes);
  EXPECT_EQ(a.input.sha256, b.input.sha256);
  EXPECT_EQ(a.input.eventsAnnounced, b.input.eventsAnnounced);
  EXPECT_EQ(a.input.eventsRead, b.input.eventsRead);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(a.bits[i].parameter, b.bits[i].parameter);
    EXPECT_EQ(a.bits[i].index, b.bits[i].index);
    EXPECT_EQ(a.bits[i].above, b.bits[i].above);
    // Bit for bit: the same double, or both NaN.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.bits[i].guessed), std::bit_cast<std::uint64_t>(b.bits[i].guessed));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.bits[i].threshold), std::bit_cast<std::uint64_t>(b.bits[i].threshold))
        << "bit " << i + 1;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.bits[i].measuredThreshold),
              std::bit_cast<std::uint64_t>(b.bits[i].measuredThreshold));
    EXPECT_EQ(a.bits[i].quality.twoPopulations, b.bits[i].quality.twoPopulations);
    EXPECT_EQ(a.bits[i].quality.separation, b.bits[i].quality.separation);
    EXPECT_EQ(a.bits[i].quality.offAbove, b.bits[i].quality.offAbove);
    EXPECT_EQ(a.bits[i].quality.onBelow, b.bits[i].quality.onBelow);
  }
  EXPECT_EQ(a.compensate, b.compensate);
  EXPECT_EQ(a.estimatedPrecision, b.estimatedPrecision);
  EXPECT_EQ(a.warnings, b.warnings);
  EXPECT_EQ(a.guess, b.guess);
  EXPECT_EQ(a.margin, b.margin);
  EXPECT_EQ(a.includeBarcode, b.includeBarcode);
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 12; ++col) EXPECT_EQ(a.wells[row][col], b.wells[row][col]);
  EXPECT_EQ(a.trash, b.trash);
  EXPECT_EQ(a.ambiguous, b.ambiguous);
  ASSERT_EQ(a.trashByCode.size(), b.trashByCode.size());
  for (std::size_t i = 0; i < a.trashByCode.size(); ++i) {
    EXPECT_EQ(a.trashByCode[i].code, b.trashByCode[i].code);
    EXPECT_EQ(a.trashByCode[i].events, b.trashByCode[i].events);
  }
  ASSERT_EQ(a.outputs.size(), b.outputs.size());
  for (std::size_t i = 0; i < a.outputs.size(); ++i) {
    EXPECT_EQ(a.outputs[i].name, b.outputs[i].name);
    EXPECT_EQ(a.outputs[i].events, b.outputs[i].events);
    EXPECT_EQ(a.outputs[i].bytes, b.outputs[i].bytes);
    EXPECT_EQ(a.outputs[i].sha256, b.outputs[i].sha256);
  }
}

TEST(RunRecord, ReadsBackExactly) {
  const RunRecord r = SampleRecord();
  const std::string text = RunRecordJson(r);
  ExpectSameRecord(ParseRunRecord(text), r);
  // An infinite threshold is written as the string Infinity, as JSON has no number for it.
  EXPECT_NE(text.find("\"threshold\": \"Infinity\""), std::string::npos) << text;
  // 0.1 appears in the shortest form that reads back to the same double.
  EXPECT_NE(text.find("\"threshold\": 0.1,\n"), std::string::npos) << "shortest form that reads back";
  EXPECT_NE(text.find("\"total\": 34210"), std::string::npos) << "wells 34128 + trash 77 + ambiguous 5";

  RunRecord nan = r;
  // Only that a NaN threshold comes back as NaN is checked, not its bit pattern.
  nan.bits[2].threshold = std::numeric_limits<double>::quiet_NaN();
  const RunRecord back = ParseRunRecord(RunRecordJson(nan));
  EXPECT_TRUE(std::isnan(back.bits[2].threshold));

  // Written atomically into a folder and read from there.
  TempDir dir;
  // After the write the folder holds the record alone.
  WriteRunRecord(dir.str(), r);
  EXPECT_EQ(FilesBelow(dir.str()), std::set<std::string>{kRunRecordName}) << "no temporary file is left";
  ExpectSameRecord(ReadRunRecord(dir.str()), r);
}

TEST(RunRecord, RefusesWhatIsNoRecord) {
  const std::string good = RunRecordJson(SampleRecord());
  // Each case edits the first occurrence of from in the sample's JSON; the EXPECT_NE reports a
  // from the sample no longer contains, so no case passes on an unchanged record.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // [] is JSON but no object, bit 2 turned 3 repeats bit 3, the outputs edit leaves a brace
  // unclosed, and H13 leaves no H12.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Not a run record: the text is no JSON"},
      {"{\"format\": \"debarcode-run/1\"", "Not a run record: the text is no JSON"},
      {"[]", "Not a run record: an object was expected holding \"format\""},
      {replaced("debarcode-run/1", "other/9"), "Not a run record: the format is not debarcode-run/1"},
      {replaced("\"program\"", "\"programme\""), "Not a run record: no \"program\""},
      {replaced("\"bytes\": 123456789012", "\"bytes\": -1"), "Not a run record: \"bytes\" is negative"},
      {replaced("\"bytes\": 123456789012", "\"bytes\": 1.5"), "Not a run record: \"bytes\" is not an integer"},
      {replaced("\"threshold\": 0.1", "\"threshold\": \"low\""), "Not a run record: \"threshold\" is not a number"},
      {replaced("\"bit\": 2", "\"bit\": 3"), "Not a run record: the bits are not 1 to 7 in order"},
      {replaced("\"include_barcode\": true", "\"include_barcode\": 1"),
       "Not a run record: \"include_barcode\" is not true or false"},
      {replaced("\"outputs\": [", "\"outputs\": {\"x\": ["), "Not a run record: the text is no JSON"},
      {replaced("\"H12\": 711", "\"H13\": 711"), "Not a run record: no \"H12\""},
  };
  // Each refusal is an Exception whose message names the fault exactly.
  for (const auto& c : cases) EXPECT_THROW_MSG(ParseRunRecord(c.text), Exception, c.message);

  TempDir dir;
  // An empty folder has no record; the system's message for the missing file is passed on.
  EXPECT_THROW_MSG(ReadRunRecord(dir.str()), Exception,
                   "Cannot read file \"" + dir / kRunRecordName + "\". No such file or directory");
  // {} is valid JSON, so the message is the parser's, prefixed with the file's path.
  std::ofstream(dir / kRunRecordName) << "{}";
  EXPECT_THROW_MSG(ReadRunRecord(dir.str()), Exception,
                   dir / kRunRecordName + ": Not a run record: no \"format\"");
  // A file picked by mistake is refused before it is read whole or blocks.
  fs::create_directory(dir / "folder");
  // The kind of file is checked first: a folder, and a FIFO whose open for reading would block
  // until a writer comes, are both refused.
  EXPECT_THROW_MSG(ReadRunRecordFile(dir / "folder"), Exception,
                   "\"" + dir / "folder" + "\" is not a run record: it is not a regular file");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THROW_MSG(ReadRunRecordFile(dir / "fifo"), Exception,
                   "\"" + dir / "fifo" + "\" is not a run record: it is not a regular file");
  // 16 << 20 is 16777216 bytes, 16 MiB; one byte more is refused by size.
  std::ofstream(dir / "big", std::ios::binary) << std::string((std::size_t{16} << 20) + 1, ' ');
  EXPECT_THROW_MSG(ReadRunRecordFile(dir / "big"), Exception,
                   "\"" + dir / "big" + "\" is not a run record: it is larger than 16 MiB");
}

TEST(Sha256, PublishedDigests) {
  // The standard digests of the empty input and of abc.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million 'a', read from a file in more than one piece.
  TempDir dir;
  std::ofstream(dir / "a", std::ios::binary) << std::string(1000000, 'a');
  // DigestFile also reports how many bytes it hashed.
  const FileDigest d = DigestFile(dir / "a");
  EXPECT_EQ(d.bytes, 1000000u);
  EXPECT_EQ(d.sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::ofstream(dir / "b", std::ios::binary) << std::string((1 << 20) + 3, 'b');
  // Updates of 524288 and 524291 bytes hash the same 1048579 bytes as the file, so the incremental
  // digest must equal DigestFile's.
  TSha256 pieces;
  pieces.Update(std::string(1 << 19, 'b'));
  pieces.Update(std::string((1 << 19) + 3, 'b'));
  EXPECT_EQ(DigestFile(dir / "b").sha256, pieces.HexDigest());
  // A missing file throws with the system's message.
  EXPECT_THROW_MSG(DigestFile(dir / "none"), Exception,
                   "Cannot read file \"" + dir / "none" + "\". No such file or directory");
}

// The digest of a file taken from the reads of a reader, whatever their
// order: reads in order, gaps between segments, reads behind and beyond
// the furthest byte, repeated and overlapping reads, reads past the end,
// none at all. It is the file's digest, each byte hashed once.
TEST(Sha256, DigestTakenFromTheReadsOfAReader) {
  TempDir dir;
  constexpr std::int64_t kMiB = 1 << 20;
  // 7 MiB + 12345 bytes filled by (i * 7919) % 253; as 253 divides no power of two, a block hashed
  // at a power-of-two shift or twice changes the digest.
  std::string bytes(7 * kMiB + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 253);
  std::ofstream(dir / "plate.fcs", std::ios::binary) << bytes;
  // The reference: the whole file hashed in one pass.
  const FileDigest whole = DigestFile(dir / "plate.fcs");
  const auto size = static_cast<std::int64_t>(bytes.size());
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::size_t>> reads;  // (offset, bytes)
  };
  const Case cases[] = {
      {"in_order", {{0, 16384}, {16384, kMiB}, {16384 + kMiB, 2 * kMiB}, {16384 + 3 * kMiB, 5 * kMiB}}},
      {"header_text_then_data", {{0, 58}, {256, 700}, {4096, 1 << 20}, {4096 + (1 << 20), 1 << 20}}},
      {"a_later_block_first", {{0, 16384}, {16384 + (1 << 20), 1 << 20}, {16384, 1 << 20}}},
      {"behind_and_repeated", {{0, 5000}, {100, 200}, {0, 5000}, {4000, 3000}, {2000, 10}}},
      {"past_the_end", {{size - 10, 100}, {size, 50}, {size + 1000, 10}, {-5, 10}}},
      {"nothing_read", {}},
      {"one_byte_at_a_time", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}}},
      // Blocks read past a large gap that no read fills: kept until they
      // grow too large, then the gap is read through the file.
      {"a_large_gap_never_read",
       {{0, 100}, {kMiB, kMiB}, {2 * kMiB, kMiB}, {3 * kMiB, kMiB}, {4 * kMiB, kMiB}, {5 * kMiB, kMiB}, {99, 2}}},
      {"blocks_past_a_gap_at_the_end", {{0, 100}, {kMiB, kMiB}, {3 * kMiB, 5000}}},
  };
  for (const Case& c : cases) {
    // A fresh TDigestingFile for each case; Size is known at open, before any read.
    TDigestingFile file(dir / "plate.fcs");
    EXPECT_EQ(file.Size(), bytes.size()) << c.name;
    {
      // The reader lives only in this block, so it is gone before Finish.
      const std::unique_ptr<TByteSource> reader = file.Reader();
      std::string buf;
      for (const auto& [offset, n] : c.reads) {
        buf.assign(n, '\0');
        const std::size_t got = reader->ReadAt(offset, buf.data(), n);
        // Negative offsets and those at or past the end read nothing; otherwise a read stops at
        // the end, so size - 10 with 100 asked gives 10.
        const std::size_t expect =
            offset < 0 || offset >= size ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(size - offset));
        ASSERT_EQ(got, expect) << c.name << " at " << offset;
        if (got > 0) {
          EXPECT_TRUE(buf.compare(0, got, bytes, static_cast<std::size_t>(offset), got) == 0)
              << c.name << " at " << offset;
        }
      }
    }
    // Finish hashes whatever the reads left out, so even nothing_read yields the whole file's
    // digest and byte count.
    const FileDigest d = file.Finish();
    EXPECT_EQ(d.bytes, whole.bytes) << c.name;
    EXPECT_EQ(d.sha256, whole.sha256) << c.name;
  }

  // Two threads reading alternate blocks, as the reader's decoding threads do.
  {
    TDigestingFile file(dir / "plate.fcs");
    const std::unique_ptr<TByteSource> reader = file.Reader();
    constexpr std::int64_t kBlock = 65536;
    // Each thread reads every second 64 KiB block, the main one from block 0 and other from block
    // 1, so blocks reach the digest out of order and from two threads.
    auto readEvery = [&](std::int64_t first) {
      std::string buf(kBlock, '\0');
      // The last block may be short; the count returned is not needed here.
      for (std::int64_t at = first * kBlock; at < size; at += 2 * kBlock) reader->ReadAt(at, buf.data(), kBlock);
    };
    std::thread other(readEvery, 1);
    readEvery(0);
    other.join();
    const FileDigest d = file.Finish();
    EXPECT_EQ(d.sha256, whole.sha256);
  }

  // A file cut short after it was opened: the digest says how many bytes
  // it still had.
  {
    TDigestingFile file(dir / "plate.fcs");
    std::string buf(100, '\0');
    file.Reader()->ReadAt(0, buf.data(), buf.size());
    // Cut after opening: Size keeps the length seen at open, while the digest covers the 5000
    // bytes left.
    fs::resize_file(dir / "plate.fcs", 5000);
    const FileDigest d = file.Finish();
    EXPECT_EQ(file.Size(), bytes.size());
    EXPECT_EQ(d.bytes, 5000u);
    EXPECT_EQ(d.sha256, Sha256Hex(std::string_view(bytes).substr(0, 5000)));
  }
  // Opening a missing file throws at construction.
  EXPECT_THROW_MSG(TDigestingFile(dir / "none"), Exception,
                   "Cannot open file \"" + dir / "none" + "\". No such file or directory");
}

}  // namespace
}  // namespace dbc
