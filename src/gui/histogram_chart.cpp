/*
 * Draws a histogram as one filled area in a Qt chart view, with a draggable vertical cursor, an
 * optional shaded band around it and a footer widget under the plot. AddPoint keeps points_ sorted
 * and ScheduleFlush batches them into the series through one queued call; Flush, which every pixel
 * query runs first, also lays out the chart and repositions the cursor items. The hidden axes
 * follow the data range, so chart mapping converts between data x and view pixels. Mouse events
 * drag the cursor through DragTo, keys only emit stepRequested, and geometry changes emit
 * plotChanged for widgets that follow the pixel columns.
 */
#include "gui/histogram_chart.h"

#include <QAreaSeries>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QLegend>
#include <QLineSeries>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace dbc {

namespace {

// Headroom above the highest point, so the peak does not touch the top.
constexpr double kHeadroom = 1.05;
// X range used while there is no finite point, so the cursor line still has a place.
constexpr double kEmptyMinX = -1.0;
constexpr double kEmptyMaxX = 1.0;
// Pixels around the plot; SetFooter adds the footer's height to the bottom one.
constexpr int kMargin = 8;

}  // namespace

HistogramChart::HistogramChart(QWidget* parent) : QChartView(parent) {
  // The view's own chart: QChartView::setChart would hand the one it made
  // back to us to delete.
  QChart* chart = this->chart();
  chart->setBackgroundRoundness(0);
  chart->setDropShadowEnabled(false);
  chart->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin));
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->legend()->setVisible(false);

  series_ = new QAreaSeries();
  // Parented to the area series, so it is deleted along with it.
  upper_ = new QLineSeries(series_);
  series_->setUpperSeries(upper_);
  series_->setName(QStringLiteral("Series"));
  series_->setColor(seriesColor_);
  series_->setPen(Qt::NoPen);
  series_->setPointsVisible(false);
  series_->setPointLabelsVisible(false);
  chart->addSeries(series_);

  axisX_ = new QValueAxis();
  axisY_ = new QValueAxis();
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  // mapToPosition and mapToValue with series_ go through these axes, so they must stay attached
  // even though hidden.
  series_->attachAxis(axisX_);
  series_->attachAxis(axisY_);
  axisX_->setVisible(false);
  axisY_->setVisible(false);
  axisY_->setLabelFormat(QStringLiteral("%.0f"));

  cursorHalo_ = new QGraphicsLineItem(chart);
  cursorHalo_->setPen(QPen(Qt::white, 3));
  cursorHalo_->setZValue(999);
  band_ = new QGraphicsRectItem(chart);
  band_->setPen(Qt::NoPen);
  band_->setBrush(QColor(70, 110, 200, 60));
  band_->setZValue(998);
  band_->hide();
  bandText_ = new QGraphicsSimpleTextItem(chart);
  bandText_->setZValue(1001);
  bandText_->hide();
  cursorLine_ = new QGraphicsLineItem(chart);
  cursorLine_->setPen(QPen(Qt::black, 1));
  cursorLine_->setZValue(1000);

  setRenderHint(QPainter::Antialiasing);
  setRubberBand(QChartView::NoRubberBand);
  setFocusPolicy(Qt::StrongFocus);
  // Tracking delivers moves without a button held, so the pointer can change shape over the
  // cursor.
  viewport()->setMouseTracking(true);

  ApplyBackground();
  ApplyTitle();
  ApplyRange();

  // Both signals move pixel positions: the cursor items are replaced and followers such as the
  // ruler are told to redraw.
  connect(chart, &QChart::plotAreaChanged, this, [this] {
    PlaceCursorLine();
    emit plotChanged();
  });
  connect(axisX_, &QValueAxis::rangeChanged, this, [this] {
    PlaceCursorLine();
    emit plotChanged();
  });
}

void HistogramChart::Clear() {
  points_.clear();
  ScheduleFlush();
}

// upper_bound inserts after any equal x, so equal x keep their arrival order. Example: points at x
// 1 and 3, adding x 2 goes between them, and adding x 5 takes the append shortcut.
void HistogramChart::AddPoint(double x, double y) {
  const QPointF p(x, y);
  if (points_.isEmpty() || x >= points_.back().x()) {
    points_.append(p);
  } else {
    auto at = std::upper_bound(points_.begin(), points_.end(), x,
                               [](double v, const QPointF& q) { return v < q.x(); });
    points_.insert(at, p);
  }
  ScheduleFlush();
}

