/*
 * Paints a well grid with row letters and column numbers, colours each used well by its count
 * relative to the fullest used well, and adds up to three text lines and a legend underneath.
 * SetCounts and SetUnusedWells only store their data and repaint. Every derived figure (fullest,
 * median, few-event marks, the texts) is recomputed from counts_ and unused_ on demand, so the two
 * setters may be called in any order. Geometry flows from GridRect to WellRect to WellAt, so
 * painting, hit testing and tooltips all follow the current size. Selecting sets both selected_
 * and focus_ and emits wellClicked. Toggling only emits wellToggled; the mask changes when
 * SetUnusedWells is called.
 */
#include "gui/plate_panel.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/engine/plate.h"

namespace dbc {

namespace {

constexpr int kLabelWidth = 16;   // row letters
constexpr int kHeaderHeight = 15;  // column numbers
constexpr int kCellHeight = 24;    // at the least size
// The cap at which cells stop growing; TallestUseful is derived from it.
constexpr int kMaxCellHeight = 44;
constexpr int kLineHeight = 16;   // each text line under the grid
constexpr int kTextLines = 4;

// Light (few events) to dark blue (the fullest well).
QColor ScaleColour(double share) {
  // Each channel is interpolated linearly and rounded. For example, share 0.5 gives red lround(236
  // + (24 - 236) * 0.5) = 130.
  const QColor low(236, 243, 250), high(24, 78, 152);
  auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(mix(low.red(), high.red()), mix(low.green(), high.green()), mix(low.blue(), high.blue()));
}

const QColor kFewMark(230, 120, 0);
const QColor kUnusedFill(205, 205, 205);

// A fixed English locale groups digits with commas whatever the system locale, e.g. 1234567
// becomes "1,234,567".
QString Grouped(std::int64_t n) { return QLocale(QLocale::English).toString(static_cast<qlonglong>(n)); }

QString Percent(std::int64_t part, std::int64_t whole) {
  // A zero or negative whole gives "0.0 %" instead of dividing by zero; otherwise one decimal is
  // kept, e.g. 1 of 3 gives "33.3 %".
  const double p = whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
  return QString::number(p, 'f', 1) + QStringLiteral(" %");
}

// The widest text a cell can hold, for the font size check.
const QString kWidestCell = QStringLiteral("88.8M");

}  // namespace

PlatePanel::PlatePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlatePanel"));
  setFocusPolicy(Qt::StrongFocus);
}

int PlatePanel::TallestUseful() {
  // Matches the height at which GridRect reaches kMaxCellHeight, plus 4 px, so a taller panel
  // would only add blank space.
  return kHeaderHeight + kPlateRows * kMaxCellHeight + 6 + kTextLines * kLineHeight + 4;
}

void PlatePanel::SetCounts(const PlateCounts& counts) {
  counts_ = counts;
  update();
}

void PlatePanel::SetUnusedWells(const WellMask& unused) {
  unused_ = unused;
  update();
}

QSize PlatePanel::sizeHint() const {
  return {kLabelWidth + 12 * 34, kHeaderHeight + 8 * kCellHeight + 6 + kTextLines * kLineHeight};
}

QSize PlatePanel::minimumSizeHint() const {
  return {kLabelWidth + 12 * 28, kHeaderHeight + 8 * 16 + 6 + kTextLines * kLineHeight};
}

QRect PlatePanel::GridRect() const {
  // Cell height is what remains after the header, the 6 px gap and the text lines, split over the
  // rows and held between 12 and kMaxCellHeight. For example, height 300 gives (300 - 15 - 6 - 64)
  // / 8 = 26 px.
  const int cellH =
      std::clamp((height() - kHeaderHeight - 6 - kTextLines * kLineHeight) / kPlateRows, 12, kMaxCellHeight);
  const int cellW = std::max(12, (width() - kLabelWidth) / kPlateColumns);
  // The grid is a whole multiple of the cell size, so WellRect's division gets the same cells
  // back; leftover width stays blank on the right.
  return {kLabelWidth, kHeaderHeight, cellW * kPlateColumns, cellH * kPlateRows};
}

QRect PlatePanel::WellRect(int row, int col) const {
  const QRect g = GridRect();
  const int w = g.width() / kPlateColumns, h = g.height() / kPlateRows;
  return {g.left() + col * w, g.top() + row * h, w, h};
}

std::int64_t PlatePanel::FullestWell() const {
  std::int64_t m = 0;
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col)
      if (!unused_[row][col]) m = std::max(m, counts_.wells[row][col]);
  return m;
}

