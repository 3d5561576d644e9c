// The plate panel and the small histograms on their own: the compact counts
// that fit a cell, the marks of wells with few events and of wells a layout
// leaves empty, the tooltips and the legend, the keyboard, and the margin
// band of the small histograms.
#include "gui/plate_panel.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "app/engine/plate.h"
#include "gui/histogram_strip.h"

using dbc::HistogramStrip;
using dbc::PlatePanel;

namespace {

// Every well `n` events, trash 0.
dbc::PlateCounts Plate(std::int64_t n) {
  dbc::PlateCounts c;
  for (auto& row : c.wells)
    for (std::int64_t& w : row) w = n;
  c.total = 96 * n;
  return c;
}

}  // namespace

class PlatePanelTest : public QObject {
  Q_OBJECT

 private slots:

  void countsAreWrittenInThreeFigures() {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {987, "987"},
        {999, "999"},
        {1000, "1.00k"},
        {1234, "1.23k"},
        {9995, "10.0k"},
        {12345, "12.3k"},
        {89333, "89.3k"},
        {99710, "99.7k"},
        {104999, "105k"},
        {112000, "112k"},
        {999499, "999k"},
        {999500, "1.00M"},
        {1049999, "1.05M"},
        {10000000, "10.0M"},
        {123456789, "123M"},
        {4611686018427387904, "4.61E"},
    };
    for (const auto& [n, text] : cases) {
      QCOMPARE(PlatePanel::CellText(n), QString::fromLatin1(text));
      QVERIFY(PlatePanel::CellText(n).size() <= 5);
    }
  }

  // At the least width of the window's column the widest count still fits
  // its cell in the font the panel draws it with.
  void theWidestCountFitsAtTheLeastSize() {
    PlatePanel panel;
    panel.resize(432 - 8, 262);
    const QRect cell = panel.WellRect(0, 0);
    QVERIFY2(cell.width() >= 28, qPrintable(QString::number(cell.width())));
    QVERIFY(panel.WellRect(7, 11).right() < panel.width());
    QVERIFY(panel.WellRect(7, 11).bottom() < panel.height());
    // The panel grows with its room.
    panel.resize(700, 500);
    QVERIFY(panel.WellRect(0, 0).width() > cell.width());
    QVERIFY(panel.WellRect(0, 0).height() > cell.height());
  }

  void fewEventsAndUnusedWells() {
    PlatePanel panel;
    dbc::PlateCounts c = Plate(1000);
    c.wells[0][0] = 99;   // under a tenth of the median (1000)
    c.wells[0][1] = 100;  // a tenth exactly: not few
    c.wells[0][2] = 0;    // empty: hatched, not "few"
    panel.SetCounts(c);
    QVERIFY(panel.FewEvents(0, 0));
    QVERIFY(!panel.FewEvents(0, 1));
    QVERIFY(!panel.FewEvents(0, 2));
    QCOMPARE(panel.WellToolTip(0, 0), QStringLiteral("A01: 99 events (few: under a tenth of the median well, 1,000)"));
    QCOMPARE(panel.WellToolTip(3, 4), QStringLiteral("D05: 1,000 events"));

    // Wells a layout leaves empty are drawn apart and out of the median.
    PlatePanel::WellMask unused{};
    for (int row = 0; row < 8; ++row)
      for (int col = 6; col < 12; ++col) unused[row][col] = true;
    dbc::PlateCounts half = Plate(0);
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 6; ++col) half.wells[row][col] = 5000;
    half.wells[1][1] = 400;
    half.total = 47 * 5000 + 400;
    panel.SetCounts(half);
    QVERIFY2(!panel.FewEvents(1, 1), "the median counts the empty half");
    panel.SetUnusedWells(unused);
    QVERIFY2(panel.FewEvents(1, 1), "without it, 400 is under a tenth of 5,000");
    QVERIFY(!panel.FewEvents(1, 8));
    QCOMPARE(panel.WellToolTip(1, 8),
             QStringLiteral("B09: not used by the plate layout; 0 events have its code (right-click: mark used)"));
    QCOMPARE(panel.LegendText(), QStringLiteral("1 \u2026 5.00k events"));
  }

  void arrowsMoveAndEnterSelects() {
    PlatePanel panel;
    panel.SetCounts(Plate(10));
    panel.show();
    panel.setFocus();
    QSignalSpy clicked(&panel, &PlatePanel::wellClicked);
    QCOMPARE(panel.FocusWell(), std::make_pair(0, 0));
    QTest::keyClick(&panel, Qt::Key_Left);  // stops at the edge
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Down);
    QCOMPARE(panel.FocusWell(), std::make_pair(1, 2));
    QVERIFY(!panel.SelectedWell());
    QTest::keyClick(&panel, Qt::Key_Return);
    QCOMPARE(panel.SelectedWell(), std::make_optional(std::make_pair(1, 2)));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(panel.WellText().startsWith(QStringLiteral("B03: 10 events")));
    for (int i = 0; i < 20; ++i) QTest::keyClick(&panel, Qt::Key_Down);
    QCOMPARE(panel.FocusWell(), std::make_pair(7, 2));
  }

  void smallHistogramsTakeTheKeyboardAndShadeTheMargin() {
    HistogramStrip strip;
    strip.resize(420, 210);
    QList<QPointF> points;
    for (int i = 0; i <= 100; ++i) points << QPointF(i * 0.04, 1 + std::sin(i * 0.1));
    for (int bit = 1; bit <= 7; ++bit) strip.SetBit(bit, QStringLiteral("BC%1").arg(8 - bit), points, 2.0);
    strip.show();
    strip.setFocus();
    QSignalSpy asked(&strip, &HistogramStrip::bitClicked);
    QTest::keyClick(&strip, Qt::Key_Down);
    QTest::keyClick(&strip, Qt::Key_Down);
    QCOMPARE(strip.FocusBit(), 3);
    QTest::keyClick(&strip, Qt::Key_Enter);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.front().front().toInt(), 3);
    QTest::keyClick(&strip, Qt::Key_Up);
    QTest::keyClick(&strip, Qt::Key_Up);
    QTest::keyClick(&strip, Qt::Key_Up);
    QCOMPARE(strip.FocusBit(), 1);

    QVERIFY(strip.MarginRect(2).isEmpty());
    strip.SetMargin(0.4);
    const QRectF band = strip.MarginRect(2);
    const double line = strip.ThresholdPixelX(2);
    QVERIFY(!band.isEmpty());
    QVERIFY(std::abs((band.left() + band.right()) / 2 - line) < 0.5);
    // 0.8 decades of the 4 the plot spans: a fifth of its width.
    const double plotWidth = strip.BitRect(2).width() - HistogramStrip::kLabelWidth;
    QVERIFY2(std::abs(band.width() - 0.2 * plotWidth) < 2, qPrintable(QString::number(band.width())));
  }
};

QTEST_MAIN(PlatePanelTest)
#include "plate_panel_test.moc"