// pending_ marks new data; flushQueued_ keeps it to one queued call per event-loop turn. Example:
// 1024 AddPoint calls in one turn lead to one replace of the series.
void HistogramChart::ScheduleFlush() {
  pending_ = true;
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushQueued_ = false;
        Flush();
      },
      Qt::QueuedConnection);
}

// Also called directly by the pixel queries; the queued call that follows then finds pending_
// false and only repositions the cursor.
void HistogramChart::Flush() {
  if (pending_) {
    pending_ = false;
    upper_->replace(points_);
    ApplyRange();
  }
  // Pixel positions are valid only once the chart has laid out its plot
  // area for the current size, which Qt otherwise does on a later event.
  if (!chart()->layout()->isActivated()) chart()->layout()->activate();
  PlaceCursorLine();
}

// Example: for 1024 points the inner peak covers indices 1..1022; for two or fewer points all of
// them count. The peak starts at 0, so all-negative y give 0, and non-finite y are skipped. If the
// inner points are all zero, the ends count after all.
double HistogramChart::VerticalPeak(const QList<QPointF>& points) {
  const qsizetype n = points.size();
  const qsizetype first = n > 2 ? 1 : 0, last = n > 2 ? n - 1 : n;
  auto peakOf = [&points](qsizetype from, qsizetype to) {
    double peak = 0.0;
    for (qsizetype i = from; i < to; ++i)
      if (std::isfinite(points[i].y())) peak = std::max(peak, points[i].y());
    return peak;
  };
  const double inner = peakOf(first, last);
  return inner > 0.0 ? inner : peakOf(0, n);
}

// Points with a non-finite x or y do not widen the range. minY starts at 0, so the vertical range
// always includes 0 and drops below it only for negative counts.
void HistogramChart::ApplyRange() {
  double minX = kEmptyMinX, maxX = kEmptyMaxX, minY = 0.0;
  bool any = false;
  for (const QPointF& p : points_) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    if (!any) {
      minX = maxX = p.x();
      any = true;
    }
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
  }
  const double maxY = VerticalPeak(points_);
  // Also hit when every finite point has the same x. Example: a single point at x 5 gives the
  // range 4.5..5.5.
  if (!(maxX > minX)) {
    // One point (a histogram of equal values): centre it.
    minX -= 0.5;
    maxX += 0.5;
  }
  axisX_->setRange(minX, maxX);
  // A zero peak still gets the range 0..1, so the axis never spans nothing.
  axisY_->setRange(minY, maxY > 0.0 ? maxY * kHeadroom : 1.0);
}

void HistogramChart::SetCursorX(double x) {
  // points_ is sorted, so front and back hold the smallest and largest x.
  if (!points_.isEmpty() && std::isfinite(x)) x = std::clamp(x, points_.front().x(), points_.back().x());
  if (x == cursorX_) return;
  cursorX_ = x;
  // Flush applies any pending points and places the line before listeners hear of the move.
  Flush();
  emit cursorChanged(cursorX_);
}

// The plot area is in chart coordinates; it goes through the scene and then the view transform to
// view pixels. Flush first so the layout matches the current size.
QRectF HistogramChart::PlotRect() {
  Flush();
  const QRectF inChart = chart()->plotArea();
  return viewportTransform().mapRect(chart()->mapRectToScene(inChart));
}

double HistogramChart::CursorPixelX() { return PixelXOf(cursorX_); }

double HistogramChart::PixelXOf(double x) {
  Flush();
  // Only x matters; the y is set to the axis minimum so the mapped point stays on the plot.
  const QPointF inChart = chart()->mapToPosition(QPointF(x, axisY_->min()), series_);
  return viewportTransform().map(chart()->mapToScene(inChart)).x();
}

void HistogramChart::SetFooter(QWidget* footer, int height) {
  footer_ = footer;
  footerHeight_ = height;
  // Widening the bottom margin by height keeps the plot area above the footer; resizeEvent keeps
  // the footer's geometry in step afterwards.
  chart()->setMargins(QMargins(kMargin, kMargin, kMargin, kMargin + height));
  if (footer_) footer_->setGeometry(0, viewport()->height() - height, viewport()->width(), height);
}

double HistogramChart::ValueAtPixelX(double px) {
  const QRectF plot = PlotRect();
  // The inverse of PixelXOf; the plot's vertical centre keeps the mapped point inside the plot
  // area.
  const QPointF scene = viewportTransform().inverted().map(QPointF(px, plot.center().y()));
  return chart()->mapToValue(chart()->mapFromScene(scene), series_).x();
}