std::int64_t PlatePanel::MedianWell() const {
  std::vector<std::int64_t> used;
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col)
      if (!unused_[row][col]) used.push_back(counts_.wells[row][col]);
  if (used.empty()) return 0;
  // For an even number of used wells this takes the upper middle value without averaging; 96 wells
  // give index 48 of the sorted counts.
  const auto mid = used.begin() + static_cast<std::ptrdiff_t>(used.size() / 2);
  std::nth_element(used.begin(), mid, used.end());
  return *mid;
}

bool PlatePanel::FewEvents(int row, int col) const {
  // Before Load, or for a well the layout leaves empty, no mark is shown.
  if (counts_.total <= 0 || unused_[row][col]) return false;
  const std::int64_t n = counts_.wells[row][col];
  // n < median / 10, without rounding the tenth.
  return n > 0 && n * 10 < MedianWell();
}

QString PlatePanel::CellText(std::int64_t n) {
  if (n < 0) return QStringLiteral("-");
  if (n < 1000) return QString::number(n);
  // Three significant figures, rounded half up in integers.
  const int digits = static_cast<int>(QString::number(n).size());
  int drop = digits - 3;
  auto rounded = [n](int e) {
    std::int64_t p = 1;
    for (int i = 0; i < e; ++i) p *= 10;
    // Rounds half up by integers; for 12355 with e = 2, 123 plus 1 (since 55 * 2 >= 100) gives
    // 124, written "12.4k".
    return (n / p) + ((n % p) * 2 >= p ? 1 : 0);
  };
  std::int64_t r = rounded(drop);
  // Rounding can carry into a fourth digit. For 99950, dropping 2 digits gives 1000, so it rounds
  // again dropping 3 to 100, giving total 6 and "100k".
  if (r >= 1000) r = rounded(++drop);
  const int total = drop + 3;              // digits of the rounded count
  // The unit is the largest multiple of 3 below the digit count; for total 4, unit 3 and whole 1.
  const int unit = 3 * ((total - 1) / 3);  // 3: k, 6: M, 9: G, ...
  const int whole = total - unit;          // 1..3 digits before the point
  static const char kUnits[] = {'k', 'M', 'G', 'T', 'P', 'E'};
  const QString figures = QString::number(r);
  QString text = figures.left(whole);
  // One or two whole digits get a decimal point; for 1234, r = 123 and whole = 1 give "1.23k".
  if (whole < 3) text += QLatin1Char('.') + figures.mid(whole);
  // Unit 3 maps to index 0 ('k'); the clamp keeps the index inside the six-entry table.
  return text + QLatin1Char(kUnits[std::clamp(unit / 3 - 1, 0, 5)]);
}

QString PlatePanel::SummaryText() const {
  if (counts_.total <= 0) return QStringLiteral("No plate yet: Load classifies the events.");
  return QStringLiteral("In wells %1 of %2 events (%3); trash %4 (%5)")
      .arg(Grouped(counts_.InWells()), Grouped(counts_.total), Percent(counts_.InWells(), counts_.total),
           Grouped(counts_.trash), Percent(counts_.trash, counts_.total));
}

QString PlatePanel::AmbiguousText() const {
  // An empty result makes paintEvent drop this part of the line.
  if (counts_.ambiguous <= 0) return {};
  return QStringLiteral("Ambiguous (within the margin) %1 (%2)")
      .arg(Grouped(counts_.ambiguous), Percent(counts_.ambiguous, counts_.total));
}

QString PlatePanel::UnusedText() const {
  bool layout = false;
  // A layout counts as present once any well is marked unused.
  for (const auto& row : unused_)
    for (bool u : row) layout = layout || u;
  if (!layout || counts_.total <= 0) return {};
  return QStringLiteral("Unused wells (codes of empty wells) %1 (%2)")
      .arg(Grouped(counts_.unusedWells), Percent(counts_.unusedWells, counts_.total));
}

