// What the window shows beside the original controls, driven through the
// real widgets: the plate panel following a dragged cursor (counted as
// `debarcode run --dry-run --json` counts the same thresholds), the
// threshold field, the arrow keys, the small histograms, the ruler, the
// title, and Load and Export with their progress dialog (Cancel, clicks
// meanwhile).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/engine/plate.h"
#include "app/report/value_ruler.h"
#include "app/synth/synthetic_plate.h"
#include "app/workspace.h"
#include "cli/commands.h"
#include "fcs/dataset.h"
#include "gui/barcode_setup_form.h"
#include "gui/decade_ruler.h"
#include "gui/histogram_chart.h"
#include "gui/histogram_strip.h"
#include "gui/plate_panel.h"
#include "gui_test_helpers.h"
#include "stats/histogram.h"
#include "stats/log_scale.h"

using dbc::TBarcodesetupform;

namespace {

// Converts a path to the local 8-bit file name encoding as a std::string, the form
// WriteSyntheticPlate and the command's inputs take.
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The shortest text that reads back as exactly this double.
std::string Exact(double v) {
  char buf[64];
  // With no format or precision, std::to_chars writes the round-trip form. The command therefore
  // parses back the very double the window holds, and both sides count the same events. 64 bytes
  // is more than the longest such text.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

}  // namespace

// Each test gets a new window from init, and cleanup destroys it. The window's dialogs, messages
// and progress hook go through FormServices, so every answer is scripted and every message is
// recorded.
class WindowPlateTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // The synthetic plate file, written once in initTestCase and shared by every test.
  QString plate_;
  // The full text of each message the window shows, in order. Tests compare it whole, so any extra
  // message fails them.
  QStringList messages_;
  // What the file chooser returns. init resets it, so a test that clicks Open without setting it
  // gets nullopt, as a rejected dialog gives.
  std::optional<QString> answer_;
  // Counts calls to chooseFile, so a test can tell whether a click on Open reached the file
  // chooser.
  int dialogs_ = 0;
  // Called with the progress dialog of Load and Export.
  std::function<void(QProgressDialog&)> onProgress_;
  // Rebuilt in init and reset in cleanup, so no selection, threshold or layout carries from one
  // test to the next.
  std::unique_ptr<TBarcodesetupform> form_;

  dbc::Workspace& ws() { return form_->workspace(); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Expects Open and Load of the good file to pass without a single message; any error text fails
  // the calling test here.
  void OpenAndLoad() {
    answer_ = plate_;
    Click(form_->OpenBtn);
    Click(form_->Load);
    QCOMPARE(messages_, QStringList());
  }
  // Wells and trash as the panel shows them against the engine's counts.
  void ExpectPanelShowsTheEngine() {
    const dbc::PlateCounts& shown = form_->Plate->Counts();
    const dbc::PlateCounts& engine = ws().engine().Counts();
    // Compares the per-code counts, the trash count and each of the 8 x 12 wells.
    QCOMPARE(shown.perCode, engine.perCode);
    QCOMPARE(shown.trash, engine.trash);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 12; ++c) QCOMPARE(shown.wells[r][c], engine.wells[r][c]);
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    plate_ = QDir(tmp_.path()).filePath(QStringLiteral("plate.fcs"));
    dbc::SyntheticPlateOptions options;
    // 20000 events; draggingUpdatesThePlateAsTheCommandCountsIt checks that total.
    options.events = 20000;
    options.params = 10;
    dbc::WriteSyntheticPlate(Bytes(plate_), options);
  }