bool HistogramChart::CursorShown() const { return cursorLine_->isVisible(); }

void HistogramChart::SetMargin(double decades, std::int64_t setAside) {
  // A non-finite or non-positive width turns the band off.
  margin_ = std::isfinite(decades) && decades > 0 ? decades : 0;
  setAside_ = setAside;
  PlaceCursorLine();
}

QString HistogramChart::MarginText() const {
  if (margin_ <= 0) return {};
  // The English locale groups digits: 12345 is written "12,345".
  return QStringLiteral("margin: %1 events set aside")
      .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(setAside_)));
}

QRectF HistogramChart::MarginRect() {
  Flush();
  // A hidden band means no margin is drawn or the cursor is off the plot.
  if (!band_->isVisible()) return {};
  return viewportTransform().mapRect(chart()->mapRectToScene(band_->rect()));
}

// Works in chart coordinates, since the items are children of the chart. The band and its text are
// hidden first, so a stale band never outlives a change of cursor or margin.
void HistogramChart::PlaceCursorLine() {
  const QRectF plot = chart()->plotArea();
  const double px = chart()->mapToPosition(QPointF(cursorX_, axisY_->min()), series_).x();
  band_->hide();
  bandText_->hide();
  // No points, an unlaid plot, or a cursor outside the plot (with the same half-pixel tolerance
  // the ruler uses) hides the line and halo.
  if (points_.isEmpty() || plot.isEmpty() || !std::isfinite(px) || px < plot.left() - 0.5 || px > plot.right() + 0.5) {
    cursorLine_->hide();
    cursorHalo_->hide();
    return;
  }
  if (margin_ > 0) {
    const double lo = chart()->mapToPosition(QPointF(cursorX_ - margin_, axisY_->min()), series_).x();
    const double hi = chart()->mapToPosition(QPointF(cursorX_ + margin_, axisY_->min()), series_).x();
    // The band covers cursorX_ ± margin_ in data x, clipped to the plot; nothing is drawn once the
    // clipping leaves no width.
    const double left = std::max(plot.left(), std::min(lo, hi)), right = std::min(plot.right(), std::max(lo, hi));
    if (right > left) {
      band_->setRect(QRectF(left, plot.top(), right - left, plot.height()));
      band_->show();
      bandText_->setText(MarginText());
      const QRectF t = bandText_->boundingRect();
      // At the top, on the side of the cursor with more room.
      const double tx = px + 6 + t.width() <= plot.right() ? px + 6 : std::max(plot.left(), px - 6 - t.width());
      bandText_->setPos(tx, plot.top() + 2);
      bandText_->show();
    }
  }
  cursorLine_->setLine(px, plot.top(), px, plot.bottom());
  cursorHalo_->setLine(px, plot.top(), px, plot.bottom());
  cursorLine_->show();
  cursorHalo_->show();
}

bool HistogramChart::NearCursor(const QPointF& viewPos) {
  // PlotRect runs first because it flushes, which can change whether the line is shown.
  const QRectF plot = PlotRect();
  if (!cursorLine_->isVisible()) return false;
  // The grab reaches kGrabDistance above and below the plot as well as to each side of the line.
  if (viewPos.y() < plot.top() - kGrabDistance || viewPos.y() > plot.bottom() + kGrabDistance)
    return false;
  return std::abs(viewPos.x() - CursorPixelX()) <= kGrabDistance;
}

void HistogramChart::DragTo(double viewX) {
  const QRectF plot = PlotRect();
  // The max guard keeps the clamp bounds ordered when the plot has no width.
  const double px = std::clamp(viewX, plot.left(), std::max(plot.left(), plot.right()));
  double x = ValueAtPixelX(px);
  if (!points_.isEmpty() && std::isfinite(x)) x = std::clamp(x, points_.front().x(), points_.back().x());
  // A move to the same x emits nothing.
  if (!std::isfinite(x) || x == cursorX_) return;
  cursorX_ = x;
  PlaceCursorLine();
  emit cursorChanged(cursorX_);
  emit cursorDragged(cursorX_);
}

