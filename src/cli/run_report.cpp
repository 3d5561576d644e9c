/*
 * Builds what `debarcode run` reports for each file: a JSON object for a debarcoded or a failed
 * plate, a text yield table over the plate's wells, a per-bit quality table, and one summary table
 * for all files. Every figure is read from the engine's state after debarcoding or from a
 * PlateOutcome. JsonNumber keeps infinite thresholds and NaN expressible in JSON by writing them
 * as strings. Shares of events show "-" or 0 when a file has no events, rather than dividing by
 * zero. AlignedColumns pads the summary's cells into columns.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/engine/debarcoder.h"
#include "app/engine/plate.h"
#include "cli/commands.h"
#include "fcs/dataset.h"
#include "stats/log_scale.h"
#include "util/text.h"

namespace dbc::cli {

namespace {

using json = nlohmann::ordered_json;

// A code as its seven bits, bit 7 first.
std::string CodeBits(int code) {
  std::string bits;
  // Bit n is binary digit n-1 of the code, written most significant first. For example code 5
  // gives "0000101".
  for (int bit = 7; bit >= 1; --bit) bits += ((code >> (bit - 1)) & 1) ? '1' : '0';
  return bits;
}

// A value of the log scale in the measured units of the bit's parameter
// (the same value for a parameter used as it is). An infinite threshold
// (a bit always on or always off) stays infinite.
double Measured(const Debarcoder& engine, int bit, double x) {
  const std::optional<TScale> scale = engine.LogScale(bit);
  // A bit without a log scale returns the value as it is. NaN, being not finite, also passes
  // through unconverted.
  return scale && std::isfinite(x) ? MeasuredValue(x, *scale) : x;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  // A zero or negative whole gives "-" instead of a division. For example Percent(1, 8) gives
  // "12.50 %".
  if (whole <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f %%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

// When there is no newline, find returns npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

json JsonNumber(double v) {
  if (std::isfinite(v)) return v;
  // NaN is tested before the sign, because NaN > 0 is false and NaN would otherwise become
  // "-Infinity".
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Infinity" : "-Infinity";
}

json QualityJson(const BitQuality& q) {
  // offAbove and onBelow are fractions and are scaled to percent here.
  return {{"constant", q.constant},
          {"two_populations", q.twoPopulations},
          {"separation", JsonNumber(q.separation)},
          {"off_read_on_percent", JsonNumber(100.0 * q.offAbove)},
          {"on_read_off_percent", JsonNumber(100.0 * q.onBelow)},
          {"populations_seen", q.modes}};
}

std::string FormatQuality(const Debarcoder& engine) {
  std::string out = "quality per bit (separation in pooled SD; lower read on, upper read off):\n";
  char buf[160];
  for (int bit = 1; bit <= Debarcoder::kBits; ++bit) {
    const BitQuality q = engine.Quality(bit);
    const std::string name = engine.DataSet()->ParName(engine.BitParameter(bit));
    // A fixed bit is reported first, then a constant one, then one with a single population. Only
    // a bit with two populations shows its numbers.
    if (engine.Fixed(bit) != FixedBit::None)
      std::snprintf(buf, sizeof buf, "  bit %d %-12s %s\n", bit, name.c_str(), FixedBitText(engine.Fixed(bit)));
    else if (q.constant)
      std::snprintf(buf, sizeof buf, "  bit %d %-12s constant\n", bit, name.c_str());
    else if (!q.twoPopulations)
      std::snprintf(buf, sizeof buf, "  bit %d %-12s one population\n", bit, name.c_str());
    else
      std::snprintf(buf, sizeof buf, "  bit %d %-12s separation %5.1f  %6.2f %%  %6.2f %%\n", bit, name.c_str(),
                    q.separation, 100.0 * q.offAbove, 100.0 * q.onBelow);
    out += buf;
  }
  const double p = engine.EstimatedPrecision();
  // A non-finite estimate is reported as unknown.
  if (std::isfinite(p))
    std::snprintf(buf, sizeof buf, "estimated precision: %.2f %%\n", 100.0 * p);
  else
    std::snprintf(buf, sizeof buf, "estimated precision: unknown (a bit has no two populations)\n");
  return out + buf;
}

json PlateJson(const Debarcoder& engine, const PlateOutcome& outcome) {
  json j;
  // Names that come from the file go through BytesToUtf8, because nlohmann::json refuses to dump
  // strings that are not valid UTF-8.
  j["input"] = BytesToUtf8(outcome.input);
  j["status"] = "ok";
  j["events"] = engine.Events();
  j["bits"] = json::array();
  for (int bit = 1; bit <= Debarcoder::kBits; ++bit) {
    const int p = engine.BitParameter(bit);
    const double guessed = engine.GuessedThreshold(bit), used = engine.Threshold(bit);
    // Per bit, the quality measures of the engine join these members.
    j["bits"].push_back(
        {{"bit", bit},
         {"parameter", BytesToUtf8(engine.DataSet()->ParName(p))},
         {"index", p},
         {"guessed", JsonNumber(guessed)},
         {"guessed_measured", JsonNumber(Measured(engine, bit, guessed))},
         {"threshold", JsonNumber(used)},
         {"threshold_measured", JsonNumber(Measured(engine, bit, used))},
         {"events_above", engine.EventsAbove(bit)},
         {"fixed", engine.Fixed(bit) == FixedBit::None ? json() : json(FixedBitName(engine.Fixed(bit)))},
         {"quality", QualityJson(engine.Quality(bit))}});
  }
  if (const std::optional<PlateLayout>& layout = engine.Layout())
    j["layout"] = {{"wells", WellListText(*layout)}, {"used", UsedWellCount(*layout)}};
  else
    j["layout"] = json();
  const PlateCounts& c = engine.Counts();
  json wells = json::object();
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) wells[WellName(row, col)] = c.wells[row][col];
  j["wells"] = std::move(wells);
  j["in_wells"] = c.InWells();
  j["trash"] = c.trash;
  j["trash_per_code"] = json::array();
  for (const std::uint8_t code : NoWellCodes())
    j["trash_per_code"].push_back({{"code", code}, {"bits", CodeBits(code)}, {"events", c.perCode[code]}});
  j["ambiguous"] = c.ambiguous;
  // Events whose code is a well the layout leaves empty: a measured
  // misassignment rate.
  j["unused_wells"] = c.unusedWells;
  j["unused_wells_percent"] =
      c.total > 0 ? JsonNumber(100.0 * static_cast<double>(c.unusedWells) / static_cast<double>(c.total)) : json();
  j["guess"] = GuessName(engine.Guess());
  j["margin"] = JsonNumber(engine.Margin());
  // The same estimate appears twice, as a fraction and as a percent; both are null when the
  // outcome holds none.
  j["precision"] = outcome.precision ? JsonNumber(*outcome.precision) : json();
  j["estimated_precision"] = outcome.precision ? JsonNumber(100.0 * *outcome.precision) : json();
  j["compensate"] = engine.Options().compensate;
  json warnings = json::array();
  for (const std::string& w : outcome.warnings) warnings.push_back(BytesToUtf8(w));
  j["warnings"] = std::move(warnings);
  j["output_dir"] = BytesToUtf8(outcome.outputDir);
  j["exported"] = outcome.exported;
  return j;
}

// Nothing of the engine is read here, and "exported" is always false.
json FailedPlateJson(const PlateOutcome& outcome) {
  json j;
  j["input"] = BytesToUtf8(outcome.input);
  j["status"] = "failed";
  j["error"] = BytesToUtf8(outcome.error);
  json warnings = json::array();
  for (const std::string& w : outcome.warnings) warnings.push_back(BytesToUtf8(w));
  j["warnings"] = std::move(warnings);
  j["output_dir"] = BytesToUtf8(outcome.outputDir);
  j["exported"] = false;
  return j;
}

// Rows A..H by columns 1..12 of event counts, then the trash count and the
// trash per code, the ambiguous count, the total and the share assigned to
// wells.
std::string FormatYieldTable(const PlateCounts& c, const PlateLayout* layout) {
  std::string out = "   ";
  char buf[64];
  for (int col = 1; col <= kPlateColumns; ++col) {
    std::snprintf(buf, sizeof buf, "%8d", col);
    out += buf;
  }
  out += '\n';
  for (int row = 0; row < kPlateRows; ++row) {
    out += WellRowLetter(row);
    out += "  ";
    for (int col = 0; col < kPlateColumns; ++col) {
      // used is indexed in row-major order: row r, column c is r * kPlateColumns + c. A well the
      // layout leaves empty shows "-" instead of its count.
      if (layout && !layout->used[static_cast<std::size_t>(row * kPlateColumns + col)])
        std::snprintf(buf, sizeof buf, "%8s", "-");
      else
        std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(c.wells[row][col]));
      out += buf;
    }
    out += '\n';
  }
  std::snprintf(buf, sizeof buf, "trash: %lld\n", static_cast<long long>(c.trash));
  out += buf;
  out += "trash per code (bits 7..1):\n";
  int column = 0;
  for (const std::uint8_t code : NoWellCodes()) {
    std::snprintf(buf, sizeof buf, "  %s %10lld", CodeBits(code).c_str(), static_cast<long long>(c.perCode[code]));
    out += buf;
    // Codes are printed four to a line, with a newline after every fourth.
    if (++column % 4 == 0) out += '\n';
  }
  std::snprintf(buf, sizeof buf, "ambiguous: %lld\n", static_cast<long long>(c.ambiguous));
  out += buf;
  if (layout) {
    out += "layout: " + std::to_string(UsedWellCount(*layout)) + " wells used (" + WellListText(*layout) + ")\n";
    out += "unused wells (codes of wells the layout leaves empty): " + std::to_string(c.unusedWells) + " (" +
           Percent(c.unusedWells, c.total) + ")\n";
  }
  std::snprintf(buf, sizeof buf, "total: %lld\n", static_cast<long long>(c.total));
  out += buf;
  std::snprintf(buf, sizeof buf, "assigned to wells: %.2f %%\n",
                c.total > 0 ? 100.0 * static_cast<double>(c.InWells()) / static_cast<double>(c.total) : 0.0);
  out += buf;
  return out;
}

std::string FormatSummary(const std::vector<PlateOutcome>& outcomes) {
  std::vector<std::vector<std::string>> rows = {
      {"file", "events", "in wells", "trash", "ambiguous", "unused wells", "est. precision", "warnings", "status"}};
  for (const PlateOutcome& o : outcomes) {
    std::string precision = "-";
    // A missing or non-finite estimate shows "-".
    if (o.precision && std::isfinite(*o.precision)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f %%", 100.0 * *o.precision);
      precision = buf;
    }
    const PlateCounts& c = o.counts;
    // A failed file fills its numbers with "-" and shows only the first line of its error, so each
    // file keeps one row.
    if (o.ok)
      rows.push_back({o.input, std::to_string(c.total), Percent(c.InWells(), c.total), Percent(c.trash, c.total),
                      Percent(c.ambiguous, c.total), o.layout ? Percent(c.unusedWells, c.total) : "-", precision,
                      std::to_string(o.warnings.size()), o.exported ? "ok" : "ok (dry run)"});
    else
      rows.push_back(
          {o.input, "-", "-", "-", "-", "-", "-", std::to_string(o.warnings.size()), "FAILED: " + FirstLine(o.error)});
  }
  // The file name and the status to the left, the numbers to the right.
  std::vector<bool> right(rows[0].size(), true);
  // The file and status columns are left-aligned; all the others are right-aligned.
  right.front() = right.back() = false;
  return AlignedColumns(rows, right);
}

std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
  std::vector<std::size_t> width(right.size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) width[i] = std::max(width[i], row[i].size());
  std::string text;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) {
      const std::size_t pad = width[i] - row[i].size();
      if (i > 0) text += "  ";
      if (right[i]) text.append(pad, ' ');
      text += row[i];
      // A left-aligned cell is padded only when another cell follows, so rows end without trailing
      // spaces.
      if (!right[i] && i + 1 < row.size()) text.append(pad, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace dbc::cli
