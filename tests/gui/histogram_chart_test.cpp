// The histogram chart: its look, point order, and the threshold cursor as
// the program places it and as the mouse drags it.
#include "gui/histogram_chart.h"

#include <QApplication>
#include <QAreaSeries>
#include <QLegend>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <cmath>

#include "app/report/value_ruler.h"
#include "gui/decade_ruler.h"
#include "gui_test_helpers.h"
#include "stats/log_scale.h"

using dbc::HistogramChart;
using dbc::guitest::Drag;
using dbc::guitest::Hover;

namespace {

// A two-population histogram over 0 .. 10 of 200 points.
void AddHistogram(HistogramChart& chart) {
  // 200 points at x = 0, 0.05, …, 9.95: a bump of height 1 at x = 2 and one of height 0.5 at x =
  // 7. The tails add almost nothing, so the highest value is about 1.0.
  for (int i = 0; i < 200; ++i) {
    const double x = i * 0.05;
    chart.AddPoint(x, std::exp(-(x - 2) * (x - 2)) + 0.5 * std::exp(-(x - 7) * (x - 7)));
  }
}

}  // namespace

class HistogramChartTest : public QObject {
  Q_OBJECT

 private slots:
  // The chart's look as it is straight after construction, before any points or settings.
  void looksAsSet() {
    HistogramChart chart;
    QAreaSeries* s = chart.Series();
    QCOMPARE(s->color(), QColor(255, 128, 64));
    QCOMPARE(s->pen().style(), Qt::NoPen);
    QVERIFY(!s->pointsVisible());
    QVERIFY(!s->pointLabelsVisible());
    QCOMPARE(s->lowerSeries(), nullptr);
    QVERIFY(!chart.chart()->legend()->isVisible());
    QVERIFY(chart.chart()->title().isEmpty());
    for (QAbstractAxis* axis : chart.chart()->axes()) QVERIFY(!axis->isVisible());
    QCOMPARE(chart.chart()->series().size(), 1);

    // The chart background and the plot area background must carry the same white-to-grey vertical
    // gradient.
    for (const QBrush& brush :
         {chart.chart()->backgroundBrush(), chart.chart()->plotAreaBackgroundBrush()}) {
      QCOMPARE(brush.style(), Qt::LinearGradientPattern);
      const auto* g = static_cast<const QLinearGradient*>(brush.gradient());
      // Start above the final stop with the same x makes a purely vertical gradient, white at the
      // top and grey at the bottom.
      QVERIFY(g->start().y() < g->finalStop().y());  // runs top to bottom
      QCOMPARE(g->start().x(), g->finalStop().x());
      QCOMPARE(g->stops().front().second, QColor(255, 255, 255));
      QCOMPARE(g->stops().back().second, QColor(234, 234, 234));
    }
    QVERIFY(chart.chart()->isPlotAreaBackgroundVisible());
  }

  // Points are stored in ascending x whatever order they are added in; a point with the same x as
  // an earlier one goes after it.
  void pointsAreKeptInAscendingX() {
    HistogramChart chart;
    chart.AddPoint(3, 1);
    chart.AddPoint(1, 2);
    chart.AddPoint(2, 5);
    chart.AddPoint(2, 7);  // equal x: after the earlier one
    chart.AddPoint(0.5, 4);
    const QList<QPointF> expected{{0.5, 4}, {1, 2}, {2, 5}, {2, 7}, {3, 1}};
    QCOMPARE(chart.Points(), expected);
    // QTRY_COMPARE keeps processing events until the values match or it times out, since the drawn
    // series is not updated in the same call as AddPoint.
    QTRY_COMPARE(chart.Series()->upperSeries()->points(), expected);

    chart.Clear();
    QVERIFY(chart.Points().isEmpty());
    // Clear empties the stored points at once, and the drawn series follows once events are
    // processed.
    QTRY_COMPARE(chart.Series()->upperSeries()->count(), 0);
  }

