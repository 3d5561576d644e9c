/*
 * Builds a PlateLayout from a well list or from a CSV sample sheet, and derives facts from it.
 * ReadSampleSheet loads the file for ParseSampleSheet, which splits it with CsvRecords, finds the
 * well and sample columns in the header and fills one well per record; ParseWellList marks
 * rectangles instead. Both end in RequireSomeWell, so a returned layout has a used well. The
 * remaining functions read the used flags, mapping each index (row * 12 + column) to its code
 * through WellCode.
 */
#include "app/engine/plate_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/engine/plate.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/text.h"

namespace dbc {

namespace {

// File size cap for ReadSampleSheet: 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMaxSheetBytes = 1 << 20;
constexpr std::size_t kMaxSampleName = 1000;

// Last check shared by both parsers; `what` begins the message, the well list's label or the
// sheet's name.
void RequireSomeWell(const PlateLayout& layout, const std::string& what) {
  if (UsedWellCount(layout) == 0) throw Exception(what + " names no well; a layout needs at least one used well");
}

// One CSV record: its fields and the line it starts on.
struct Record {
  std::vector<std::string> fields;
  int line = 0;
};

// RFC 4180 with the usual leniencies: CR LF or LF, a quote only opens a
// quoted field at its start, blank lines dropped.
std::vector<Record> CsvRecords(const std::string& text, const std::string& name) {
  std::vector<Record> records;
  Record rec;
  std::string field;
  // quoted: inside an open quote. wasQuoted: the current field began with a quote, so it is kept
  // untrimmed and only blanks may follow its closing quote.
  bool quoted = false, wasQuoted = false;
  int line = 1;
  rec.line = 1;
  auto endField = [&] {
    rec.fields.push_back(wasQuoted ? field : Trim(field));
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    // A line of only blanks trims to one empty field and is dropped; a line holding just "" is
    // dropped too.
    const bool blank = rec.fields.size() == 1 && rec.fields[0].empty();
    if (!blank) records.push_back(std::move(rec));
    rec = Record{};
    // line was already advanced past the line break, so the next record is stamped with the line
    // it starts on.
    rec.line = line;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only when nothing but blanks came before it in the field; ab"c
    // stays a literal ab"c.
    if (c == '"' && Trim(field).empty() && !wasQuoted) {
      field.clear();
      quoted = wasQuoted = true;
    } else if (c == ',') {
      endField();
    } else if (c == '\n' || c == '\r') {
      // CR LF ends one line, not two; a lone CR or LF also ends one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      endRecord();
    } else if (wasQuoted) {
      // Only blanks may sit between a closing quote and the next comma or line end, and they are
      // dropped.
      if (c != ' ' && c != '\t')
        throw Exception(name + ", line " + std::to_string(line) +
                        ": text after a quoted field; put the whole field in quotes");
    } else {
      field += c;
    }
  }
  if (quoted) throw Exception(name + ", line " + std::to_string(rec.line) + ": a quote is not closed");
  // Flushes the last record; text ending in a line break leaves a blank record here, which
  // endRecord drops.
  endRecord();
  return records;
}

}  // namespace

int WellIndexOf(const std::string& name) {
  if (name.size() < 2 || name.size() > 3) return -1;
  const char letter = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
  if (letter < 'A' || letter > 'H') return -1;
  int col = 0;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    col = col * 10 + (name[i] - '0');
  }
  if (col < 1 || col > kPlateColumns) return -1;
  // E.g. "b7": row B is 1, column 7, giving 1 * 12 + 6 = 18; "A0" and "A13" fail the range check
  // above.
  return (letter - 'A') * kPlateColumns + col - 1;
}