void HistogramChart::mousePressEvent(QMouseEvent* event) {
  // Grabbing near the line does not move the cursor, so a press a few pixels off does not make it
  // jump.
  if (event->button() == Qt::LeftButton && NearCursor(event->position())) {
    dragging_ = true;
    viewport()->setCursor(Qt::SizeHorCursor);
    event->accept();
    return;
  }
  // A click elsewhere in the plot brings the cursor there.
  const QRectF plot = PlotRect();
  if (event->button() == Qt::LeftButton && !points_.isEmpty() && plot.contains(event->position())) {
    dragging_ = true;
    viewport()->setCursor(Qt::SizeHorCursor);
    DragTo(event->position().x());
    event->accept();
    return;
  }
  QChartView::mousePressEvent(event);
}

// Without a drag, the pointer only shows whether the line can be grabbed.
void HistogramChart::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    DragTo(event->position().x());
    event->accept();
    return;
  }
  if (NearCursor(event->position()))
    viewport()->setCursor(Qt::SizeHorCursor);
  else
    viewport()->unsetCursor();
  QChartView::mouseMoveEvent(event);
}

void HistogramChart::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    // A final DragTo takes the release position; dragFinished is emitted even if the cursor did
    // not move.
    DragTo(event->position().x());
    dragging_ = false;
    if (!NearCursor(event->position())) viewport()->unsetCursor();
    event->accept();
    emit dragFinished(cursorX_);
    return;
  }
  QChartView::mouseReleaseEvent(event);
}

void HistogramChart::mouseDoubleClickEvent(QMouseEvent* event) {
  // Ends any drag started by the first press, so the release that follows goes to QChartView.
  dragging_ = false;
  event->accept();
  emit doubleClicked();
}

void HistogramChart::keyPressEvent(QKeyEvent* event) {
  // Shift multiplies the step by 10; the chart itself does not move the cursor.
  const int unit = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    emit stepRequested(event->key() == Qt::Key_Left ? -unit : unit);
    event->accept();
    return;
  }
  QChartView::keyPressEvent(event);
}

void HistogramChart::focusInEvent(QFocusEvent* event) {
  QChartView::focusInEvent(event);
  // Redraws the background so the focus frame appears or disappears.
  ApplyBackground();
}

void HistogramChart::focusOutEvent(QFocusEvent* event) {
  QChartView::focusOutEvent(event);
  ApplyBackground();
}

void HistogramChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  // Keeps the footer pinned to the bottom of the viewport at full width.
  if (footer_)
    footer_->setGeometry(0, viewport()->height() - footerHeight_, viewport()->width(), footerHeight_);
  // Flush activates the layout for the new size and places the cursor again.
  Flush();
}

void HistogramChart::SetSeriesColor(const QColor& color) {
  seriesColor_ = color;
  series_->setColor(color);
}

// The ruler under the plot is the horizontal axis, in measured values; a
// second one in decades of the log scale would only confuse. The vertical
// axis counts events: whole numbers.
void HistogramChart::SetAxesVisible(bool visible) {
  // Stored for the getter, although only the vertical axis follows it.
  axesVisible_ = visible;
  axisX_->setVisible(false);
  axisY_->setVisible(visible);
}

void HistogramChart::SetLegendVisible(bool visible) {
  legendVisible_ = visible;
  chart()->legend()->setVisible(visible);
}

void HistogramChart::SetTitleVisible(bool visible) {
  titleVisible_ = visible;
  ApplyTitle();
}

void HistogramChart::SetTitleText(const QString& text) {
  titleText_ = text;
  ApplyTitle();
}

// A hidden title sets an empty one but keeps titleText_ for later.
void HistogramChart::ApplyTitle() { chart()->setTitle(titleVisible_ ? titleText_ : QString()); }

void HistogramChart::SetGradient(const QColor& top, const QColor& bottom) {
  gradientTop_ = top;
  gradientBottom_ = bottom;
  ApplyBackground();
}

void HistogramChart::ApplyBackground() {
  // Relative to each item's own rectangle: top edge at 0, bottom edge at 1.
  QLinearGradient gradient(0.0, 0.0, 0.0, 1.0);
  // The same gradient fills both the chart and the plot area, each stretched over its own
  // rectangle.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0.0, gradientTop_);
  gradient.setColorAt(1.0, gradientBottom_);
  chart()->setBackgroundBrush(gradient);
  // The focus shows as a frame around the chart.
  chart()->setBackgroundPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2) : QPen(Qt::NoPen));
  chart()->setPlotAreaBackgroundBrush(gradient);
  chart()->setPlotAreaBackgroundPen(Qt::NoPen);
  chart()->setPlotAreaBackgroundVisible(true);
}

}  // namespace dbc