  void axesSpanThePoints() {
    HistogramChart chart;
    chart.resize(400, 200);
    AddHistogram(chart);
    chart.SetCursorX(1.0);  // hands the points over at once
    auto* x = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Horizontal).front());
    auto* y = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).front());
    QCOMPARE(x->min(), 0.0);
    // The horizontal axis ends exactly at the last point, 199 × 0.05 = 9.95, with no padding
    // beyond the data.
    QCOMPARE(x->max(), 199 * 0.05);
    QCOMPARE(y->min(), 0.0);
    // The bump at x = 2 reaches 1.0, and the vertical axis leaves room above it.
    QVERIFY(y->max() >= 1.0);
    QCOMPARE(chart.Series()->upperSeries()->count(), 200);
  }

  void placedCursorReportsOnlyRealMoves() {
    HistogramChart chart;
    QSignalSpy changed(&chart, &HistogramChart::cursorChanged);
    QSignalSpy dragged(&chart, &HistogramChart::cursorDragged);
    // A new chart's cursor starts at 0.0, so placing it there again emits nothing.
    chart.SetCursorX(0.0);  // where it already is
    QCOMPARE(changed.count(), 0);
    chart.SetCursorX(0.25);
    QCOMPARE(changed.count(), 1);
    // front().front() is the first argument of the first emission: the new x.
    QCOMPARE(changed.front().front().toDouble(), 0.25);
    QCOMPARE(chart.CursorX(), 0.25);
    chart.SetCursorX(0.25);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dragged.count(), 0);  // the program moved it, not the user
  }

  // Data-driven with one row; the start of 4.5 lies inside the 0 to 9.95 span of the histogram.
  void dragMovesTheCursorWithThePointer_data() {
    QTest::addColumn<bool>("withHistogram");
    QTest::addColumn<double>("start");
    QTest::newRow("histogram") << true << 4.5;
  }
  void dragMovesTheCursorWithThePointer() {
    QFETCH(bool, withHistogram);
    QFETCH(double, start);
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    if (withHistogram) AddHistogram(chart);
    chart.SetCursorX(start);
    QCOMPARE(chart.CursorX(), start);

    QSignalSpy dragged(&chart, &HistogramChart::cursorDragged);
    const QRectF plot = chart.PlotRect();
    const double px = chart.CursorPixelX();
    QVERIFY(px > plot.left() && px < plot.right());
    // The press lands 2 px right of the line, close enough to grab it. The release is 80 px right
    // of the line and 30 px lower, and the vertical move must not matter.
    const QPointF from(px + 2, plot.center().y());  // grabbed a little off the line
    const QPointF to(px + 80, plot.center().y() + 30);
    Drag(chart.viewport(), from, to);

    // The line stays under the pointer: it moved by the pointer's distance.
    QVERIFY(!dragged.isEmpty());
    QCOMPARE(dragged.back().front().toDouble(), chart.CursorX());
    // The line ends at the pointer's release x to within 0.01 px.
    QVERIFY(std::abs(chart.CursorPixelX() - (px + 80)) < 0.01);
    // Exact equality: the stored value is the one the pixel-to-value mapping gives for the release
    // point.
    QCOMPARE(chart.CursorX(), chart.ValueAtPixelX(px + 80));
    QVERIFY(chart.CursorX() > start);

    // Past the plot's edge the cursor stops at the edge.
    Drag(chart.viewport(), QPointF(chart.CursorPixelX(), plot.center().y()),
         QPointF(plot.right() + 100, plot.center().y()));
    // A release 100 px beyond the plot's right edge leaves the line at that edge.
    QVERIFY(std::abs(chart.CursorPixelX() - plot.right()) < 0.01);
  }

  // A press away from the line brings the cursor there and drags it on;
  // a press outside the plot does nothing.
  void pressAwayFromTheLineBringsTheCursor() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    AddHistogram(chart);
    chart.SetCursorX(5.0);
    QSignalSpy dragged(&chart, &HistogramChart::cursorDragged);
    const double px = chart.CursorPixelX();
    const double y = chart.PlotRect().center().y();
    // The press lands kGrabDistance + 3 px from the line: too far to grab it, but inside the plot,
    // so the cursor jumps to the press and follows the drag to px + 100.
    Drag(chart.viewport(), QPointF(px + HistogramChart::kGrabDistance + 3, y), QPointF(px + 100, y));
    QVERIFY(!dragged.isEmpty());
    QVERIFY(std::abs(chart.CursorPixelX() - (px + 100)) < 0.01);
    const double x = chart.CursorX();
    // A press 5 px above the plot's top edge is outside the plot, and the cursor does not move.
    Drag(chart.viewport(), QPointF(px, chart.PlotRect().top() - 5), QPointF(px + 40, chart.PlotRect().top() - 5));
    QCOMPARE(chart.CursorX(), x);
  }

  // No points: no cursor to see or grab, and the program's position is kept
  // until there are points; then it is put on them.
  void anEmptyChartDrawsNoCursor() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    // 50 lies far beyond any data, but with no points the value is stored unchanged.
    chart.SetCursorX(50.0);
    QVERIFY(!chart.CursorShown());
    const double y = chart.PlotRect().center().y();
    Drag(chart.viewport(), QPointF(chart.PlotRect().center().x(), y), QPointF(chart.PlotRect().right() - 5, y));
    QCOMPARE(chart.CursorX(), 50.0);
    AddHistogram(chart);
    // With points present, 50 is clamped to the last point's x (9.95); below, −50 is clamped to
    // the first point's x (0).
    chart.SetCursorX(50.0);
    QCOMPARE(chart.CursorX(), chart.Points().back().x());
    QVERIFY(chart.CursorShown());
    chart.SetCursorX(-50.0);
    QCOMPARE(chart.CursorX(), chart.Points().front().x());
  }

  // The margin shades a band of its width on each side of the cursor, with
  // the events it sets aside.
  void marginIsShadedAroundTheCursor() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    AddHistogram(chart);
    chart.SetCursorX(5.0);
    QVERIFY(chart.MarginRect().isEmpty());
    // Half-width 0.5 around the cursor at 5.0 gives a band from 4.5 to 5.5. The event count is
    // shown with a thousands separator: 12,345.
    chart.SetMargin(0.5, 12345);
    const QRectF band = chart.MarginRect();
    QVERIFY(!band.isEmpty());
    QVERIFY(std::abs(band.left() - chart.PixelXOf(4.5)) < 0.5);
    QVERIFY(std::abs(band.right() - chart.PixelXOf(5.5)) < 0.5);
    QCOMPARE(chart.MarginText(), QStringLiteral("margin: 12,345 events set aside"));
    // A zero margin removes the band.
    chart.SetMargin(0, 0);
    QVERIFY(chart.MarginRect().isEmpty());
  }

  void pointerShowsWhereTheLineCanBeGrabbed() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    AddHistogram(chart);
    chart.SetCursorX(4.0);
    const double px = chart.CursorPixelX();
    const double y = chart.PlotRect().center().y();
    // 1 px from the line is inside the grab distance and shows the horizontal-resize cursor; 40 px
    // away shows the plain arrow.
    Hover(chart.viewport(), QPointF(px + 1, y));
    QCOMPARE(chart.viewport()->cursor().shape(), Qt::SizeHorCursor);
    Hover(chart.viewport(), QPointF(px + 40, y));
    QCOMPARE(chart.viewport()->cursor().shape(), Qt::ArrowCursor);
  }

  void cursorKeepsItsValueWhenResized() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    AddHistogram(chart);
    chart.SetCursorX(3.3);
    const double before = chart.CursorPixelX();
    // A larger chart moves the line's pixel position right, but its value stays 3.3 to within
    // 1e-9.
    chart.resize(900, 400);
    QVERIFY(chart.CursorPixelX() > before);
    QVERIFY(std::abs(chart.ValueAtPixelX(chart.CursorPixelX()) - 3.3) < 1e-9);
  }

  // Clamped values pile up in the end points; the vertical axis leaves
  // them out unless nothing else is there.
  void verticalScaleLeavesOutTheEndPoints_data() {
    // Points go at x = 0, 1, 2, …; the end points are left out of the peak unless only they hold
    // counts. For example, {900, 2, 10, 4, 500} gives 10, {7, 0, 0, 0, 3} falls back to 7, and two
    // points have no interior, so 8.
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<double>("peak");
    QTest::newRow("spikes at both ends") << QList<double>{900, 2, 10, 4, 500} << 10.0;
    QTest::newRow("highest inside") << QList<double>{1, 2, 10, 4, 3} << 10.0;
    QTest::newRow("only the ends hold counts") << QList<double>{7, 0, 0, 0, 3} << 7.0;
    QTest::newRow("two points") << QList<double>{6, 8} << 8.0;
  }
  void verticalScaleLeavesOutTheEndPoints() {
    QFETCH(QList<double>, heights);
    QFETCH(double, peak);
    HistogramChart chart;
    for (qsizetype i = 0; i < heights.size(); ++i) chart.AddPoint(static_cast<double>(i), heights[i]);
    chart.SetCursorX(1.0);  // hands the points over at once
    QCOMPARE(HistogramChart::VerticalPeak(chart.Points()), peak);
    auto* y = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).front());
    // The axis top is the peak with 5% headroom: a peak of 10 gives 10.5.
    QCOMPARE(y->max(), peak * 1.05);
  }

  // The cursor line shows on the area whatever colour the editor gives it.
  void cursorShowsOnAnySeriesColour_data() {
    QTest::addColumn<QColor>("color");
    QTest::newRow("black") << QColor(Qt::black);
    QTest::newRow("white") << QColor(Qt::white);
    QTest::newRow("default") << HistogramChart::kSeriesColor;
    QTest::newRow("background grey") << HistogramChart::kGradientBottom;
  }
  void cursorShowsOnAnySeriesColour() {
    QFETCH(QColor, color);
    HistogramChart chart;
    chart.resize(400, 200);
    chart.show();
    // 101 points of height 10 at x = 0 to 100 make a solid rectangle of fill across the plot.
    for (int i = 0; i <= 100; ++i) chart.AddPoint(i, 10.0);  // a flat block of area
    chart.SetSeriesColor(color);
    chart.SetCursorX(50.0);
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QImage image = chart.viewport()->grab().toImage();
    const QRectF plot = chart.PlotRect();
    // A quarter of the plot's height above its bottom lies inside the fill, which reaches close to
    // the top because of the 5% headroom.
    const int y = static_cast<int>(plot.bottom() - plot.height() / 4);  // inside the area
    const int px = static_cast<int>(std::lround(chart.CursorPixelX()));
    // Sum of the absolute RGB differences from the fill colour, from 0 to 765.
    auto distance = [&color](QColor c) {
      return std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue());
    };
    // 30 px left of the cursor the pixel must match the fill colour within 30.
    QVERIFY2(distance(image.pixelColor(px - 30, y)) < 30, "the area is filled there");
    int best = 0;
    // Within ±2 px of the cursor line, at least one pixel must differ from the fill by more than
    // 150. This must hold for black, white, the default colour and the background grey alike.
    for (int x = px - 2; x <= px + 2; ++x) best = std::max(best, distance(image.pixelColor(x, y)));
    QVERIFY2(best > 150, qPrintable(QStringLiteral("contrast %1").arg(best)));
  }

  void keysAskForSteps() {
    HistogramChart chart;
    chart.show();
    QSignalSpy steps(&chart, &HistogramChart::stepRequested);
    QTest::keyClick(&chart, Qt::Key_Right);
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&chart, Qt::Key_Left, Qt::ShiftModifier);
    // Right and Left ask for steps of +1 and −1, and with Shift held they ask for ±10. Up asks for
    // nothing, so only four values arrive.
    QTest::keyClick(&chart, Qt::Key_Up);
    QList<int> got;
    for (const auto& s : steps) got << s.front().toInt();
    QCOMPARE(got, (QList<int>{1, -1, 10, -10}));
  }

  void lettingGoIsReported() {
    HistogramChart chart;
    chart.resize(600, 300);
    chart.show();
    AddHistogram(chart);
    chart.SetCursorX(4.0);
    QSignalSpy finished(&chart, &HistogramChart::dragFinished);
    const double px = chart.CursorPixelX();
    // The press is right on the line at viewport y = 100, taken here to be inside the plot. One
    // drag gives one dragFinished signal, carrying the final cursor value.
    Drag(chart.viewport(), QPointF(px, 100), QPointF(px + 50, 100));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.front().front().toDouble(), chart.CursorX());
    // A press outside the plot is no drag and lets nothing go.
    Drag(chart.viewport(), QPointF(px, chart.PlotRect().top() - 5), QPointF(px + 40, chart.PlotRect().top() - 5));
    // Still one: the press above the plot added no second signal.
    QCOMPARE(finished.count(), 1);
  }

  void doubleClickIsReported() {
    HistogramChart chart;
    chart.resize(300, 200);
    chart.show();
    QSignalSpy clicked(&chart, &HistogramChart::doubleClicked);
    // A double click at the viewport's centre must emit doubleClicked exactly once.
    QTest::mouseDClick(chart.viewport(), Qt::LeftButton, {}, QPoint(150, 100));
    QCOMPARE(clicked.count(), 1);
  }

  // The ruler labels at least two values on any channel and never lets
  // two labels touch, negative decades of a mass cytometry channel
  // included, at any width.
  void rulerLabelsNeverTouch() {
    // The minima include negative values, so the ruler must also handle decades below zero.
    const dbc::TScale scales[] = {{-5, 10000, 4}, {-0.5f, 3000, 4}, {3, 4, 4}, {0, 262144, 4}};
    for (const dbc::TScale& s : scales) {
      HistogramChart chart;
      dbc::DecadeRuler ruler(&chart);
      // The plotted span is the scale's minimum and maximum passed through LogScaleValue.
      const double xmin = dbc::LogScaleValue(s.minval, s), xmax = dbc::LogScaleValue(s.maxval, s);
      // 101 points spread evenly over the span, with heights cycling from 1 to 7, so the axes have
      // data to cover.
      for (int i = 0; i <= 100; ++i) chart.AddPoint(xmin + (xmax - xmin) * i / 100, 1 + i % 7);
      ruler.SetTicks(dbc::RulerTicks(s, xmin, xmax));
      // Each scale is checked at four widths, resizing the same chart each time.
      for (const int width : {260, 420, 700, 1100}) {
        chart.resize(width, 200);
        chart.show();
        // processEvents lets the resize and relayout take effect before the label rectangles are
        // read.
        QApplication::processEvents();
        const QList<QRectF> rects = ruler.VisibleLabelRects();
        QVERIFY2(
            rects.size() >= 2,
            qPrintable(QStringLiteral("%1 at %2: %3").arg(s.minval).arg(width).arg(ruler.VisibleLabels().join(' '))));
        // The visible labels run left to right, and each must start at least 8 px after the
        // previous one ends.
        for (qsizetype i = 1; i < rects.size(); ++i)
          QVERIFY2(rects[i].left() >= rects[i - 1].right() + 8,
                   qPrintable(ruler.VisibleLabels().join(QStringLiteral(" | "))));
      }
    }
  }
};

// QTEST_MAIN creates the application object and runs each private slot, with its data rows, as a
// test.
QTEST_MAIN(HistogramChartTest)
#include "histogram_chart_test.moc"
