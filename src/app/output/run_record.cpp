/*
 * Turns a RunRecord into JSON text and reads it back with strict checks. The writer uses
 * ordered_json, so members keep the order they are set in. The helpers Member, Text, Integer,
 * Count, Real, Flag and Array each throw "Not a run record: ..." on a missing member or a wrong
 * type. ParseRunRecord accepts members that older records lack and keeps the RunRecord defaults
 * for them. ReadRunRecordFile adds a file check and a size limit, and it prefixes parse errors
 * with the file name.
 */
#include "app/output/run_record.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/engine/plate.h"
#include "app/output/sha256.h"
#include "app/report/report.h"
#include "fcs/output_file.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/text.h"

namespace dbc {

namespace {

using json = nlohmann::ordered_json;

// JSON has no infinities or NaN: those are written as strings.
json Number(double v) {
  if (std::isfinite(v)) return v;
  if (std::isnan(v)) return "NaN";
  // Real maps these three strings back, so non-finite values survive a round trip.
  return v > 0 ? "Infinity" : "-Infinity";
}

// Being noreturn lets Real and others end after calling this with no return value.
[[noreturn]] void NotARecord(const std::string& why) { throw Exception("Not a run record: " + why); }

// Returns a reference into obj. This fails when obj is not an object, for example "input" given as
// a list, or when the key is missing.
const json& Member(const json& obj, const char* key) {
  if (!obj.is_object()) NotARecord(std::string("an object was expected holding \"") + key + "\"");
  const auto it = obj.find(key);
  if (it == obj.end()) NotARecord(std::string("no \"") + key + "\"");
  return *it;
}

std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    // The high nibble comes first, then the low one: byte 0xA5 gives "a5".
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::optional<std::string> BytesOfHex(const std::string& hex) {
  auto value = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  // An odd length cannot hold whole bytes; either letter case is read, so "4A" and "4a" both give
  // 74.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

std::string Text(const json& obj, const char* key) {
  const json& v = Member(obj, key);
  if (!v.is_string()) NotARecord(std::string("\"") + key + "\" is not a string");
  return v.get<std::string>();
}

std::int64_t Integer(const json& obj, const char* key) {
  const json& v = Member(obj, key);
  // A JSON float such as 3.0 is refused; only integer values pass.
  if (!v.is_number_integer()) NotARecord(std::string("\"") + key + "\" is not an integer");
  return v.get<std::int64_t>();
}

std::uint64_t Count(const json& obj, const char* key) {
  const std::int64_t v = Integer(obj, key);
  // Negative values are refused before the cast to unsigned.
  if (v < 0) NotARecord(std::string("\"") + key + "\" is negative");
  return static_cast<std::uint64_t>(v);
}

double Real(const json& obj, const char* key) {
  const json& v = Member(obj, key);
  // Integer JSON values are also accepted here and converted to double.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  // Any other string, and any other type, ends here.
  NotARecord(std::string("\"") + key + "\" is not a number");
}

bool Flag(const json& obj, const char* key) {
  const json& v = Member(obj, key);
  if (!v.is_boolean()) NotARecord(std::string("\"") + key + "\" is not true or false");
  return v.get<bool>();
}

const json& Array(const json& obj, const char* key) {
  const json& v = Member(obj, key);
  if (!v.is_array()) NotARecord(std::string("\"") + key + "\" is not a list");
  return v;
}

}  // namespace

const char* ProgramVersion() noexcept { return DEBARCODE_VERSION; }

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  // The format gives 20 characters for a four-digit year, which fits in buf with its terminator.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

std::string RunRecordJson(const RunRecord& r) {
  json j;
  j["format"] = kRunRecordFormat;
  j["program"] = r.program;
  j["version"] = r.version;
  j["date"] = r.date;
  j["input"] = {{"path", BytesToUtf8(r.input.path)},
                {"bytes", r.input.bytes},
                {"sha256", r.input.sha256},
                {"events_announced", r.input.eventsAnnounced},
                {"events_read", r.input.eventsRead}};
  // A path whose bytes are no UTF-8 is shown transcoded in "path"; its
  // exact bytes, which find the file again, go beside it in hex.
  if (BytesToUtf8(r.input.path) != r.input.path) j["input"]["path_bytes"] = HexOf(r.input.path);
  json bits = json::array();
  for (std::size_t i = 0; i < r.bits.size(); ++i) {
    const RecordedBit& b = r.bits[i];
    // Bits are numbered from 1, and ParseRunRecord requires them 1 to n in this order.
    json bit = {{"bit", i + 1},
                {"parameter", BytesToUtf8(b.parameter)},
                {"index", b.index},
                {"guessed", Number(b.guessed)},
                {"threshold", Number(b.threshold)},
                {"measured_threshold", Number(b.measuredThreshold)},
                {"quality",
                 {{"two_populations", b.quality.twoPopulations},
                  {"separation", Number(b.quality.separation)},
                  {"off_read_on", Number(b.quality.offAbove)},
                  {"on_read_off", Number(b.quality.onBelow)}}}};
    // A negative count means none was taken, so the member is left out.
    if (b.above >= 0) bit["events_above"] = b.above;
    // An unfixed bit writes no "fixed" member, and the parser then keeps its default.
    if (b.fixed != FixedBit::None) bit["fixed"] = FixedBitName(b.fixed);
    bits.push_back(std::move(bit));
  }
  j["bits"] = std::move(bits);
  j["guess"] = r.guess;
  j["margin"] = Number(r.margin);
  j["include_barcode"] = r.includeBarcode;
  j["compensate"] = r.compensate;
  j["estimated_precision"] = Number(r.estimatedPrecision);
  json warnings = json::array();
  for (const std::string& w : r.warnings) warnings.push_back(BytesToUtf8(w));
  j["warnings"] = std::move(warnings);
  // The layout: the used wells in plate order, and the sample names given.
  if (r.layout) {
    json used = json::array(), samples = json::object();
    // w is row-major; dividing and taking the remainder by kPlateColumns gives the row and column
    // for the name.
    for (int w = 0; w < kPlateWells; ++w) {
      const auto i = static_cast<std::size_t>(w);
      if (!r.layout->used[i]) continue;
      const std::string name = WellName(w / kPlateColumns, w % kPlateColumns);
      used.push_back(name);
      // Only used wells with a non-empty sample name appear in "samples".
      if (!r.layout->sample[i].empty()) samples[name] = BytesToUtf8(r.layout->sample[i]);
    }
    j["layout"] = {{"wells", std::move(used)}, {"samples", std::move(samples)}};
  }
  json wells = json::object();
  std::int64_t inWells = 0;
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) {
      wells[WellName(row, col)] = r.wells[row][col];
      inWells += r.wells[row][col];
    }
  json byCode = json::array();
  for (const RecordedTrashCode& t : r.trashByCode) byCode.push_back({{"code", t.code}, {"events", t.events}});
  // The total adds unusedWells even when no layout is set, though "unused_wells" itself is written
  // only with a layout.
  j["counts"] = {{"wells", std::move(wells)},
                 {"in_wells", inWells},
                 {"trash", r.trash},
                 {"ambiguous", r.ambiguous},
                 {"trash_by_code", std::move(byCode)},
                 {"total", inWells + r.trash + r.ambiguous + r.unusedWells}};
  if (r.layout) j["counts"]["unused_wells"] = r.unusedWells;
  json outputs = json::array();
  for (const RecordedOutput& o : r.outputs)
    outputs.push_back({{"name", BytesToUtf8(o.name)}, {"events", o.events}, {"bytes", o.bytes}, {"sha256", o.sha256}});
  j["outputs"] = std::move(outputs);
  // dump(2) indents by two spaces; the final newline ends the file's last line.
  return j.dump(2) + "\n";
}

RunRecord ParseRunRecord(const std::string& text) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) NotARecord("the text is no JSON");
  if (Text(j, "format") != kRunRecordFormat) NotARecord("the format is not " + std::string(kRunRecordFormat));
  RunRecord r;
  r.program = Text(j, "program");
  r.version = Text(j, "version");
  r.date = Text(j, "date");
  const json& in = Member(j, "input");
  r.input.path = Text(in, "path");
  if (in.contains("path_bytes")) {
    const std::optional<std::string> bytes = BytesOfHex(Text(in, "path_bytes"));
    if (!bytes) NotARecord("\"path_bytes\" is not hexadecimal");
    r.input.path = *bytes;
  }
  r.input.bytes = Count(in, "bytes");
  r.input.sha256 = Text(in, "sha256");
  r.input.eventsAnnounced = Integer(in, "events_announced");
  r.input.eventsRead = Integer(in, "events_read");
  const json& bits = Array(j, "bits");
  // r.bits has a fixed size, so a list of any other length is refused.
  if (bits.size() != r.bits.size()) NotARecord("\"bits\" does not hold 7 bits");
  for (std::size_t i = 0; i < r.bits.size(); ++i) {
    const json& b = bits[i];
    if (Integer(b, "bit") != static_cast<std::int64_t>(i + 1)) NotARecord("the bits are not 1 to 7 in order");
    r.bits[i].parameter = Text(b, "parameter");
    r.bits[i].index = static_cast<int>(Integer(b, "index"));
    r.bits[i].guessed = Real(b, "guessed");
    r.bits[i].threshold = Real(b, "threshold");
    // Records of earlier versions have no measured threshold or quality.
    if (b.contains("measured_threshold")) r.bits[i].measuredThreshold = Real(b, "measured_threshold");
    if (b.contains("quality")) {
      const json& q = Member(b, "quality");
      r.bits[i].quality.twoPopulations = Flag(q, "two_populations");
      r.bits[i].quality.separation = Real(q, "separation");
      r.bits[i].quality.offAbove = Real(q, "off_read_on");
      r.bits[i].quality.onBelow = Real(q, "on_read_off");
    }
    // Records of the first version do not count the events above.
    if (b.contains("events_above")) r.bits[i].above = static_cast<std::int64_t>(Count(b, "events_above"));
    if (b.contains("fixed")) {
      const std::string fixed = Text(b, "fixed");
      if (fixed != "off" && fixed != "on") NotARecord("\"fixed\" is not \"off\" or \"on\"");
      // Only "off" and "on" are read, so FixedBit::None comes only from an absent member.
      r.bits[i].fixed = fixed == "on" ? FixedBit::On : FixedBit::Off;
    }
  }
  r.guess = Text(j, "guess");
  r.margin = Real(j, "margin");
  r.includeBarcode = Flag(j, "include_barcode");
  if (j.contains("compensate")) r.compensate = Flag(j, "compensate");
  if (j.contains("estimated_precision")) r.estimatedPrecision = Real(j, "estimated_precision");
  if (j.contains("warnings"))
    for (const json& w : Array(j, "warnings")) {
      if (!w.is_string()) NotARecord("\"warnings\" holds a value that is no text");
      r.warnings.push_back(w.get<std::string>());
    }
  if (j.contains("layout")) {
    const json& layout = Member(j, "layout");
    PlateLayout l;
    for (const json& w : Array(layout, "wells")) {
      // A non-string, or a string WellIndexOf does not know, gives -1 and is refused; a well
      // listed twice is simply set twice.
      const int index = w.is_string() ? WellIndexOf(w.get<std::string>()) : -1;
      if (index < 0) NotARecord("\"layout\" lists a value that is no well");
      l.used[static_cast<std::size_t>(index)] = true;
    }
    // A layout must name at least one well.
    if (UsedWellCount(l) == 0) NotARecord("\"layout\" lists no well");
    const json& samples = Member(layout, "samples");
    if (!samples.is_object()) NotARecord("\"samples\" is not an object");
    for (const auto& [well, name] : samples.items()) {
      const int index = WellIndexOf(well);
      // Samples may name only wells listed as used, which is the same rule the writer keeps.
      if (index < 0 || !l.used[static_cast<std::size_t>(index)])
        NotARecord("\"samples\" names " + well + ", which is no used well");
      if (!name.is_string()) NotARecord("the sample of " + well + " is not a string");
      l.sample[static_cast<std::size_t>(index)] = name.get<std::string>();
    }
    r.layout = l;
  }
  const json& counts = Member(j, "counts");
  const json& wells = Member(counts, "wells");
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col)
      r.wells[row][col] = static_cast<std::int64_t>(Count(wells, WellName(row, col).c_str()));
  r.trash = static_cast<std::int64_t>(Count(counts, "trash"));
  r.ambiguous = static_cast<std::int64_t>(Count(counts, "ambiguous"));
  if (counts.contains("unused_wells")) r.unusedWells = static_cast<std::int64_t>(Count(counts, "unused_wells"));
  for (const json& t : Array(counts, "trash_by_code"))
    r.trashByCode.push_back({static_cast<int>(Integer(t, "code")), static_cast<std::int64_t>(Count(t, "events"))});
  for (const json& o : Array(j, "outputs"))
    r.outputs.push_back({Text(o, "name"), static_cast<std::int64_t>(Count(o, "events")), Count(o, "bytes"),
                         Text(o, "sha256")});
  return r;
}