  void init() {
    messages_.clear();
    answer_.reset();
    dialogs_ = 0;
    onProgress_ = nullptr;
    // Export writes into a "plate" folder beside the file (see plate/trash/trash.fcs below).
    // Removing it lets the tests check that no export happened.
    QDir(QDir(tmp_.path()).filePath(QStringLiteral("plate"))).removeRecursively();
    dbc::FormServices services;
    services.chooseFile = [this](QWidget*) {
      ++dialogs_;
      return answer_;
    };
    services.showMessage = [this](QWidget*, const QString& text) { messages_ << text; };
    // Forwards each progress dialog to onProgress_ only when a test has set it; init clears it, so
    // one test's hook never runs in another.
    services.observeProgress = [this](QProgressDialog& d) {
      if (onProgress_) onProgress_(d);
    };
    form_ = std::make_unique<TBarcodesetupform>(services);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() { form_.reset(); }

  // Each added widget must lie inside the window and overlap none of the original controls; the
  // failure text names both widgets.
  void additionsSitBesideTheOriginalControls() {
    TBarcodesetupform& f = *form_;
    // The original controls, and the output folder's beside Open.
    const QList<QWidget*> original{f.OpenBtn, f.Label1,    f.Bitnum,         f.Par,       f.Load,
                                   f.Chart,   f.ExportBtn, f.Includebarcode, f.FolderBtn, f.DirLabel};
    const QList<QWidget*> added{f.ThresholdLabel, f.Threshold, f.ShareAbove, f.Plate,
                                static_cast<QWidget*>(f.Strip), f.DemoBtn};
    const QRect window(QPoint(0, 0), f.size());
    for (QWidget* a : added) {
      QVERIFY2(window.contains(a->geometry()), qPrintable(a->objectName()));
      for (QWidget* o : original)
        QVERIFY2(!a->geometry().intersects(o->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" over ") + o->objectName()));
    }
    // The field is on the bit box's row; plate and histograms right of the chart.
    QCOMPARE(f.Threshold->geometry().top(), f.Bitnum->geometry().top());
    QVERIFY(f.Plate->geometry().left() > f.Chart->geometry().right());
    QVERIFY(f.Strip->geometry().left() > f.Chart->geometry().right());
    // The ruler lies under the chart's plot area, inside the chart.
    const QRect ruler(f.Ruler->mapTo(f.Chart, QPoint(0, 0)), f.Ruler->size());
    QVERIFY(f.Chart->rect().contains(ruler));
    QVERIFY(ruler.top() >= f.Chart->PlotRect().bottom());
    QCOMPARE(f.windowTitle(), QStringLiteral("Barcode Setup"));
    // No file is open yet, so the panel counts nothing.
    QCOMPARE(f.Plate->Counts().total, 0);
  }

  void titleNamesTheOpenedFile() {
    answer_ = plate_;
    Click(form_->OpenBtn);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Barcode Setup - plate.fcs"));
    // A file that cannot be used: the file open before keeps its name.
    const QString junk = QDir(tmp_.path()).filePath(QStringLiteral("junk.fcs"));
    // 400 bytes of 'x' do not pass the FCS check, so the Open must fail with exactly one message.
    dbc::guitest::WriteAll(junk, QByteArray(400, 'x'));
    answer_ = junk;
    Click(form_->OpenBtn);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Barcode Setup - plate.fcs"));
  }