PlateLayout ParseWellList(const std::string& list) {
  PlateLayout layout;
  const std::string hint =
      "; give wells A01 to H12 and rectangles between two corner wells, comma-separated (A01-D12,H12)";
  auto bad = [&hint](const std::string& item, const std::string& why) {
    return Exception("The well list holds '" + item + "', " + why + hint);
  };
  if (Trim(list).empty()) throw Exception("The well list is empty" + hint);
  for (const std::string& raw : SplitByString(list, ",")) {
    const std::string item = Trim(raw);
    if (item.empty()) throw bad(raw, "an empty item");
    const auto dash = item.find('-');
    const std::string first = Trim(item.substr(0, dash));
    // Without a dash the item is one well; "A01-" leaves last empty, which WellIndexOf rejects.
    const std::string last = dash == std::string::npos ? first : Trim(item.substr(dash + 1));
    const int a = WellIndexOf(first), b = WellIndexOf(last);
    if (a < 0) throw bad(item, "and '" + first + "' is no well");
    if (b < 0) throw bad(item, "and '" + last + "' is no well");
    // Rows and columns are ordered apart, so any two opposite corners work: A12-D01 and D12-A01
    // both mark rows A..D, columns 1..12; repeated wells are simply marked again.
    const int r0 = std::min(a, b) / kPlateColumns, r1 = std::max(a, b) / kPlateColumns;
    const int c0 = std::min(a % kPlateColumns, b % kPlateColumns), c1 = std::max(a % kPlateColumns, b % kPlateColumns);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) layout.used[static_cast<std::size_t>(r * kPlateColumns + c)] = true;
  }
  RequireSomeWell(layout, "The well list");
  return layout;
}