QString PlatePanel::WellToolTip(int row, int col) const {
  const QString name = QString::fromStdString(WellName(row, col));
  if (unused_[row][col]) {
    QString text = name + QStringLiteral(": not used by the plate layout");
    // The per-code count is added only after Load, when there are counts to show.
    if (counts_.total > 0)
      text += QStringLiteral("; %1 events have its code").arg(Grouped(counts_.perCode[WellCode(row, col)]));
    return text + QStringLiteral(" (right-click: mark used)");
  }
  if (counts_.total <= 0) return name + QStringLiteral(": no count before Load");
  const std::int64_t n = counts_.wells[row][col];
  QString text =
      name + QStringLiteral(": ") + Grouped(n) + (n == 1 ? QStringLiteral(" event") : QStringLiteral(" events"));
  if (FewEvents(row, col))
    text += QStringLiteral(" (few: under a tenth of the median well, %1)").arg(Grouped(MedianWell()));
  return text;
}

QString PlatePanel::WellText() const {
  if (!selected_) return {};
  const auto [row, col] = *selected_;
  if (unused_[row][col])
    return QStringLiteral("%1: not used by the plate layout; %2 events have its code")
        .arg(QString::fromStdString(WellName(row, col)), Grouped(counts_.perCode[WellCode(row, col)]));
  const std::int64_t n = counts_.wells[row][col];
  return QStringLiteral("%1: %2 event%3, %4")
      .arg(QString::fromStdString(WellName(row, col)), Grouped(n), n == 1 ? QString() : QStringLiteral("s"),
           QString::fromStdString(CodeBitsText(WellCode(row, col))));
}

QString PlatePanel::LegendText() const {
  return QStringLiteral("1 … %1 events").arg(counts_.total > 0 ? CellText(FullestWell()) : QStringLiteral("?"));
}

void PlatePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor text = palette().color(QPalette::WindowText);
  const QRect g = GridRect();
  const bool classified = counts_.total > 0;
  // Computed once per paint, because FullestWell scans every well.
  const double fullest = static_cast<double>(FullestWell());

  p.setPen(text);
  for (int col = 0; col < kPlateColumns; ++col) {
    const QRect r = WellRect(0, col);
    p.drawText(QRect(r.left(), 0, r.width(), kHeaderHeight), Qt::AlignCenter, QString::number(col + 1));
  }
  for (int row = 0; row < kPlateRows; ++row) {
    const QRect r = WellRect(row, 0);
    p.drawText(QRect(0, r.top(), kLabelWidth, r.height()), Qt::AlignCenter,
               QString::fromLatin1(WellRowLetter(row)));
  }

  // The counts in a font that fits the widest count into a cell.
  QFont cellFont = font();
  const int cellWidth = WellRect(0, 0).width() - 4;
  // Shrinks in half-point steps, not below 5 pt, until kWidestCell fits the cell less 4 px; this
  // runs on every paint.
  while (cellFont.pointSizeF() > 5 && QFontMetrics(cellFont).horizontalAdvance(kWidestCell) > cellWidth)
    cellFont.setPointSizeF(cellFont.pointSizeF() - 0.5);

  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) {
      const QRect r = WellRect(row, col).adjusted(1, 1, -1, -1);
      const std::int64_t n = counts_.wells[row][col];
      // The unused check comes first, so such wells never show a count, even after Load.
      if (unused_[row][col]) {
        // Left empty by the layout: grey, a dash, no count.
        p.fillRect(r, kUnusedFill);
        p.setPen(QColor(120, 120, 120));
        p.drawLine(r.center() - QPoint(4, 0), r.center() + QPoint(4, 0));
      } else if (!classified) {
        p.fillRect(r, palette().color(QPalette::Base));
      } else if (n == 0) {
        // An empty well: hatched, so it stands out from a well with few.
        p.fillRect(r, QColor(250, 250, 250));
        p.fillRect(r, QBrush(QColor(200, 60, 60), Qt::BDiagPattern));
      } else {
        const double share = fullest > 0 ? static_cast<double>(n) / fullest : 0.0;
        p.fillRect(r, ScaleColour(share));
        p.setFont(cellFont);
        // Past 0.55 of the scale the fill is dark enough that white text reads better.
        p.setPen(share > 0.55 ? Qt::white : Qt::black);
        p.drawText(r, Qt::AlignCenter, CellText(n));
        // Restores the widget font so the legend and text lines below use it.
        p.setFont(font());
        if (FewEvents(row, col)) {
          QPainterPath corner;
          corner.moveTo(r.topRight() + QPoint(1, 0));
          corner.lineTo(r.topRight() + QPoint(-8, 0));
          corner.lineTo(r.topRight() + QPoint(1, 9));
          corner.closeSubpath();
          p.fillPath(corner, kFewMark);
        }
      }
      const bool picked = selected_ && selected_->first == row && selected_->second == col;
      // The selected well gets a 2 px black frame, drawn on a 1 px smaller rect so it stays within
      // the cell.
      p.setPen(picked ? QPen(Qt::black, 2) : QPen(palette().color(QPalette::Mid), 1));
      p.drawRect(picked ? r.adjusted(0, 0, -1, -1) : r);
      if (hasFocus() && focus_ == std::make_pair(row, col)) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(r.adjusted(2, 2, -3, -3));
      }
    }

  p.setPen(text);
  // The text starts 6 px below the grid, matching the gap GridRect reserves.
  const int y = g.bottom() + 6;
  // The ambiguous line only with a margin that sets events aside.
  int line = 0;
  QString aside = AmbiguousText();
  if (const QString unused = UnusedText(); !unused.isEmpty())
    aside += (aside.isEmpty() ? QString() : QStringLiteral("; ")) + unused;
  for (const QString& t : {SummaryText(), aside, WellText()})
    if (line == 0 || !t.isEmpty())
      p.drawText(QRect(0, y + kLineHeight * line++, width(), kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, t);

  // The legend: the colour scale from 1 event to the fullest well, then the
  // marks.
  const int ly = y + kLineHeight * line + 3;
  const QRect scale(0, ly, 60, kLineHeight - 6);
  QLinearGradient gradient(scale.topLeft(), scale.topRight());
  gradient.setColorAt(0, ScaleColour(0));
  gradient.setColorAt(1, ScaleColour(1));
  p.fillRect(scale, gradient);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(scale);
  int x = scale.right() + 5;
  // Each legend label advances x by its width plus 12 px of spacing.
  auto label = [&](const QString& t) {
    p.setPen(text);
    const int w = p.fontMetrics().horizontalAdvance(t);
    p.drawText(QRect(x, ly - 3, w + 2, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, t);
    x += w + 12;
  };
  label(LegendText());
  // This swatch repeats the hatched fill of an empty well.
  const QRect empty(x, ly, 14, kLineHeight - 6);
  p.fillRect(empty, QColor(250, 250, 250));
  p.fillRect(empty, QBrush(QColor(200, 60, 60), Qt::BDiagPattern));
  x = empty.right() + 4;
  label(QStringLiteral("none"));
  // This triangle repeats the few-events corner mark.
  QPainterPath corner;
  corner.moveTo(x + 9, ly);
  corner.lineTo(x, ly);
  corner.lineTo(x + 9, ly + 9);
  corner.closeSubpath();
  p.fillPath(corner, kFewMark);
  x += 13;
  label(QStringLiteral("under 1/10 of the median"));
}

std::optional<std::pair<int, int>> PlatePanel::WellAt(const QPoint& pos) const {
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col)
      if (WellRect(row, col).contains(pos)) return std::make_pair(row, col);
  return std::nullopt;
}