  // Dragging bit 3's cursor: while the mouse moves and after it lets go,
  // the panel shows what the command counts for the same thresholds.
  void draggingUpdatesThePlateAsTheCommandCountsIt() {
    // Bit 3 is selected before the drag, so the chart's cursor is bit 3's threshold.
    OpenAndLoad();
    form_->Bitnum->setValue(3);
    ExpectPanelShowsTheEngine();
    const dbc::PlateCounts before = form_->Plate->Counts();
    QCOMPARE(before.total, 20000);

    dbc::HistogramChart* chart = form_->Chart;
    QWidget* vp = chart->viewport();
    // The press starts on the cursor's own pixel. Eight moves then go 12 px each, 96 px in all,
    // with the button held, before the event loop runs.
    const double px = chart->CursorPixelX();
    const double y = chart->PlotRect().center().y();
    dbc::guitest::SendMouse(vp, QEvent::MouseButtonPress, QPointF(px, y), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i)
      dbc::guitest::SendMouse(vp, QEvent::MouseMove, QPointF(px + 12 * i, y), Qt::NoButton, Qt::LeftButton);
    // One turn of the event loop applies the latest position only.
    QCoreApplication::processEvents();
    QCOMPARE(ws().Threshold(3), chart->CursorX());
    ExpectPanelShowsTheEngine();
    QCOMPARE(form_->Strip->Threshold(3), chart->CursorX());
    // A last move to 120 px right, then the release at the same point, ends the drag.
    dbc::guitest::SendMouse(vp, QEvent::MouseMove, QPointF(px + 120, y), Qt::NoButton, Qt::LeftButton);
    dbc::guitest::SendMouse(vp, QEvent::MouseButtonRelease, QPointF(px + 120, y), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(ws().Threshold(3), chart->CursorX());
    ExpectPanelShowsTheEngine();
    QVERIFY2(form_->Plate->Counts().trash != before.trash, "the move changed the plate");

    // The command, given every bit's threshold exactly.
    dbc::cli::RunOptions o;
    // A dry run with JSON output counts the same file without writing; the report's "exported" is
    // checked false below.
    o.inputs = {Bytes(plate_)};
    o.dryRun = true;
    o.json = true;
    // Each bit becomes "bit=value", with the window's threshold written by Exact so no rounding
    // separates the two counts.
    for (int bit = 1; bit <= 7; ++bit) o.thresholds.push_back(std::to_string(bit) + "=" + Exact(ws().Threshold(bit)));
    std::ostringstream out, err;
    // A zero return is the success the JSON parse depends on; err is not inspected.
    QCOMPARE(dbc::cli::RunRun(o, out, err), 0);
    const auto report = nlohmann::json::parse(out.str());
    const dbc::PlateCounts& shown = form_->Plate->Counts();
    QCOMPARE(report["trash"].get<std::int64_t>(), shown.trash);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 12; ++c)
        QCOMPARE(report["wells"][dbc::WellName(r, c)].get<std::int64_t>(), shown.wells[r][c]);
    QCOMPARE(report["exported"].get<bool>(), false);
  }

  // The field speaks the ruler's units: the measured value at the cursor.
  QString FieldText(int bit) {
    // If the bit has a log scale, its position is converted to the measured value; otherwise the
    // raw position is used.
    const std::optional<dbc::TScale> scale = ws().engine().LogScale(bit);
    const double x = ws().Threshold(bit);
    return QString::fromStdString(dbc::MeasuredText(scale ? dbc::MeasuredValue(x, *scale) : x));
  }

