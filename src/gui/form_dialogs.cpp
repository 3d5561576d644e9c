// The standard dialogs and message boxes of the window (see
// barcode_setup_form.h), titled like it. A box shown while Load or Export
// runs gets the ordinary pointer instead of the wait cursor.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/output/run_record.h"
#include "gui/barcode_setup_form.h"

namespace dbc {

namespace {

// Every box below carries this title.
const QString kTitle = QStringLiteral("Barcode Setup");

}  // namespace

// Returns the chosen list mode file, or nothing when the user cancels.
std::optional<QString> ChooseFileWithDialog(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Open"), QString(),
                     QStringLiteral("List Mode Files (*.fcs);;All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // A name typed without a suffix gets ".fcs" appended.
  dialog.setDefaultSuffix(QStringLiteral("fcs"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // Guards against an accepted dialog that selected nothing.
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

// Same shape as ChooseFileWithDialog, for a CSV sample sheet, and with no default suffix.
std::optional<QString> ChooseSampleSheetWithDialog(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Plate layout: sample sheet"), QString(),
                     QStringLiteral("Sample sheets (*.csv);;All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

// setOverrideCursor pushes the arrow onto Qt's cursor stack and restoreOverrideCursor pops only
// that, so the caller's wait cursor returns after the box. With no override active, nothing is
// pushed and nothing is restored.
void ShowMessageBox(QWidget* parent, const QString& text) {
  // A box shown in the middle of Load or Export gets the ordinary pointer.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, parent);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
}

// critical picks the red Critical icon, otherwise a Warning icon.
void ShowProblemBox(QWidget* parent, const QString& text, bool critical) {
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::Warning, kTitle, text, QMessageBox::Ok, parent);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
}

// folder and report are local paths handed to the desktop's default handler when their buttons are
// clicked.
void ShowDoneBox(QWidget* parent, const QString& text, const QString& folder, const QString& report) {
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Ok, parent);
  QPushButton* openFolder = box.addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole);
  QPushButton* openReport = box.addButton(QStringLiteral("Open report"), QMessageBox::ActionRole);
  // Open report stays greyed out when the report file does not exist at the time the box opens.
  openReport->setEnabled(QFileInfo::exists(report));
  // An action button would close the box; these open their target and
  // leave it open.
  openFolder->disconnect();
  // disconnect() with no arguments drops every connection from the button, including the box's own
  // one that closes it, so it must come before the two connects below or it would remove them as
  // well.
  openReport->disconnect();
  // The lambdas capture the paths by value, and using the box as context ends the connections when
  // the box is destroyed.
  QObject::connect(openFolder, &QPushButton::clicked, &box,
                   [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  QObject::connect(openReport, &QPushButton::clicked, &box,
                   [report] { QDesktopServices::openUrl(QUrl::fromLocalFile(report)); });
  // Enter answers with Ok rather than with one of the added buttons.
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
}

bool AskYesNoBox(QWidget* parent, const QString& text) {
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default, so pressing Enter does not confirm by accident.
  box.setDefaultButton(QMessageBox::No);
  // Any result other than Yes counts as a refusal.
  const bool yes = box.exec() == QMessageBox::Yes;
  if (busy) QApplication::restoreOverrideCursor();
  return yes;
}

namespace {

// The Qt file dialog, which takes a folder that holds a run record as well
// as a file: such a folder chosen in the list is the answer; any other
// folder is opened as the dialog always does.
class SettingsDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Stays empty unless accept() took a run-record folder.
  QString folder;  // the folder taken, when one was

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    // The folder counts only when it holds a regular file named kRunRecordName.
    if (files.size() == 1 && QFileInfo(files.front()).isDir() &&
        QFileInfo(QDir(files.front()).filePath(QString::fromLatin1(kRunRecordName))).isFile()) {
      folder = files.front();
      // QDialog::accept closes the dialog directly, skipping QFileDialog::accept, which in
      // ExistingFile mode would step into the folder instead of closing.
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

// Returns either a folder that holds a run record or a single chosen file.
std::optional<QString> ChooseSettingsWithDialog(QWidget* parent) {
  SettingsDialog dialog(parent, QStringLiteral("Settings of an earlier run"), QString(),
                        QStringLiteral("Run records (*.json);;All files (*)"));
  // The accept() override takes effect only in Qt's own dialog widget, not in a native one.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // A folder taken by the override wins over selectedFiles().
  if (!dialog.folder.isEmpty()) return dialog.folder;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

// Opens at current and returns the chosen folder, or nothing on cancel.
std::optional<QString> ChooseFolderWithDialog(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, QStringLiteral("Output folder"), current);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  // Files are hidden, so only folders can be picked.
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList dirs = dialog.selectedFiles();
  if (dirs.isEmpty()) return std::nullopt;
  return dirs.front();
}

QFont FormFont() {
  const QString tahoma = QStringLiteral("Tahoma");
  // The family match ignores case; without Tahoma the platform's general font is used.
  QFont font = QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)
                   ? QFont(tahoma)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Both choices end up at 8 points.
  font.setPointSize(8);
  return font;
}

}  // namespace dbc
