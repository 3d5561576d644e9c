/*
 * Draws one row per bit, stacked top to bottom, each with a text label on the left and a filled
 * histogram plot on the right, crossed by its threshold line and an optional shaded band. The
 * setters store data in per-bit BitRow entries and schedule repaints. paintEvent reads that data
 * back through Row, BitRect and PlotRect, which derive all geometry from the current widget size,
 * so nothing is cached across resizes. ThresholdPixelX and MarginRect map data x values to pixels
 * over the span from the first to the last point. Bit numbers are 1-based throughout.
 */
#include "gui/histogram_strip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "gui/histogram_chart.h"

namespace dbc {

namespace {

// Pixels kept clear above, below and right of each plot, so the plots of adjacent rows never
// touch.
constexpr int kRowGap = 2;

}  // namespace

HistogramStrip::HistogramStrip(QWidget* parent) : QWidget(parent), color_(HistogramChart::kSeriesColor) {
  setObjectName(QStringLiteral("HistogramStrip"));
  setFocusPolicy(Qt::StrongFocus);
}

void HistogramStrip::SetMargin(double decades) {
  // NaN, infinity, zero and negative values all become 0, which MarginRect treats as no band.
  margin_ = std::isfinite(decades) && decades > 0 ? decades : 0;
  update();
}

QRectF HistogramStrip::MarginRect(int bit) const {
  const BitRow& r = Row(bit);
  // Reuses ThresholdPixelX's checks: with fewer than two points, a non-increasing x span or a
  // threshold outside it, there is no band, and x1 - x0 stays positive for the division below.
  if (margin_ <= 0 || ThresholdPixelX(bit) < 0) return {};
  const double x0 = r.points.front().x(), x1 = r.points.back().x();
  const QRectF plot = PlotRect(bit);
  // The clamp clips the band to the plotted span. For example, points from 0 to 4, threshold 3.5
  // and margin 1 give 2.5..4.5, clamped to 2.5..4, so the band stops at the plot's right edge.
  auto px = [&](double x) { return plot.left() + (std::clamp(x, x0, x1) - x0) / (x1 - x0) * plot.width(); };
  const double left = px(r.threshold - margin_), right = px(r.threshold + margin_);
  // A band clipped to zero width yields an empty rect, which paintEvent skips.
  return right > left ? QRectF(left, plot.top(), right - left, plot.height()) : QRectF();
}

void HistogramStrip::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Up moves toward bit 1, the top row; the clamp stops the frame at the first and last rows
      // instead of wrapping.
      focusBit_ = std::clamp(focusBit_ + (event->key() == Qt::Key_Up ? -1 : 1), 1, kBits);
      update();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Only emits the signal; the highlighted current row changes only through SetCurrentBit.
    case Qt::Key_Space: emit bitClicked(focusBit_); break;
    // Other keys go to the base class unaccepted, so they can still propagate to the parent.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

const HistogramStrip::BitRow& HistogramStrip::Row(int bit) const {
  // Bit numbers are clamped rather than rejected, so bit 0 reads row 1 and bit 9 reads row 7, and
  // at() cannot throw.
  return rows_.at(static_cast<std::size_t>(std::clamp(bit, 1, kBits) - 1));
}

HistogramStrip::BitRow& HistogramStrip::Row(int bit) {
  return rows_.at(static_cast<std::size_t>(std::clamp(bit, 1, kBits) - 1));
}

void HistogramStrip::SetBit(int bit, const QString& parameter, QList<QPointF> points, double threshold) {
  BitRow& r = Row(bit);
  r.parameter = parameter;
  r.points = std::move(points);
  r.threshold = threshold;
  // The peak is recomputed only here, so the vertical scale follows new points but not threshold
  // changes.
  r.peak = HistogramChart::VerticalPeak(r.points);
  update();
}

void HistogramStrip::SetThreshold(int bit, double threshold) {
  Row(bit).threshold = threshold;
  // Only this bit's row is repainted, because a threshold affects nothing outside its own row.
  update(BitRect(bit));
}

void HistogramStrip::SetCurrentBit(int bit) {
  current_ = std::clamp(bit, 1, kBits);
  focusBit_ = current_;
  update();
}

void HistogramStrip::SetSeriesColor(const QColor& color) {
  color_ = color;
  update();
}

void HistogramStrip::SetQuality(int bit, const QString& line, const QString& warnings) {
  BitRow& r = Row(bit);
  // Unchanged input returns early, which skips the tooltip rebuild and the repaint.
  if (r.quality == line && r.warnings == warnings) return;
  r.quality = line;
  r.warnings = warnings;
  QString tip = QStringLiteral("Click a channel to show it in the chart");
  // The tooltip joins the warnings of every bit, so it is rebuilt from all rows on each change.
  for (int b = 1; b <= kBits; ++b)
    if (!Row(b).warnings.isEmpty()) tip += QStringLiteral("\n") + Row(b).warnings;
  setToolTip(tip);
  update();
}

QString HistogramStrip::Label(int bit) const {
  const BitRow& r = Row(bit);
  return QString::number(bit) + QStringLiteral("  ") + (r.parameter.isEmpty() ? QStringLiteral("-") : r.parameter);
}

QSize HistogramStrip::sizeHint() const { return {420, kBits * 30}; }

QSize HistogramStrip::minimumSizeHint() const { return {kLabelWidth + 80, kBits * 16}; }

QRect HistogramStrip::BitRect(int bit) const {
  // Integer division shares the height equally and leaves any remainder unused at the bottom; for
  // example, height 215 gives seven rows of 30 px and 5 px spare.
  const int h = height() / kBits;
  return {0, (std::clamp(bit, 1, kBits) - 1) * h, width(), h};
}

QRectF HistogramStrip::PlotRect(int bit) const {
  const QRect r = BitRect(bit);
  return QRectF(r.left() + kLabelWidth, r.top() + kRowGap, r.width() - kLabelWidth - kRowGap,
                r.height() - 2 * kRowGap);
}

double HistogramStrip::ThresholdPixelX(int bit) const {
  const BitRow& r = Row(bit);
  if (r.points.size() < 2) return -1;
  const double x0 = r.points.front().x(), x1 = r.points.back().x();
  if (!(x1 > x0) || r.threshold < x0 || r.threshold > x1) return -1;
  const QRectF plot = PlotRect(bit);
  // Linear map from data x to pixels. For points spanning 0..10, threshold 2.5, and a 200 px plot
  // starting at x 120, the result is 120 + 0.25 * 200 = 170.
  return plot.left() + (r.threshold - x0) / (x1 - x0) * plot.width();
}

void HistogramStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor text = palette().color(QPalette::WindowText);
  for (int bit = 1; bit <= kBits; ++bit) {
    const BitRow& r = Row(bit);
    const QRect row = BitRect(bit);
    const QRectF plot = PlotRect(bit);
    // The current row gets a lightened highlight behind both its label and its plot.
    if (bit == current_) p.fillRect(row, palette().color(QPalette::Highlight).lighter(185));
    p.setPen(text);
    const QString second = r.warnings.isEmpty() ? r.quality : r.warnings;
    const int lineHeight = p.fontMetrics().height();
    // A second line is shown only when the row is at least two font lines tall; otherwise the
    // label alone is centred vertically.
    const bool twoLines = !second.isEmpty() && row.height() >= 2 * lineHeight;
    const QRect labelRect(row.left() + 4, row.top(), kLabelWidth - 8, twoLines ? row.height() / 2 : row.height());
    p.drawText(labelRect, twoLines ? (Qt::AlignBottom | Qt::AlignLeft) : (Qt::AlignVCenter | Qt::AlignLeft),
               p.fontMetrics().elidedText(Label(bit), Qt::ElideRight, kLabelWidth - 8));
    if (twoLines) {
      QFont small = p.font();
      // The second line uses 85% of the label's font size; save/restore keeps this font and pen
      // from leaking into later rows.
      small.setPointSizeF(small.pointSizeF() * 0.85);
      p.save();
      p.setFont(small);
      if (!r.warnings.isEmpty()) p.setPen(QColor(0xb7, 0x1c, 0x1c));
      p.drawText(QRect(labelRect.left(), labelRect.bottom() + 1, labelRect.width(), row.height() / 2),
                 Qt::AlignTop | Qt::AlignLeft, p.fontMetrics().elidedText(second, Qt::ElideRight, kLabelWidth - 8));
      p.restore();
    }
    p.fillRect(plot, palette().color(QPalette::Base));
    // A zero peak would divide by zero in the vertical scale, so such rows show only the empty
    // plot frame.
    if (r.points.size() >= 2 && r.peak > 0) {
      const double x0 = r.points.front().x(), x1 = r.points.back().x();
      // When all x values are equal, sx is 0 and every point lands on the plot's left edge.
      const double sx = x1 > x0 ? plot.width() / (x1 - x0) : 0.0;
      QPainterPath area(QPointF(plot.left(), plot.bottom()));
      for (const QPointF& q : r.points) {
        // Values above the peak are capped at the top of the plot; y becomes a 0..1 fraction of
        // the plot height.
        const double y = std::min(q.y(), r.peak) / r.peak;
        area.lineTo(plot.left() + (q.x() - x0) * sx, plot.bottom() - y * plot.height());
      }
      // Closing along the bottom edge back to the start turns the curve into a filled area.
      area.lineTo(plot.right(), plot.bottom());
      area.closeSubpath();
      p.fillPath(area, color_);
      // The translucent band is painted after the area so it tints the histogram, and before the
      // threshold line so the line stays on top.
      if (const QRectF band = MarginRect(bit); !band.isEmpty()) p.fillRect(band, QColor(70, 110, 200, 60));
      const double tx = ThresholdPixelX(bit);
      if (tx >= 0) {
        // A wide white line under a thin black one keeps the threshold visible over both light and
        // dark fills.
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(QPointF(tx, plot.top()), QPointF(tx, plot.bottom()));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(tx, plot.top()), QPointF(tx, plot.bottom()));
      }
    }
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRect(plot);
    if (hasFocus() && bit == focusBit_) {
      p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
      p.drawRect(QRectF(row).adjusted(1, 1, -1, -1));
    }
  }
}

void HistogramStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  for (int bit = 1; bit <= kBits; ++bit)
    if (BitRect(bit).contains(event->position().toPoint())) {
      emit bitClicked(bit);
      return;
    }
}

}  // namespace dbc
