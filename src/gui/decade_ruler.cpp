/*
 * Draws the ruler ticks handed to SetTicks at the chart's pixel columns, with each tick outside
 * the plot's horizontal span dropped. Place does all the layout: it maps each tick through the
 * chart, then picks labels in order of weight and keeps only those clear of labels already kept.
 * paintEvent, VisibleLabels and VisibleLabelRects each run Place afresh, so what they report
 * matches what is drawn at the current size. The widget repaints whenever the chart emits
 * plotChanged.
 */
#include "gui/decade_ruler.h"

#include <QPainter>
#include <algorithm>

#include "gui/histogram_chart.h"

namespace dbc {

namespace {

// Major ticks are the longer ones; labels start one pixel below a major tick's end, whatever the
// tick's own length.
constexpr double kMajorLength = 5;
constexpr double kMinorLength = 3;
constexpr double kLabelGap = 8;  // least room between two labels

}  // namespace

// The ruler is a child of the viewport, and SetFooter stretches it across the viewport's full
// width from x 0, so the chart's view pixel columns serve as the ruler's own x without conversion.
DecadeRuler::DecadeRuler(HistogramChart* chart) : QWidget(chart->viewport()), chart_(chart) {
  setObjectName(QStringLiteral("DecadeRuler"));
  // Clicks and drags fall through to the chart underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  chart->SetFooter(this, kHeight);
  connect(chart, &HistogramChart::plotChanged, this, qOverload<>(&QWidget::update));
  show();
}

void DecadeRuler::SetTicks(std::vector<RulerTick> ticks) {
  ticks_ = std::move(ticks);
  update();
}

std::vector<DecadeRuler::Placed> DecadeRuler::Place() const {
  std::vector<Placed> placed;
  const QRectF plot = chart_->PlotRect();
  const QFontMetricsF fm(font());
  for (const RulerTick& t : ticks_) {
    const double px = chart_->PixelXOf(t.x);
    // Half a pixel of tolerance keeps a tick that sits on the plot's edge, matching the chart's
    // own test for its cursor.
    if (px >= plot.left() - 0.5 && px <= plot.right() + 0.5) placed.push_back({px, &t, QRectF()});
  }
  // Labels take their places by weight (0 first, then the larger values),
  // each kept only clear of every label already placed, so that crowded
  // small and negative decades give way instead of touching.
  std::vector<std::size_t> order(placed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort keeps ticks of equal weight in their given order, so the earlier tick wins a
  // tie.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return placed[a].tick->weight > placed[b].tick->weight; });
  std::vector<QRectF> taken;
  for (const std::size_t i : order) {
    Placed& p = placed[i];
    if (p.tick->label.empty()) continue;
    const QString text = QString::fromStdString(p.tick->label);
    const double w = fm.horizontalAdvance(text);
    QRectF r(p.px - w / 2, kMajorLength + 1, w, fm.height());
    // Labels at the ends stay inside the ruler.
    if (r.left() < 0) r.moveLeft(0);
    if (r.right() > width()) r.moveRight(width());
    // Example: a label 30 wide at px 100 spans 85..115 and is tested as 77..123, so a kept label
    // starting at 120 makes this one give way.
    const QRectF padded = r.adjusted(-kLabelGap, 0, kLabelGap, 0);
    // Only the unpadded rectangle is stored, so every pair of kept labels stays at least kLabelGap
    // apart on each side.
    if (std::none_of(taken.begin(), taken.end(), [&](const QRectF& o) { return o.intersects(padded); })) {
      p.labelRect = r;
      taken.push_back(r);
    }
  }
  return placed;
}

QStringList DecadeRuler::VisibleLabels() const {
  QStringList labels;
  for (const Placed& p : Place())
    if (!p.labelRect.isEmpty()) labels << QString::fromStdString(p.tick->label);
  return labels;
}

QList<QRectF> DecadeRuler::VisibleLabelRects() const {
  QList<QRectF> rects;
  for (const Placed& p : Place())
    if (!p.labelRect.isEmpty()) rects << p.labelRect;
  return rects;
}

void DecadeRuler::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  for (const Placed& p : Place()) {
    const double length = p.tick->major ? kMajorLength : kMinorLength;
    painter.drawLine(QPointF(p.px, 0), QPointF(p.px, length));
    if (!p.labelRect.isEmpty())
      painter.drawText(p.labelRect, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(p.tick->label));
  }
}

}  // namespace dbc
