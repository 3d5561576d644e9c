// The chart editor: it opens showing the chart as it is, and every change
// reaches the chart at once.
#include "gui/chart_editor.h"

#include <QAreaSeries>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLegend>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>
#include <algorithm>

#include "gui/histogram_chart.h"

using dbc::ChartEditorDialog;
using dbc::HistogramChart;

namespace {

// A colour picker that answers from a queue and records what it was asked.
struct FakePicker {
  QList<QColor> answers;
  QList<QColor> asked;
  // Returns a lambda that captures this picker, so the picker must outlive whatever holds the
  // chooser; in the colour test it is declared before the editor and so is destroyed after it.
  dbc::ColorChooser Chooser() {
    return [this](const QColor& initial, QWidget*, const QString&) {
      // Each call records the colour the editor offers as the starting point, in call order, so
      // the test can check what the picker was opened with.
      asked << initial;
      // Answers are handed out first in, first out; once the queue is empty the call returns a
      // default QColor, which is invalid and which the tests use to stand for a cancelled picker.
      return answers.isEmpty() ? QColor() : answers.takeFirst();
    };
  }
};

template <typename T>
T* Child(QObject& parent, const char* name) {
  // Looks the widget up by object name among the parent's descendants; qFatal stops the whole run
  // instead of letting a test go on with a null pointer.
  T* w = parent.findChild<T*>(QString::fromLatin1(name));
  if (!w) qFatal("no child %s", name);
  return w;
}

// "Show axes": the counts on a vertical axis in whole numbers; the ruler
// stays the one horizontal axis (in measured values), no axis in decades.
bool AxesShown(HistogramChart& chart) {
  // Checks the whole axis setup, so a second vertical axis or a visible horizontal one makes this
  // false even when the count axis looks right.
  const QList<QAbstractAxis*> vertical = chart.chart()->axes(Qt::Vertical);
  const QList<QAbstractAxis*> horizontal = chart.chart()->axes(Qt::Horizontal);
  if (vertical.size() != 1 || !vertical.front()->isVisible()) return false;
  // The cast takes the single vertical axis to be a QValueAxis; "%.0f" writes the counts without
  // decimals.
  if (static_cast<QValueAxis*>(vertical.front())->labelFormat() != QStringLiteral("%.0f")) return false;
  // The list of horizontal axes may be empty, in which case none_of is true and the check still
  // passes.
  return std::none_of(horizontal.begin(), horizontal.end(), [](QAbstractAxis* a) { return a->isVisible(); });
}

}  // namespace

class ChartEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void opensShowingTheChartAsItIs() {
    HistogramChart chart;
    chart.SetTitleText(QStringLiteral("BC3"));
    chart.SetLegendVisible(true);
    // The dialog reads the chart's state when it is built, so the title text and legend switch set
    // above must come before this line.
    ChartEditorDialog editor(chart);
    QVERIFY(editor.isModal());
    QVERIFY(!Child<QCheckBox>(editor, "axesVisible")->isChecked());
    QVERIFY(Child<QCheckBox>(editor, "legendVisible")->isChecked());
    // The title text is set but the title was never switched on, so the box stays unchecked while
    // the field still shows "BC3".
    QVERIFY(!Child<QCheckBox>(editor, "titleVisible")->isChecked());
    QCOMPARE(Child<QLineEdit>(editor, "titleText")->text(), QStringLiteral("BC3"));
  }

  void switchesApplyAtOnce() {
    HistogramChart chart;
    ChartEditorDialog editor(chart);
    // Shown before any input, so the clicks and keystrokes below land on visible child widgets.
    editor.show();

    QTest::mouseClick(Child<QCheckBox>(editor, "axesVisible"), Qt::LeftButton);
    QVERIFY(AxesShown(chart));
    QTest::mouseClick(Child<QCheckBox>(editor, "legendVisible"), Qt::LeftButton);
    QVERIFY(chart.chart()->legend()->isVisible());

    // The title text shows only while the title is switched on.
    QTest::keyClicks(Child<QLineEdit>(editor, "titleText"), QStringLiteral("Bit 1"));
    QCOMPARE(chart.TitleText(), QStringLiteral("Bit 1"));
    QVERIFY(chart.chart()->title().isEmpty());
    QTest::mouseClick(Child<QCheckBox>(editor, "titleVisible"), Qt::LeftButton);
    QCOMPARE(chart.chart()->title(), QStringLiteral("Bit 1"));

    // A second click on the same box switches the axes off again, and this time every axis is
    // hidden, the horizontal ones included.
    QTest::mouseClick(Child<QCheckBox>(editor, "axesVisible"), Qt::LeftButton);
    QVERIFY(!chart.AxesVisible());
    for (QAbstractAxis* axis : chart.chart()->axes()) QVERIFY(!axis->isVisible());
    QTest::mouseClick(Child<QCheckBox>(editor, "titleVisible"), Qt::LeftButton);
    QVERIFY(chart.chart()->title().isEmpty());
  }

  void coloursComeFromThePicker() {
    HistogramChart chart;
    FakePicker picker;
    // The three clicks below use up these answers in order: series colour, gradient top, then
    // gradient bottom. A fourth click finds the queue empty.
    picker.answers = {QColor(0, 0, 255), QColor(10, 20, 30), QColor(200, 0, 0)};
    ChartEditorDialog editor(chart, picker.Chooser());
    editor.show();

    QTest::mouseClick(Child<QPushButton>(editor, "seriesColor"), Qt::LeftButton);
    QCOMPARE(chart.Series()->color(), QColor(0, 0, 255));
    QTest::mouseClick(Child<QPushButton>(editor, "gradientTop"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(editor, "gradientBottom"), Qt::LeftButton);
    QCOMPARE(chart.GradientTop(), QColor(10, 20, 30));
    QCOMPARE(chart.GradientBottom(), QColor(200, 0, 0));
    // The cast relies on the background brush holding a linear gradient; its first and last stops
    // are the top and bottom colours.
    const auto* g = static_cast<const QLinearGradient*>(chart.chart()->backgroundBrush().gradient());
    QCOMPARE(g->stops().front().second, QColor(10, 20, 30));
    QCOMPARE(g->stops().back().second, QColor(200, 0, 0));
    // The picker starts from the colour in force.
    const QList<QColor> asked{HistogramChart::kSeriesColor, HistogramChart::kGradientTop,
                              HistogramChart::kGradientBottom};
    // Each picker is opened before its own colour changes, so it is offered the class defaults.
    QCOMPARE(picker.asked, asked);

    // A cancelled picker changes nothing.
    QTest::mouseClick(Child<QPushButton>(editor, "seriesColor"), Qt::LeftButton);
    // The fourth answer is an invalid QColor, and the series keeps the blue set by the first
    // click.
    QCOMPARE(chart.Series()->color(), QColor(0, 0, 255));
  }

  void closeEndsTheDialog() {
    HistogramChart chart;
    ChartEditorDialog editor(chart);
    editor.show();
    // The button box has no object name, so it is found by type; the Close button is the one the
    // standard button role gives.
    QPushButton* close = editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
  }
};

// QTEST_MAIN creates the application object and runs each private slot as a separate test.
QTEST_MAIN(ChartEditorTest)
#include "chart_editor_test.moc"
