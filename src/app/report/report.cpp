/*
 * Builds the quality-control report as one HTML string from a run record and its optional per-bit
 * histograms, and writes it into the output folder. ReportHtml appends to one growing string in a
 * fixed order: the head with the inline style, then Facts, Plate, Trash and Wells in the first
 * page section, then one Channel block for each of bits 1..7 in the second. The section helpers
 * take that string by reference and append their markup; the small formatters (Esc, Fixed, C,
 * Percent, Heat) return text. Free text from the record goes through Esc before it enters the
 * page, and counts go through GroupedCount.
 */
#include "app/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/engine/plate.h"
#include "app/engine/plate_layout.h"
#include "fcs/output_file.h"

namespace dbc {

namespace {

// Text that may hold <, &, quotes (names, paths) as HTML.
std::string Esc(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Only the five characters that matter in HTML text and attributes are replaced; every other
  // byte is copied as it is, so UTF-8 sequences in names and paths stay intact.
  for (char c : s) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  return out;
}

std::string Fixed(double v, int decimals) {
  // NaN and the infinities get their own text because printf would write "nan" or "inf"; infinity
  // is given as an HTML entity with its sign.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+&#8734;" : "&#8722;&#8734;";
  char buf[64];
  // Rounds to the given number of decimals, so Fixed(0.12345, 3) gives "0.123".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// SVG coordinates: one decimal is plenty.
std::string C(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  // A whole of zero or less gives a dash entity instead of dividing by zero; Percent(1, 3) gives
  // "33.33 %".
  return whole > 0 ? Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 2) + " %" : "&#8211;";
}

std::string FileName(const std::string& path) {
  // Only '/' separates folders here; a path with no slash comes back whole.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The heat map's ramp: light orange (few events) to dark brown (the most).
std::string Heat(double t) {
  // Each colour channel is interpolated linearly from lo to hi and rounded. For example, t = 0.5
  // gives 253 + (127 - 253) * 0.5 = 190 for red, so the result is "#be7e51". The buffer of 8 holds
  // the seven characters plus the terminator.
  t = std::clamp(t, 0.0, 1.0);
  const int lo[3] = {0xfd, 0xd4, 0x9e}, hi[3] = {0x7f, 0x27, 0x04};
  char buf[8];
  int c[3];
  for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(std::lround(lo[i] + (hi[i] - lo[i]) * t));
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// Embedded in the page head, so the page fetches no stylesheet; `.page + .page` breaks before the
// second section, which gives the two printed pages.
constexpr const char* kStyle = R"(
@page { size: A4; margin: 10mm; }
* { box-sizing: border-box; }
body { margin: 0; background: #fff; color: #222; font: 10.5px/1.3 "DejaVu Sans", Arial, Helvetica, sans-serif; }
.page { max-width: 760px; padding: 12px 20px; }
@media print { .page { padding: 0; } }
svg.plate, .channel svg { width: 100%; height: auto; }
.page + .page { break-before: page; page-break-before: always; }
h1 { font-size: 18px; margin: 0 0 6px; }
h2 { font-size: 13px; margin: 12px 0 4px; padding-bottom: 2px; border-bottom: 1px solid #bbb; }
table { border-collapse: collapse; }
td, th { padding: 0 6px; text-align: right; white-space: nowrap; }
th { font-weight: bold; color: #444; }
.facts td { text-align: left; }
.facts td:first-child { color: #555; padding-left: 0; }
.mono { font-family: "DejaVu Sans Mono", "Courier New", monospace; font-size: 10px; }
.cols { display: flex; gap: 6px; }
.cols table { font-size: 9px; }
.cols td, .cols th { padding: 0 3px; }
.cols td.sample { text-align: left; max-width: 90px; overflow: hidden; text-overflow: ellipsis; }
.cols tr:nth-child(even) td { background: #f3f3f3; }
.channels { display: grid; grid-template-columns: 1fr 1fr; gap: 10px 16px; }
.channel { break-inside: avoid; }
.channel h3 { font-size: 11px; margin: 0 0 2px; }
.channel p { margin: 2px 0 0; font-size: 10px; }
.note { color: #555; font-style: italic; }
svg text { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; }
)";

// The row lambda inserts name and value as raw HTML, so every caller escapes record text itself
// (Esc) and may add its own tags such as <b> or <span>.
void Facts(std::string& h, const RunRecord& r) {
  const RecordedInput& in = r.input;
  auto row = [&h](const std::string& name, const std::string& value) {
    h += "<tr><td>" + name + "</td><td>" + value + "</td></tr>\n";
  };
  h += "<table class=\"facts\">\n";
  row("Input", "<b>" + Esc(FileName(in.path)) + "</b>");
  row("Path", Esc(in.path));
  row("Size", GroupedCount(static_cast<std::int64_t>(in.bytes)) + " bytes");
  row("SHA-256", "<span class=\"mono\">" + Esc(in.sha256) + "</span>");
  row("Events", GroupedCount(in.eventsRead) + " read, " + GroupedCount(in.eventsAnnounced) + " announced by its TEXT");
  row("Date", Esc(r.date));
  row("Program", Esc(r.program) + " " + Esc(r.version));
  row("Threshold guess", Esc(r.guess));
  // A margin of exactly zero is marked "(none)" so that it does not read like an unfilled value.
  row("Ambiguity margin", Fixed(r.margin, 3) + " decades" + (r.margin == 0 ? " (none)" : ""));
  row("Include barcode", r.includeBarcode ? "yes" : "no");
  if (r.layout)
    row("Plate layout", std::to_string(UsedWellCount(*r.layout)) + " wells used: " + Esc(WellListText(*r.layout)));
  // One row for the estimate, the compensation and the warnings that
  // concern the whole plate; a bit's own warnings stand beside its
  // histogram.
  std::string quality = std::isfinite(r.estimatedPrecision)
                            ? "<b>" + Fixed(100.0 * r.estimatedPrecision, 2) + " %</b> of the events in wells"
                            : std::string("<b>unknown</b> (a bit has no two populations)");
  quality += r.compensate ? "; compensated with the file's spillover matrix" : "; not compensated";
  // Warnings that start with "Bit " belong to one bit, and Channel shows them beside that bit's
  // histogram. Here they are only counted; the other warnings are written inline, escaped and in
  // bold.
  std::size_t ofBits = 0;
  for (const std::string& w : r.warnings)
    if (w.rfind("Bit ", 0) == 0)
      ++ofBits;
    else
      quality += "; <b>" + Esc(w) + "</b>";
  if (ofBits > 0) quality += "; <b>" + std::to_string(ofBits) + " warning(s) beside the bits</b>";
  row("Estimated precision", quality);
  h += "</table>\n";
}

// Sums all the well counts of the plate.
std::int64_t InWells(const RunRecord& r) {
  std::int64_t n = 0;
  for (const auto& row : r.wells)
    for (std::int64_t w : row) n += w;
  return n;
}

// The denominator of every share in Trash and Wells: events in wells plus trash, ambiguous and
// unused-well events.
std::int64_t Total(const RunRecord& r) { return InWells(r) + r.trash + r.ambiguous + r.unusedWells; }

bool Unused(const RunRecord& r, int row, int col) {
  // Without a layout no well counts as unused. The layout's flags are stored row by row, so well
  // (row, col) is at row * kPlateColumns + col.
  return r.layout && !r.layout->used[static_cast<std::size_t>(row * kPlateColumns + col)];
}

// 8 x 12 cells coloured by their share of the fullest well, each with its count.
void Plate(std::string& h, const RunRecord& r) {
  // Sizes in SVG user units; left and top leave room for the row letters and the column numbers.
  // The total size is 22 + 12 * 58 + 2 = 720 by 16 + 8 * 24 + 2 = 210.
  const double cellW = 58, cellH = 24, left = 22, top = 16;
  // The fullest well sets the colour scale: a well's t is its count divided by this, so the
  // fullest well is drawn darkest.
  std::int64_t most = 0;
  for (const auto& row : r.wells)
    for (std::int64_t w : row) most = std::max(most, w);
  h += "<svg class=\"plate\" width=\"" + C(left + 12 * cellW + 2) + "\" height=\"" + C(top + 8 * cellH + 2) +
       "\" viewBox=\"0 0 " + C(left + 12 * cellW + 2) + " " + C(top + 8 * cellH + 2) +
       "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Events per well\">\n";
  for (int col = 0; col < kPlateColumns; ++col)
    h += "<text x=\"" + C(left + (col + 0.5) * cellW) + "\" y=\"11\" font-size=\"10\" text-anchor=\"middle\">" +
         std::to_string(col + 1) + "</text>";
  h += "\n";
  for (int row = 0; row < kPlateRows; ++row) {
    h += "<text x=\"8\" y=\"" + C(top + (row + 0.5) * cellH + 4) + "\" font-size=\"10\" text-anchor=\"middle\">" +
         WellRowLetter(row) + "</text>";
    for (int col = 0; col < kPlateColumns; ++col) {
      const std::int64_t n = r.wells[row][col];
      // When every well is empty, most is 0 and t stays 0 instead of dividing by zero.
      const double t = most > 0 ? static_cast<double>(n) / static_cast<double>(most) : 0;
      const double x = left + col * cellW, y = top + row * cellH;
      if (Unused(r, row, col)) {
        // Left empty by the layout: grey, without a count.
        h += "<rect x=\"" + C(x + 1) + "\" y=\"" + C(y + 1) + "\" width=\"" + C(cellW - 2) + "\" height=\"" +
             C(cellH - 2) + "\" fill=\"#d4d4d4\" stroke=\"none\"><title>" + WellName(row, col) +
             ": not used by the plate layout</title></rect>";
        continue;
      }
      // An empty well is white with a grey outline, so it stands apart from the lightest heat
      // colour, which has no outline.
      h += "<rect x=\"" + C(x + 1) + "\" y=\"" + C(y + 1) + "\" width=\"" + C(cellW - 2) + "\" height=\"" +
           C(cellH - 2) + "\" fill=\"" + (n > 0 ? Heat(t) : std::string("#ffffff")) +
           "\" stroke=\"" + (n > 0 ? "none" : "#bbbbbb") + "\"><title>" + WellName(row, col) + ": " +
           GroupedCount(n) + "</title></rect>";
      h += "<text x=\"" + C(x + cellW / 2) + "\" y=\"" + C(y + cellH / 2 + 4) +
           "\" font-size=\"10\" text-anchor=\"middle\" fill=\"" + (t > 0.55 ? "#ffffff" : "#222222") + "\">" +
           GroupedCount(n) + "</text>";
    }
    h += "\n";
  }
  h += "</svg>\n";
}

void Trash(std::string& h, const RunRecord& r) {
  const std::int64_t total = Total(r);
  h += "<p>In wells: <b>" + GroupedCount(InWells(r)) + "</b> (" + Percent(InWells(r), total) + "); trash: <b>" +
       GroupedCount(r.trash) + "</b> (" + Percent(r.trash, total) + "), events whose code is no well; ambiguous: <b>" +
       GroupedCount(r.ambiguous) + "</b> (" + Percent(r.ambiguous, total) +
       "), events within the margin of a threshold" +
       (r.layout ? "; unused wells: <b>" + GroupedCount(r.unusedWells) + "</b> (" + Percent(r.unusedWells, total) +
                       "), events whose code is a well the layout leaves empty: a measured misassignment"
                 : std::string()) +
       ". Total " + GroupedCount(total) + ".</p>\n<div class=\"cols\">\n";
  // The codes that are no well, four tables side by side; bits 7 .. 1.
  const std::size_t per = (r.trashByCode.size() + 3) / 4;
  // The trash codes are split into at most four tables of per = ceil(size / 4) rows. For example,
  // 10 codes give per = 3 and tables of 3, 3, 3 and 1. With no codes, per is 0 and the loop never
  // starts.
  for (std::size_t start = 0; start < r.trashByCode.size(); start += per) {
    h += "<table><tr><th>Code</th><th>Bits 7&#8230;1</th><th>Events</th></tr>\n";
    for (std::size_t i = start; i < std::min(r.trashByCode.size(), start + per); ++i) {
      const RecordedTrashCode& t = r.trashByCode[i];
      std::string bits;
      // Prints the code's seven low bits from bit 6 down, so barcode bit 7 comes first; code 5
      // gives "0000101".
      for (int b = 6; b >= 0; --b) bits += (t.code >> b) & 1 ? '1' : '0';
      h += "<tr><td>" + std::to_string(t.code) + "</td><td class=\"mono\">" + bits + "</td><td>" +
           GroupedCount(t.events) + "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += "</div>\n";
}

void Wells(std::string& h, const RunRecord& r) {
  const std::int64_t total = Total(r);
  h += "<div class=\"cols\">\n";
  // Four tables side by side, each of two plate rows (rows 0-1, 2-3, 4-5, 6-7), with the Sample
  // column only when the run had a layout.
  for (int part = 0; part < 4; ++part) {
    h += std::string("<table><tr><th>Well</th>") + (r.layout ? "<th>Sample</th>" : "") +
         "<th>Events</th><th>Share</th><th>File</th></tr>\n";
    for (int row = part * 2; row < part * 2 + 2; ++row)
      for (int col = 0; col < kPlateColumns; ++col) {
        const std::int64_t n = r.wells[row][col];
        std::string sample;
        if (r.layout)
          sample = "<td class=\"sample\">" +
                   (Unused(r, row, col) ? std::string("<i>unused</i>")
                                        : Esc(r.layout->sample[static_cast<std::size_t>(row * kPlateColumns + col)])) +
                   "</td>";
        h += "<tr><td>" + WellName(row, col) + "</td>" + sample + "<td>" + GroupedCount(n) + "</td><td>" +
             Percent(n, total) + "</td><td>" +
             (n > 0 ? "Well_" + WellName(row, col) + ".fcs" : std::string("&#8211;")) + "</td></tr>\n";
      }
    h += "</table>\n";
  }
  h += "</div>\n";
}

// A histogram on the log scale with its decade ruler and both thresholds.
void Channel(std::string& h, int bit, const RecordedBit& b, const ReportHistogram* hist, std::int64_t events,
             const std::vector<std::string>& warnings) {
  h += "<div class=\"channel\"><h3>Bit " + std::to_string(bit) + ": " + Esc(b.parameter) + " (parameter " +
       std::to_string(b.index + 1) + ")</h3>\n";
  // The plot area runs from y = 6 to y = 112; the space below holds the ruler ticks and the decade
  // labels, and the light background rectangle covers only the plot.
  const double W = 360, H = 150, left = 8, right = W - 8, top = 6, bottom = 112;
  h += "<svg width=\"" + C(W) + "\" height=\"" + C(H) + "\" viewBox=\"0 0 " + C(W) + " " + C(H) +
       "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Histogram of bit " + std::to_string(bit) +
       "\">\n<rect x=\"0\" y=\"0\" width=\"" + C(W) + "\" height=\"" + C(bottom + 2) + "\" fill=\"#eef2f8\"/>\n";
  if (hist && !hist->x.empty()) {
    // The axis spans the histogram's x values, widened to take in both thresholds when they are
    // finite, so that their lines always fall inside the chart.
    double lo = hist->x.front(), hi = hist->x.back();
    for (double t : {b.guessed, b.threshold})
      if (std::isfinite(t)) {
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
    // A histogram whose points all share one x value, with no threshold outside it, would give
    // zero width; widening by one decade keeps X from dividing by zero.
    if (hi <= lo) hi = lo + 1;
    double most = 0;
    for (double y : hist->y) most = std::max(most, y);
    // With no positive height the scale falls back to 1, so the outline lies flat on the baseline
    // instead of dividing by zero.
    if (most <= 0) most = 1;
    auto X = [&](double v) { return left + (v - lo) / (hi - lo) * (right - left); };
    auto Y = [&](double v) { return bottom - v / most * (bottom - top); };
    // The outline starts and ends on the baseline below the first and last points, so the closed
    // path fills the area under the curve.
    std::string path = "M" + C(X(hist->x.front())) + "," + C(bottom);
    for (std::size_t i = 0; i < hist->x.size(); ++i) path += " L" + C(X(hist->x[i])) + "," + C(Y(hist->y[i]));
    path += " L" + C(X(hist->x.back())) + "," + C(bottom) + " Z";
    h += "<path d=\"" + path + "\" fill=\"#3b6fb6\" stroke=\"#2b5592\" stroke-width=\"0.6\"/>\n";
    // The ruler: a tick and 10^k at every decade, small ticks at 2..9.
    h += "<line x1=\"" + C(left) + "\" y1=\"" + C(bottom + 2) + "\" x2=\"" + C(right) + "\" y2=\"" + C(bottom + 2) +
         "\" stroke=\"#444\" stroke-width=\"1\"/>\n";
    // Only a span of finite, moderate decades gets ticks: a histogram of NaN
    // values, or of values the file declares logarithmic that reach far out,
    // must neither overflow the decade numbers nor draw without end.
    const bool ruled = std::isfinite(lo) && std::isfinite(hi) && std::abs(lo) < 1e6 && std::abs(hi) < 1e6 &&
                       hi - lo <= 60;
    // The axis holds log10 values, so decade k sits at x = k and its minor mark m at k + log10(m).
    // For lo = 1.3 and hi = 4.2, k runs from 0 to 5, and only marks inside [lo, hi] are drawn:
    // labels 10^2, 10^3 and 10^4, with minors from 2·10^1 up. When the span is not ruled, the loop
    // stops at once.
    for (int k = ruled ? static_cast<int>(std::floor(lo)) - 1 : 1; ruled && k <= static_cast<int>(std::ceil(hi)); ++k) {
      for (int m = 1; m <= 9; ++m) {
        const double v = k + std::log10(static_cast<double>(m));
        if (v < lo || v > hi) continue;
        h += "<line x1=\"" + C(X(v)) + "\" y1=\"" + C(bottom + 2) + "\" x2=\"" + C(X(v)) + "\" y2=\"" +
             C(bottom + (m == 1 ? 9 : 5)) + "\" stroke=\"#444\" stroke-width=\"1\"/>";
        if (m == 1)
          h += "<text x=\"" + C(X(v)) + "\" y=\"" + C(bottom + 21) +
               "\" font-size=\"10\" text-anchor=\"middle\">10<tspan dy=\"-4\" font-size=\"8\">" +
               std::to_string(k) + "</tspan></text>";
      }
    }
    h += "\n";
    // The guessed threshold is dashed grey; the threshold used is solid and starts 4 units higher,
    // so it stays visible when the two coincide.
    if (std::isfinite(b.guessed))
      h += "<line x1=\"" + C(X(b.guessed)) + "\" y1=\"" + C(top) + "\" x2=\"" + C(X(b.guessed)) + "\" y2=\"" +
           C(bottom) + "\" stroke=\"#666\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\"/>\n";
    if (std::isfinite(b.threshold))
      h += "<line x1=\"" + C(X(b.threshold)) + "\" y1=\"" + C(top - 4) + "\" x2=\"" + C(X(b.threshold)) +
           "\" y2=\"" + C(bottom) + "\" stroke=\"#6a1b9a\" stroke-width=\"2\"/>\n";
  } else {
    // No histogram, or one with no points, leaves the chart empty except for this text; the
    // caption below is still written.
    h += "<text x=\"" + C(W / 2) + "\" y=\"" + C(bottom / 2) +
         "\" font-size=\"10\" text-anchor=\"middle\" fill=\"#555\">no histogram</text>\n";
  }
  h += "</svg>\n<p>Guessed threshold " + Fixed(b.guessed, 4) + " (dashed), used <b>" + Fixed(b.threshold, 4) +
       "</b> (solid)";
  // A negative count of events at or above the threshold is left out of the caption; the share is
  // taken of all events read.
  if (b.above >= 0) h += "; at or above it: <b>" + Percent(b.above, events) + "</b> of the events";
  if (std::isfinite(b.measuredThreshold)) h += "; in measured units " + Fixed(b.measuredThreshold, 2);
  h += ". Quality: ";
  // A bit that is fixed across the used wells stops here, and the text of its warnings and its
  // separation is not written.
  if (b.fixed != FixedBit::None) {
    h += std::string("<b>") + FixedBitText(b.fixed) +
         "</b>: the bit is the same in every used well; it is not thresholded</p></div>\n";
    return;
  }
  // The prefix "Bit N (" picks out this bit's own warnings; only the text after their first ": "
  // is shown, joined with semicolons.
  const std::string own = "Bit " + std::to_string(bit) + " (";
  std::string warning;
  for (const std::string& w : warnings)
    if (w.rfind(own, 0) == 0) warning += (warning.empty() ? "" : "; ") + Esc(w.substr(w.find(": ") + 2));
  if (!warning.empty())
    h += "<b>" + warning + "</b>";
  else if (b.quality.twoPopulations)
    h += "separation " + Fixed(b.quality.separation, 1) + " SD, wrong side " + Fixed(100.0 * b.quality.offAbove, 2) +
         " % / " + Fixed(100.0 * b.quality.onBelow, 2) + " %";
  else
    h += "<b>no two populations</b>";
  h += "</p></div>\n";
}

}  // namespace

std::string GroupedCount(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits still to come, including that one, number a
    // multiple of three. For 1234567 (seven digits) this puts commas before the second and the
    // fifth digit: "1,234,567". The sign is put back at the end.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string ReportHtml(const ReportData& d) {
  const RunRecord& r = d.record;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Debarcoding report: " +
       Esc(FileName(r.input.path)) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<section class=\"page\">\n<h1>Debarcoding report: " + Esc(FileName(r.input.path)) + "</h1>\n";
  Facts(h, r);
  h += "<h2>Plate: events per well</h2>\n";
  Plate(h, r);
  h += "<h2>Trash by cause</h2>\n";
  Trash(h, r);
  h += "<h2>Wells</h2>\n";
  Wells(h, r);
  h += "</section>\n<section class=\"page\">\n<h2>Barcode channels (log scale)</h2>\n";
  if (!d.histogramNote.empty()) h += "<p class=\"note\">" + Esc(d.histogramNote) + "</p>\n";
  h += "<div class=\"channels\">\n";
  // Bit b uses record.bits[b - 1] and histograms[b - 1]; a missing histogram is passed as nullptr,
  // which Channel draws as "no histogram".
  for (int bit = 1; bit <= 7; ++bit) {
    const auto& hist = d.histograms[static_cast<std::size_t>(bit - 1)];
    Channel(h, bit, r.bits[static_cast<std::size_t>(bit - 1)], hist ? &*hist : nullptr, r.input.eventsRead, r.warnings);
  }
  h += "</div>\n</section>\n</body>\n</html>\n";
  return h;
}

void WriteReport(const std::string& dir, const ReportData& data) {
  // The whole page is built in memory before anything is written; it is then written in one call
  // and closed.
  TOutputFile out(dir + "/" + kReportName, 1 << 20);
  out.Write(ReportHtml(data));
  out.Close();
}

}  // namespace dbc