PlateLayout ParseSampleSheet(const std::string& text, const std::string& name) {
  std::string body = text;
  // Drops a UTF-8 byte order mark so the first header name still matches.
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  const std::vector<Record> records = CsvRecords(body, name);
  if (records.empty()) throw Exception(name + " is empty; a sample sheet starts with the header line well,sample");
  const Record& header = records.front();
  int wellCol = -1, sampleCol = -1;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    // Names match after trimming and lowering ASCII; the first column with each name wins.
    const std::string h = LowerAscii(Trim(header.fields[i]));
    if (h == "well" && wellCol < 0) wellCol = static_cast<int>(i);
    if (h == "sample" && sampleCol < 0) sampleCol = static_cast<int>(i);
  }
  if (wellCol < 0)
    throw Exception(name + ", line " + std::to_string(header.line) +
                    ": the header has no column \"well\"; a sample sheet starts with the header line well,sample "
                    "(comma-separated)");
  PlateLayout layout;
  std::array<int, kPlateWells> lineOf{};
  for (std::size_t r = 1; r < records.size(); ++r) {
    const Record& rec = records[r];
    const std::string at = name + ", line " + std::to_string(rec.line) + ": ";
    // Fewer fields than the header are allowed: the field lambda turns a missing column, and a
    // missing sample column (-1), into an empty string.
    if (rec.fields.size() > header.fields.size())
      throw Exception(at + std::to_string(rec.fields.size()) + " fields, the header has " +
                      std::to_string(header.fields.size()) + "; put a name holding a comma in quotes");
    const auto field = [&rec](int col) {
      return col >= 0 && static_cast<std::size_t>(col) < rec.fields.size() ? rec.fields[static_cast<std::size_t>(col)]
                                                                           : std::string();
    };
    const std::string well = Trim(field(wellCol));
    const int index = WellIndexOf(well);
    if (index < 0) throw Exception(at + "'" + well + "' is no well of the plate (A01 to H12)");
    const auto i = static_cast<std::size_t>(index);
    if (layout.used[i])
      throw Exception(at + "well " + WellName(index / kPlateColumns, index % kPlateColumns) +
                      " is listed again (first on line " + std::to_string(lineOf[i]) + ")");
    // Sheets saved by spreadsheets in Latin-1 are read as such: the names
    // are kept as UTF-8, as the outputs' $SMNO and the run record write them.
    const std::string sample = BytesToUtf8(Trim(field(sampleCol)));
    if (sample.size() > kMaxSampleName)
      throw Exception(at + "the sample name is longer than " + std::to_string(kMaxSampleName) + " characters");
    // The cast keeps bytes of 0x80 and above, as in UTF-8 multi-byte characters, from reading as
    // negative and so as control characters.
    if (std::any_of(sample.begin(), sample.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      throw Exception(at + "the sample name holds a line break or another control character");
    layout.used[i] = true;
    layout.sample[i] = sample;
    lineOf[i] = rec.line;
  }
  RequireSomeWell(layout, name);
  return layout;
}

PlateLayout ReadSampleSheet(const std::string& path) {
  const SmallFile f = ReadSmallFile(path, kMaxSheetBytes);
  if (f.tooLarge) throw Exception("The sample sheet \"" + path + "\" is larger than 1 MB; is it a sample sheet?");
  if (f.error != 0) throw Exception("Cannot read the sample sheet \"" + path + "\". " + std::strerror(f.error));
  return ParseSampleSheet(f.bytes, path);
}

int UsedWellCount(const PlateLayout& layout) {
  return static_cast<int>(std::count(layout.used.begin(), layout.used.end(), true));
}

std::string WellListText(const PlateLayout& layout) {
  // Per row, its runs of used columns; equal runs of consecutive rows join
  // into one rectangle.
  using Runs = std::vector<std::pair<int, int>>;
  std::array<Runs, kPlateRows> runs;
  // Per row, runs of consecutive used columns as (first, last) pairs: used columns 0-2 and 5 give
  // (0,2),(5,5).
  for (int r = 0; r < kPlateRows; ++r)
    for (int c = 0; c < kPlateColumns; ++c) {
      if (!layout.used[static_cast<std::size_t>(r * kPlateColumns + c)]) continue;
      if (!runs[r].empty() && runs[r].back().second == c - 1)
        runs[r].back().second = c;
      else
        runs[r].push_back({c, c});
    }
  std::string text;
  for (int r = 0; r < kPlateRows;) {
    int last = r;
    while (last + 1 < kPlateRows && runs[last + 1] == runs[r] && !runs[r].empty()) ++last;
    for (const auto& [c0, c1] : runs[r]) {
      // A run spanning rows r..last is named by its top-left and bottom-right wells: used A01-A06
      // and B01-B06 give rows 0 and 1 equal runs (0,5), and so A01-B06.
      const std::string a = WellName(r, c0), b = WellName(last, c1);
      text += (text.empty() ? "" : ",") + (a == b ? a : a + "-" + b);
    }
    r = last + 1;
  }
  return text;
}

FixedBits FixedBitsOf(const PlateLayout& layout) {
  FixedBits fixed{};
  for (int j = 0; j < 7; ++j) {
    bool anyOn = false, anyOff = false;
    // E.g. for A01-D12: rows A..D all have bit 6 (value 32) clear, so j = 5 is Off; columns 1..12
    // mix bit 7, so j = 6 is None.
    for (int w = 0; w < kPlateWells; ++w)
      if (layout.used[static_cast<std::size_t>(w)]) {
        const bool on = (WellCode(w / kPlateColumns, w % kPlateColumns) >> j) & 1;
        (on ? anyOn : anyOff) = true;
      }
    // Fixed when every used well reads the bit alike (no used well fixes nothing).
    fixed[static_cast<std::size_t>(j)] = anyOn == anyOff ? FixedBit::None : anyOn ? FixedBit::On : FixedBit::Off;
  }
  return fixed;
}

const char* FixedBitText(FixedBit fixed) {
  switch (fixed) {
    case FixedBit::Off: return "always off (layout)";
    case FixedBit::On: return "always on (layout)";
    case FixedBit::None: break;
  }
  return "";
}

const char* FixedBitName(FixedBit fixed) {
  switch (fixed) {
    case FixedBit::Off: return "off";
    case FixedBit::On: return "on";
    case FixedBit::None: break;
  }
  return "";
}

std::array<bool, 128> UnusedWellCodes(const PlateLayout& layout) {
  // Codes that are no well, and codes of used wells, stay false.
  std::array<bool, 128> unused{};
  for (int w = 0; w < kPlateWells; ++w)
    if (!layout.used[static_cast<std::size_t>(w)]) unused[WellCode(w / kPlateColumns, w % kPlateColumns)] = true;
  return unused;
}

}  // namespace dbc