  // Only the "inside" row is replaced by real text: the measured value at histogram point 700. The
  // other rows are typed as they stand, and only 1e12 is expected to bring a message.
  void typingAThresholdMovesTheCursor_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("measured value") << QStringLiteral("inside");
    QTest::newRow("comma") << QStringLiteral("1,5");
    QTest::newRow("words") << QStringLiteral("high");
    QTest::newRow("beyond the range") << QStringLiteral("1e12");
  }
  void typingAThresholdMovesTheCursor() {
    QFETCH(QString, kind);
    OpenAndLoad();
    form_->Bitnum->setValue(2);
    const double before = ws().Threshold(2);
    const std::optional<dbc::TScale> scale = ws().engine().LogScale(2);
    QVERIFY(scale.has_value());
    QCOMPARE(form_->Threshold->text(), FieldText(2));
    QVERIFY(form_->ThresholdDecades->text().endsWith(QStringLiteral(" decades")));
    QVERIFY(form_->ShareAbove->text().endsWith(QStringLiteral(" % above")));

    // Copies bit 2's histogram X positions; index 700 needs at least 701 points (the charts
    // elsewhere hold 1024).
    const std::vector<double> xs(ws().Histo(2)->Xvalue.begin(), ws().Histo(2)->Xvalue.end());
    const double inside = dbc::MeasuredValue(xs[700], *scale);
    const QString text = kind == QStringLiteral("inside") ? QString::fromStdString(dbc::MeasuredText(inside)) : kind;
    form_->Threshold->setFocus();
    form_->Threshold->selectAll();
    QTest::keyClicks(form_->Threshold, text);
    QCOMPARE(ws().Threshold(2), before);  // nothing moves before Enter
    QTest::keyClick(form_->Threshold, Qt::Key_Return);
    // Only the measured value moves the cursor, to its position back on the log scale. Every other
    // text must leave the threshold where it was.
    const double expected = kind == QStringLiteral("inside") ? dbc::LogScaleValue(text.toDouble(), *scale) : before;
    QCOMPARE(form_->Chart->CursorX(), expected);
    QCOMPARE(ws().Threshold(2), expected);
    QCOMPARE(form_->Strip->Threshold(2), expected);
    QCOMPARE(form_->Threshold->text(), FieldText(2));
    ExpectPanelShowsTheEngine();
    if (kind == QStringLiteral("1e12")) {
      // Refused, naming the range.
      QCOMPARE(messages_.size(), 1);
      // The refusal's first line names the typed value in full digits and the bit. The message
      // also holds the measured value at the last histogram point, the top of the range.
      QVERIFY2(messages_[0].startsWith(QStringLiteral("Threshold 1000000000000 is outside the range of bit 2\n")),
               qPrintable(messages_[0]));
      QVERIFY(messages_[0].contains(QString::fromStdString(dbc::MeasuredText(dbc::MeasuredValue(xs.back(), *scale)))));
    } else {
      QCOMPARE(messages_, QStringList());
    }
  }

  void textLeftWithoutEnterGoesBack() {
    OpenAndLoad();
    const QString shown = form_->Threshold->text();
    form_->Threshold->setFocus();
    form_->Threshold->selectAll();
    QTest::keyClicks(form_->Threshold, QStringLiteral("3.5"));
    // Focus moves away without Enter, so the typed 3.5 must be dropped and the field refilled.
    form_->Chart->setFocus();  // leaves the field
    QCOMPARE(form_->Threshold->text(), shown);
    // Bit 1 is current after Load, so the field shows bit 1's measured threshold.
    QCOMPARE(FieldText(1), shown);
  }

  // The cursor never leaves the chart: a click anywhere in the plot brings
  // it there, a drag past the end stops at the last point.
  void clickMovesTheCursorAndItStaysOnTheChart() {
    OpenAndLoad();
    dbc::HistogramChart* chart = form_->Chart;
    QVERIFY(chart->CursorShown());
    const QRectF plot = chart->PlotRect();
    const double y = plot.center().y();
    // A click at 80% of the plot's width, inside the plot but away from the cursor.
    const double target = plot.left() + plot.width() * 0.8;
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(target), static_cast<int>(y)));
    // QTRY_COMPARE runs the event loop until the workspace's threshold follows the cursor.
    QTRY_COMPARE(ws().Threshold(1), chart->CursorX());
    // The cursor must end within 1.5 px of the clicked pixel, not exactly on it.
    QVERIFY(std::abs(chart->CursorPixelX() - static_cast<int>(target)) <= 1.5);
    // Dragging 300 px past the plot's right edge must stop the cursor at the last point's X.
    dbc::guitest::Drag(chart->viewport(), QPointF(chart->CursorPixelX(), y), QPointF(plot.right() + 300, y));
    QTRY_COMPARE(ws().Threshold(1), chart->CursorX());
    QCOMPARE(chart->CursorX(), chart->Points().back().x());
    // Setting the cursor in code far out of range is limited the same way.
    chart->SetCursorX(1e9);
    QCOMPARE(chart->CursorX(), chart->Points().back().x());
  }

  void arrowKeysMoveTheCursorByOnePoint() {
    OpenAndLoad();
    form_->Bitnum->setValue(4);
    const dbc::Thistogram* h = ws().Histo(4);
    QVERIFY(h != nullptr);
    const std::vector<double> xs(h->Xvalue.begin(), h->Xvalue.end());
    const double guess = form_->Chart->CursorX();
    // next is the index of the first X strictly above the cursor, which is where Right goes. For
    // example, a cursor on xs[50] gives next = 51: Right reaches xs[51], Right xs[52], Left back
    // to xs[51], Shift+Right xs[61]. next + 12 < size keeps all of these inside the histogram.
    const auto next = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), guess) - xs.begin());
    QVERIFY(next > 0 && next + 12 < xs.size());

    form_->Chart->setFocus();
    QTest::keyClick(form_->Chart, Qt::Key_Right);
    QCOMPARE(form_->Chart->CursorX(), xs[next]);
    QTest::keyClick(form_->Chart, Qt::Key_Right);
    QCOMPARE(form_->Chart->CursorX(), xs[next + 1]);
    QTest::keyClick(form_->Chart, Qt::Key_Left);
    QCOMPARE(form_->Chart->CursorX(), xs[next]);
    // With Shift, the cursor moves ten points at once.
    QTest::keyClick(form_->Chart, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(form_->Chart->CursorX(), xs[next + 10]);
    QCOMPARE(ws().Threshold(4), xs[next + 10]);
    QCOMPARE(form_->Threshold->text(), FieldText(4));
    ExpectPanelShowsTheEngine();
  }

  void clickOnASmallHistogramSelectsItsBit() {
    OpenAndLoad();
    // For each of the 7 bits, the strip holds 1024 points and the workspace's threshold. Its label
    // is the bit number, two spaces, then the name of the parameter that bit2par maps to.
    for (int bit = 1; bit <= 7; ++bit) {
      QCOMPARE(form_->Strip->Points(bit).size(), 1024);
      QCOMPARE(form_->Strip->Threshold(bit), ws().Threshold(bit));
      const QString name = QString::fromStdString(ws().DataSet()->ParName(ws().bit2par(bit)));
      QCOMPARE(form_->Strip->Label(bit), QString::number(bit) + QStringLiteral("  ") + name);
    }
    // A click on bit 5's small histogram must select bit 5 everywhere: the spin box, the strip,
    // the parameter box, the chart's data and its cursor.
    QTest::mouseClick(form_->Strip, Qt::LeftButton, {}, form_->Strip->BitRect(5).center());
    QCOMPARE(form_->Bitnum->value(), 5);
    QCOMPARE(form_->Strip->CurrentBit(), 5);
    QCOMPARE(form_->Par->currentIndex(), ws().bit2par(5));
    QCOMPARE(form_->Chart->Points().front().y(), ws().Histo(5)->Yvalue[0]);
    QCOMPARE(form_->Chart->CursorX(), ws().Threshold(5));
    QCOMPARE(messages_, QStringList());
  }

  void rulerShowsDecadesOfTheMeasuredValue() {
    OpenAndLoad();
    const QStringList labels = form_->Ruler->VisibleLabels();
    QVERIFY2(labels.size() >= 2, qPrintable(labels.join(' ')));
    // Each label is either "0" or a power of ten, so it contains "10".
    for (const QString& l : labels) QVERIFY2(l == QStringLiteral("0") || l.contains(QStringLiteral("10")), qPrintable(l));
    const double left = form_->Chart->Points().front().x(), right = form_->Chart->Points().back().x();
    for (const dbc::RulerTick& t : form_->Ruler->Ticks()) QVERIFY(t.x >= left && t.x <= right);
    // Labels never overlap, whatever the chart's width.
    form_->resize(form_->minimumSize());
    QVERIFY(form_->Ruler->VisibleLabels().size() <= labels.size());
  }

  void clickOnAWellShowsItsCode() {
    OpenAndLoad();
    QVERIFY(form_->Plate->WellText().isEmpty());
    // Row 1, column 2 is well B03: rows are letters from A, and columns count from 1 in two
    // digits.
    QTest::mouseClick(form_->Plate, Qt::LeftButton, {}, form_->Plate->WellRect(1, 2).center());
    QCOMPARE(form_->Plate->SelectedWell(), std::make_optional(std::make_pair(1, 2)));
    const QString text = form_->Plate->WellText();
    QVERIFY2(text.startsWith(QStringLiteral("B03: ")), qPrintable(text));
    // The text ends with the bits of the well's code and holds its event count written with
    // English digit grouping.
    QVERIFY2(text.endsWith(QString::fromStdString(dbc::CodeBitsText(dbc::WellCode(1, 2)))), qPrintable(text));
    QVERIFY(text.contains(QLocale(QLocale::English).toString(
        static_cast<qlonglong>(ws().engine().Counts().wells[1][2]))));
    QVERIFY(form_->Plate->SummaryText().startsWith(QStringLiteral("In wells ")));
  }

  void exportCancelledLeavesNoFile() {
    OpenAndLoad();
    bool sawCancel = false;
    // The hook acts only on Export's dialog, where it clicks the dialog's push button, its Cancel.
    onProgress_ = [&](QProgressDialog& d) {
      if (d.windowTitle() != QStringLiteral("Export")) return;
      if (auto* cancel = d.findChild<QPushButton*>()) {
        sawCancel = true;
        cancel->click();
      }
    };
    Click(form_->ExportBtn);
    QVERIFY(sawCancel);
    // No "Done", no error: the word that nothing was changed.
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("Export cancelled\nNothing was changed in ")),
             qPrintable(messages_[0]));
    // A cancelled export leaves no output folder at all.
    QVERIFY(!QDir(QDir(tmp_.path()).filePath(QStringLiteral("plate"))).exists());

    // Without Cancel the same Export writes the plate.
    onProgress_ = nullptr;
    messages_.clear();
    Click(form_->ExportBtn);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_.front().startsWith(QStringLiteral("Done\n")));
    // Without a hook the second Export runs to the end and writes the trash file.
    QVERIFY(QFile::exists(QDir(tmp_.path()).filePath(QStringLiteral("plate/trash/trash.fcs"))));
  }

  // Load shows its progress dialog, without Cancel; clicks and keys made
  // meanwhile are dropped, not replayed afterwards.
  void clicksDuringLoadAreDropped() {
    answer_ = plate_;
    Click(form_->OpenBtn);
    // Open asks for the file exactly once; later calls to chooseFile would raise the count.
    QCOMPARE(dialogs_, 1);
    QStringList titles;
    bool loadHadCancel = true;
    // On the first call for each dialog title, the hook records the title and whether the dialog
    // has a button. It then tries Export, Open, a key on the bit box and a drag of the cursor, all
    // while Load runs.
    onProgress_ = [&](QProgressDialog& d) {
      if (titles.contains(d.windowTitle())) return;
      titles << d.windowTitle();
      // This starts true, so the check below passes only if the hook really saw Load's dialog
      // without a button.
      loadHadCancel = d.findChild<QPushButton*>() != nullptr;
      Click(form_->ExportBtn);
      Click(form_->OpenBtn);
      QTest::keyClick(form_->Bitnum, Qt::Key_Up);
      dbc::guitest::Drag(form_->Chart->viewport(), QPointF(form_->Chart->CursorPixelX(), 100),
                         QPointF(form_->Chart->CursorPixelX() + 80, 100));
    };
    Click(form_->Load);
    // Delivers anything still queued, so a click replayed after Load would act before the checks.
    QCoreApplication::processEvents();
    // Only Load's dialog appeared, so the Export click never started an export.
    QCOMPARE(titles, QStringList{QStringLiteral("Load")});
    QVERIFY(!loadHadCancel);
    QCOMPARE(dialogs_, 1);
    QCOMPARE(messages_, QStringList());
    QCOMPARE(form_->Bitnum->value(), 1);
    // The drag during Load left bit 1 at the engine's guessed threshold.
    QCOMPARE(ws().Threshold(1), ws().engine().GuessedThreshold(1));
    QVERIFY(!QDir(QDir(tmp_.path()).filePath(QStringLiteral("plate"))).exists());
    QVERIFY(ws().engine().AllLoaded());
    // Afterwards the window takes clicks again.
    onProgress_ = nullptr;
    // Once Load ends, the same Up key moves the bit from 1 to 2.
    QTest::keyClick(form_->Bitnum, Qt::Key_Up);
    QCOMPARE(form_->Bitnum->value(), 2);
  }

  void fileDialogAlsoOffersAllFiles() {
    QStringList filters;
    // A zero-delay timer fires once the dialog's modal loop is running. It reads the filters and
    // rejects the dialog, so the chooser returns nullopt.
    QTimer::singleShot(0, this, [&filters] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        filters = d->nameFilters();
        d->reject();
      }
    });
    QCOMPARE(dbc::ChooseFileWithDialog(form_.get()), std::nullopt);
    QCOMPARE(filters, (QStringList{QStringLiteral("List Mode Files (*.fcs)"), QStringLiteral("All files (*)")}));
  }
};

// QTEST_MAIN creates the application and runs each private slot, calling init before each test and
// cleanup after it. The .moc include supplies the meta-object code for a Q_OBJECT class declared
// in this .cpp file.
QTEST_MAIN(WindowPlateTest)
#include "window_plate_test.moc"