RunRecord ReadRunRecord(const std::string& dir) { return ReadRunRecordFile(dir + "/" + kRunRecordName); }

RunRecord ReadRunRecordFile(const std::string& name) {
  // A record of a full plate is some tens of kilobytes; a file picked by
  // mistake (a pooled FCS file, a FIFO, a device) is refused before it is
  // read whole or blocks the reader.
  constexpr std::size_t kMaxRecordBytes = std::size_t{16} << 20;
  struct stat st {};
  // A failed stat falls through, so ReadSmallFile reports the error. A FIFO or device is refused
  // before it is opened and cannot block the read.
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw Exception("\"" + name + "\" is not a run record: it is not a regular file");
  const SmallFile f = ReadSmallFile(name, kMaxRecordBytes);
  // kMaxRecordBytes is 16 << 20 = 16,777,216 bytes, the 16 MiB the message names.
  if (f.tooLarge) throw Exception("\"" + name + "\" is not a run record: it is larger than 16 MiB");
  if (f.error != 0) throw Exception("Cannot read file \"" + name + "\". " + std::strerror(f.error));
  try {
    return ParseRunRecord(f.bytes);
  } catch (const Exception& e) {
    // The file name is put in front of the message of any Exception from parsing.
    throw Exception(name + ": " + e.what());
  }
}

void WriteRunRecord(const std::string& dir, const RunRecord& record) {
  TOutputFile out(dir + "/" + kRunRecordName, 1 << 16);
  out.Write(RunRecordJson(record));
  out.Close();
}

std::string DoneMessage(const std::string& dir, const RunRecord& record) {
  std::int64_t inWells = 0;
  int wells = 0;
  for (const auto& row : record.wells)
    for (std::int64_t n : row) {
      inWells += n;
      // A bool adds 0 or 1, so wells counts wells with events: counts of 5, 0 and 3 give 8 events
      // in "2 wells, ".
      wells += n > 0;
    }
  return "Done\nThe files are in " + dir + "\n" + GroupedCount(inWells) + " events went to " + std::to_string(wells) +
         (wells == 1 ? " well, " : " wells, ") + GroupedCount(record.trash) + " to the trash" +
         (record.ambiguous > 0 ? ", " + GroupedCount(record.ambiguous) + " set aside as ambiguous" : "") +
         (record.layout ? ", " + GroupedCount(record.unusedWells) + " to wells the layout leaves empty" : "");
}

}  // namespace dbc