void PlatePanel::Select(int row, int col) {
  // Selecting also moves the keyboard frame, so arrow keys continue from the clicked well.
  selected_ = std::make_pair(row, col);
  focus_ = *selected_;
  update();
  emit wellClicked(row, col);
}

void PlatePanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // A right-click moves the frame but not the selection; unused_ is left unchanged here.
    if (const auto well = WellAt(event->position().toPoint())) {
      focus_ = *well;
      update();
      emit wellToggled(well->first, well->second);
    }
    return;
  }
  // Buttons other than left and right go to the base class.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (const auto well = WellAt(event->position().toPoint())) Select(well->first, well->second);
}

void PlatePanel::keyPressEvent(QKeyEvent* event) {
  auto [row, col] = focus_;
  switch (event->key()) {
    // Arrow keys stop at the grid edges instead of wrapping.
    case Qt::Key_Left: col = std::max(0, col - 1); break;
    case Qt::Key_Right: col = std::min(kPlateColumns - 1, col + 1); break;
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(kPlateRows - 1, row + 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Select(row, col);
      event->accept();
      return;
    case Qt::Key_U:
      event->accept();
      emit wellToggled(row, col);
      return;
    default: QWidget::keyPressEvent(event); return;
  }
  focus_ = {row, col};
  update();
  event->accept();
}

bool PlatePanel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Returning true consumes every tooltip event. The rect passed to showText hides the tooltip
    // once the cursor leaves that well.
    auto* help = static_cast<QHelpEvent*>(event);
    if (const auto well = WellAt(help->pos()))
      QToolTip::showText(help->globalPos(), WellToolTip(well->first, well->second), this,
                         WellRect(well->first, well->second));
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace dbc
