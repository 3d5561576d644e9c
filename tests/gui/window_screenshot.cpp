// window-screenshot OUTPUT.png [WIDTHxHEIGHT]: the first run as the README
// shows it, at the opening size or the size given (no less than the
// window's least size). The
// window writes and opens the demo plate ("Demo plate"), presses Load,
// sets a margin of 0.1 decades (shaded around the threshold), clicks a
// well of the plate panel and saves a picture of itself (the
// README's docs/window.png). The demo folder is a fresh temporary one.
// Runs on any platform plugin, offscreen included.
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/engine/plate.h"
#include "gui/barcode_setup_form.h"
#include "gui/plate_panel.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: window-screenshot OUTPUT.png [WIDTHxHEIGHT]\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setFont(dbc::FormFont());

  QTemporaryDir tmp(QDir::temp().filePath(QStringLiteral("debarcode-demo-XXXXXX")));
  qputenv("DEBARCODE_DEMO_DIR", QFile::encodeName(tmp.path()));

  // The one message expected: where the demo plate is.
  int messages = 0;
  dbc::FormServices services;
  services.showMessage = [&](QWidget*, const QString& text) {
    if (messages++ > 0 || !text.startsWith(QStringLiteral("The demo plate"))) std::fprintf(stderr, "%s\n", qPrintable(text));
  };
  dbc::TBarcodesetupform form(services);
  form.show();
  if (argc == 3) {
    const QStringList size = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
    if (size.size() == 2) form.resize(size[0].toInt(), size[1].toInt());
  }
  form.DemoBtn->click();
  form.Load->click();
  form.MarginEdit->setValue(0.1);
  QTest::mouseClick(form.Plate, Qt::LeftButton, {}, form.Plate->WellRect(1, 2).center());
  QApplication::processEvents();
  if (messages != 1) return 1;
  if (!form.grab().save(output)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
