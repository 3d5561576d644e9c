// The plate layout in the window, through the real widgets: Layout...
// loads a sample sheet, the plate greys the wells it leaves empty and
// counts the events of their codes under the grid, a fixed bit's small
// histogram says so, a right-click (or U on the framed well) marks a well
// used or unused, and Clear layout goes back to every well.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/engine/plate.h"
#include "app/synth/synthetic_plate.h"
#include "app/workspace.h"
#include "gui/barcode_setup_form.h"
#include "gui/histogram_strip.h"
#include "gui/plate_panel.h"
#include "gui_test_helpers.h"

using dbc::TBarcodesetupform;

class WindowLayoutTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString plate_, sheet_;
  QStringList messages_;
  std::optional<QString> answer_, sheetAnswer_;
  std::unique_ptr<TBarcodesetupform> form_;

  dbc::Workspace& ws() { return form_->workspace(); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void ExpectPanelShowsTheEngine() {
    const dbc::PlateCounts& shown = form_->Plate->Counts();
    const dbc::PlateCounts& engine = ws().engine().Counts();
    QCOMPARE(shown.unusedWells, engine.unusedWells);
    QCOMPARE(shown.trash, engine.trash);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 12; ++c) QCOMPARE(shown.wells[r][c], engine.wells[r][c]);
    const std::optional<dbc::PlateLayout>& layout = ws().engine().Layout();
    for (int w = 0; w < 96; ++w)
      QCOMPARE(form_->Plate->UnusedWells()[w / 12][w % 12], layout && !layout->used[static_cast<std::size_t>(w)]);
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    plate_ = QDir(tmp_.path()).filePath(QStringLiteral("plate.fcs"));
    dbc::SyntheticPlateOptions options;
    options.events = 8000;
    options.params = 10;
    dbc::WriteSyntheticPlate(QFile::encodeName(plate_).toStdString(), options);
    sheet_ = QDir(tmp_.path()).filePath(QStringLiteral("layout.csv"));
    QByteArray csv = "well,sample\r\n";
    for (char r = 'A'; r <= 'D'; ++r)
      for (int c = 1; c <= 11; ++c)
        csv +=
            QByteArray(1, r) + QByteArray::number(c) + ",Sample " + QByteArray(1, r) + QByteArray::number(c) + "\r\n";
    dbc::guitest::WriteAll(sheet_, csv);
  }

  void init() {
    messages_.clear();
    dbc::FormServices services;
    services.chooseFile = [this](QWidget*) { return answer_; };
    services.chooseSampleSheet = [this](QWidget*) { return sheetAnswer_; };
    services.showMessage = [this](QWidget*, const QString& text) { messages_ << text; };
    form_ = std::make_unique<TBarcodesetupform>(services);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    answer_ = plate_;
    Click(form_->OpenBtn);
    Click(form_->Load);
    QCOMPARE(messages_, QStringList());
  }

  void cleanup() { form_.reset(); }

  void sampleSheetGreysTheEmptyWellsAndFixesABit() {
    TBarcodesetupform& f = *form_;
    QCOMPARE(f.LayoutLabel->text(), QStringLiteral("Layout: none, every well used"));
    QVERIFY(!f.ClearLayoutBtn->isEnabled());
    QCOMPARE(f.Plate->UnusedText(), QString());
    // A cancelled dialog changes nothing.
    Click(f.LayoutBtn);
    QVERIFY(!ws().engine().Layout());

    sheetAnswer_ = sheet_;
    Click(f.LayoutBtn);
    QCOMPARE(messages_, QStringList());
    QVERIFY(ws().engine().Layout().has_value());
    // Rows A..D fix bit 6 off; the events of column 12 have the codes of
    // wells the layout leaves empty.
    QCOMPARE(f.LayoutLabel->toolTip(), QStringLiteral("44 wells used: A01-D11"));
    QVERIFY(f.ClearLayoutBtn->isEnabled());
    ExpectPanelShowsTheEngine();
    QVERIFY(f.Plate->Counts().unusedWells > 0);
    QVERIFY2(f.Plate->UnusedText().startsWith(QStringLiteral("Unused wells (codes of empty wells) ")),
             qPrintable(f.Plate->UnusedText()));
    QVERIFY(f.Plate->WellToolTip(5, 0).startsWith(QStringLiteral("F01: not used by the plate layout; ")));
    QCOMPARE(f.Strip->Quality(6), QStringLiteral("always off (layout)"));
    QCOMPARE(f.Strip->Warnings(6), QString());

    // A right-click marks a used well unused, and back.
    const QPoint a01 = f.Plate->WellRect(0, 0).center();
    dbc::guitest::SendMouse(f.Plate, QEvent::MouseButtonPress, a01, Qt::RightButton, Qt::RightButton);
    QVERIFY(!ws().engine().Layout()->used[0]);
    ExpectPanelShowsTheEngine();
    QCOMPARE(f.LayoutLabel->toolTip(), QStringLiteral("43 wells used: A02-A11,B01-D11"));
    // U on the framed well (the one right-clicked) marks it used again.
    f.Plate->setFocus();
    QTest::keyClick(f.Plate, Qt::Key_U);
    QVERIFY(ws().engine().Layout()->used[0]);
    ExpectPanelShowsTheEngine();

    Click(f.ClearLayoutBtn);
    QVERIFY(!ws().engine().Layout());
    QVERIFY(!f.ClearLayoutBtn->isEnabled());
    ExpectPanelShowsTheEngine();
    QCOMPARE(f.Plate->Counts().unusedWells, 0);
    QVERIFY(f.Strip->Quality(6) != QStringLiteral("always off (layout)"));
  }

  void markingWellsWithoutASheet() {
    TBarcodesetupform& f = *form_;
    // Without a layout, a right-click starts one from the whole plate.
    const QPoint h12 = f.Plate->WellRect(7, 11).center();
    dbc::guitest::SendMouse(f.Plate, QEvent::MouseButtonPress, h12, Qt::RightButton, Qt::RightButton);
    QCOMPARE(f.LayoutLabel->toolTip(), QStringLiteral("95 wells used: A01-G12,H01-H11"));
    ExpectPanelShowsTheEngine();
    // A left click still selects a well and says what it is.
    QTest::mouseClick(f.Plate, Qt::LeftButton, {}, h12);
    QVERIFY(f.Plate->WellText().startsWith(QStringLiteral("H12: not used by the plate layout; ")));
    QCOMPARE(messages_, QStringList());
  }
};

QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
