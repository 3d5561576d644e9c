#include "gui/barcode_setup_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/engine/plate_layout.h"
#include "app/workspace.h"
#include "gui/decade_ruler.h"
#include "gui/histogram_chart.h"
#include "gui/histogram_strip.h"
#include "gui/plate_panel.h"

namespace dbc {

namespace {

const QString kTitle = QStringLiteral("Barcode Setup");
// Where the threshold field's row starts, right of the parameter list.
constexpr int kThresholdLeft = 288;

QString FromBytes(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Messages mix keyword text (single-byte) with paths in the file system's
// encoding; text that is valid UTF-8 is shown as such, anything else byte
// for byte.
QString MessageText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return utf8.hasError() ? FromBytes(text) : decoded;
}

// The wait cursor over the whole application while a long handler runs.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TBarcodesetupform::TBarcodesetupform(FormServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  if (!services_.chooseFile) services_.chooseFile = ChooseFileWithDialog;
  // A test that catches the plain messages catches the others too.
  const bool ownMessages = !services_.showMessage;
  if (!services_.showMessage) services_.showMessage = ShowMessageBox;
  if (!services_.showProblem)
    services_.showProblem = ownMessages
                                ? std::function(ShowProblemBox)
                                : [show = services_.showMessage](QWidget* p, const QString& t, bool) { show(p, t); };
  if (!services_.showDone)
    services_.showDone = ownMessages ? std::function(ShowDoneBox)
                                     : [show = services_.showMessage](QWidget* p, const QString& t, const QString&,
                                                                      const QString&) { show(p, t); };
  if (!services_.askYesNo) services_.askYesNo = AskYesNoBox;
  if (!services_.chooseFolder) services_.chooseFolder = ChooseFolderWithDialog;
  if (!services_.chooseSampleSheet) services_.chooseSampleSheet = ChooseSampleSheetWithDialog;
  if (!services_.chooseColor) services_.chooseColor = ChooseColorWithDialog;
  if (!services_.chooseSettings) services_.chooseSettings = ChooseSettingsWithDialog;

  setObjectName(QStringLiteral("Barcodesetupform"));
  setWindowTitle(kTitle);
  setFont(FormFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  BuildControls();
  BuildAdditions();
  resize(kClientWidth + kPanelWidth, kClientHeight);
  move(0, 0);
  LayOutBottom();

  workspace_ = std::make_unique<Workspace>(*this);
  Wire();
  FormCreate();
}

TBarcodesetupform::~TBarcodesetupform() {
  // QWidget's destructor deletes the controls after this object has ceased
  // to be a form; what they signal then (the parameter box losing focus)
  // must not reach it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void TBarcodesetupform::BuildControls() {
  OpenBtn = new QPushButton(QStringLiteral("Open"), this);
  OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
  OpenBtn->setGeometry(16, 16, 75, 25);

  // A label sizes itself to its caption.
  Label1 = new QLabel(QStringLiteral("Bit"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(16, 64);
  Label1->resize(Label1->sizeHint().expandedTo(QSize(12, 13)));

  Bitnum = new QSpinBox(this);
  Bitnum->setObjectName(QStringLiteral("Bitnum"));
  Bitnum->setGeometry(42, 61, 31, 22);
  Bitnum->setRange(1, 7);
  Bitnum->setValue(1);
  // Text left out of range when the box loses focus becomes the nearest bit.
  Bitnum->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

  Par = new QComboBox(this);
  Par->setObjectName(QStringLiteral("Par"));
  Par->setGeometry(128, 61, 145, 21);
  Par->setEditable(true);
  // Typed text never becomes a new item: the list is the file's parameters.
  Par->setInsertPolicy(QComboBox::NoInsert);
  // Focus by click or Tab only, not by the wheel; see eventFilter.
  Par->setFocusPolicy(Qt::StrongFocus);
  Par->installEventFilter(this);

  Load = new QPushButton(QStringLiteral("Load"), this);
  Load->setObjectName(QStringLiteral("Load"));
  Load->setGeometry(16, 96, 75, 25);

  // Beside Load: the guess it uses.
  GuessBox = new QComboBox(this);
  GuessBox->setObjectName(QStringLiteral("GuessBox"));
  GuessBox->setGeometry(100, 98, 97, 21);
  for (const std::string& name : GuessNames()) GuessBox->addItem(QString::fromStdString(name));
  GuessBox->setToolTip(QStringLiteral("How Load and Guess guess the thresholds"));
  GuessBtn = new QPushButton(QStringLiteral("Guess"), this);
  GuessBtn->setObjectName(QStringLiteral("GuessBtn"));
  GuessBtn->setGeometry(203, 96, 60, 25);
  GuessBtn->setToolTip(QStringLiteral("Guess the selected bit's threshold again; the other bits keep theirs"));

  Chart = new HistogramChart(this);
  Chart->setObjectName(QStringLiteral("Chart"));

  ExportBtn = new QPushButton(QStringLiteral("Export"), this);
  ExportBtn->setObjectName(QStringLiteral("ExportBtn"));

  Includebarcode = new QCheckBox(QStringLiteral("Include barcode"), this);
  Includebarcode->setObjectName(QStringLiteral("Includebarcode"));
  Includebarcode->setChecked(false);
  Compensate = new QCheckBox(QStringLiteral("Compensate"), this);
  Compensate->setObjectName(QStringLiteral("Compensate"));
  OfferCompensation(false);

  // Beside Open: where Export writes, and the button that changes it.
  FolderBtn = new QPushButton(QStringLiteral("Folder..."), this);
  FolderBtn->setObjectName(QStringLiteral("FolderBtn"));
  FolderBtn->setGeometry(112, 16, 75, 25);
  FolderBtn->setEnabled(false);
  DirLabel = new QLabel(this);
  DirLabel->setObjectName(QStringLiteral("DirLabel"));
  DirLabel->setTextFormat(Qt::PlainText);

}

// What the window shows beside the original controls: the threshold field
// right of the parameter list, the ruler under the chart's plot, the plate
// and the small histograms in the column on the right.
void TBarcodesetupform::BuildAdditions() {
  ThresholdLabel = new QLabel(QStringLiteral("Threshold"), this);
  ThresholdLabel->setObjectName(QStringLiteral("ThresholdLabel"));
  ThresholdLabel->move(kThresholdLeft, 64);
  ThresholdLabel->resize(ThresholdLabel->sizeHint());

  Threshold = new QLineEdit(this);
  Threshold->setObjectName(QStringLiteral("Threshold"));
  Threshold->setGeometry(ThresholdLabel->geometry().right() + 7, 61, 70, 21);
  Threshold->setToolTip(
      QStringLiteral("The selected bit's threshold as a measured value (the ruler's units); type one and press Enter"));

  ThresholdDecades = new QLabel(this);
  ThresholdDecades->setObjectName(QStringLiteral("ThresholdDecades"));
  ThresholdDecades->setGeometry(Threshold->geometry().right() + 7, 64,
                                ThresholdDecades->fontMetrics().horizontalAdvance(QStringLiteral("-0.000 decades")) + 4,
                                15);
  ThresholdDecades->setToolTip(QStringLiteral("Where the threshold lies on the bit's log scale"));

  ShareAbove = new QLabel(this);
  ShareAbove->setObjectName(QStringLiteral("ShareAbove"));
  ShareAbove->setGeometry(ThresholdDecades->geometry().right() + 7, 64,
                          ShareAbove->fontMetrics().horizontalAdvance(QStringLiteral("100.0 % above")) + 4, 15);
  ShareAbove->setToolTip(QStringLiteral("Share of the events at or above the threshold"));

  DemoBtn = new QPushButton(QStringLiteral("Demo plate"), this);
  DemoBtn->setObjectName(QStringLiteral("DemoBtn"));
  DemoBtn->setGeometry(200, 16, std::max(75, DemoBtn->sizeHint().width()), 25);
  DemoBtn->setToolTip(QStringLiteral("Write a synthetic barcoded plate of 200,000 events and open it"));
  SettingsBtn = new QPushButton(QStringLiteral("Settings..."), this);
  SettingsBtn->setObjectName(QStringLiteral("SettingsBtn"));
  SettingsBtn->setGeometry(DemoBtn->geometry().right() + 13, 16, std::max(75, SettingsBtn->sizeHint().width()), 25);
  SettingsBtn->setToolTip(
      QStringLiteral("Apply the settings of an earlier run (its run record or output folder) to this file: the "
                     "bits by parameter name, guess, margin, compensation and the thresholds in measured units"));
  SettingsBtn->setEnabled(false);

  // Under the threshold: the margin that sets events close to a threshold
  // aside.
  MarginLabel = new QLabel(QStringLiteral("Margin"), this);
  MarginLabel->setObjectName(QStringLiteral("MarginLabel"));
  MarginLabel->move(kThresholdLeft, 101);
  MarginLabel->resize(MarginLabel->sizeHint());
  MarginEdit = new QDoubleSpinBox(this);
  MarginEdit->setObjectName(QStringLiteral("MarginEdit"));
  MarginEdit->setGeometry(Threshold->geometry().left(), 98, Threshold->width(), 22);
  MarginEdit->setRange(0, 1);
  MarginEdit->setDecimals(2);
  MarginEdit->setSingleStep(0.05);
  MarginEdit->setValue(0);
  MarginEdit->setToolTip(
      QStringLiteral("Decades: an event this close to a threshold on any bit goes to trash/ambiguous.fcs"));

  Ruler = new DecadeRuler(Chart);
  Plate = new PlatePanel(this);
  PrecisionLabel = new QLabel(this);
  PrecisionLabel->setObjectName(QStringLiteral("PrecisionLabel"));
  PrecisionLabel->setTextFormat(Qt::PlainText);
  Strip = new HistogramStrip(this);
  Strip->setToolTip(QStringLiteral("Click a channel to show it in the chart"));

  LayoutBtn = new QPushButton(QStringLiteral("Layout..."), this);
  LayoutBtn->setObjectName(QStringLiteral("LayoutBtn"));
  LayoutBtn->setToolTip(
      QStringLiteral("Load a sample sheet (CSV with the header well,sample): the wells it lists hold samples. "
                     "Right-click a well on the plate to mark it used or unused."));
  ClearLayoutBtn = new QPushButton(QStringLiteral("Clear layout"), this);
  ClearLayoutBtn->setObjectName(QStringLiteral("ClearLayoutBtn"));
  ClearLayoutBtn->setToolTip(QStringLiteral("Drop the layout: every well counts as used"));
  ClearLayoutBtn->setEnabled(false);
  LayoutLabel = new QLabel(this);
  LayoutLabel->setObjectName(QStringLiteral("LayoutLabel"));
  LayoutLabel->setTextFormat(Qt::PlainText);

  // Tab follows the work: the file, the bits, Load and the thresholds, the
  // chart, Export; then the small histograms and the plate.
  const QList<QWidget*> order{OpenBtn,    DemoBtn,   FolderBtn,      SettingsBtn, Bitnum, Par,       Load,
                              GuessBox,   GuessBtn,  Threshold,      MarginEdit,  Chart,  ExportBtn, Includebarcode,
                              Compensate, LayoutBtn, ClearLayoutBtn, Strip,       Plate};
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  OpenBtn->setFocus();
  // The least size at which no control covers another: the rows of
  // controls beside the least column on the right, a chart of 100 pixels.
  const int controlsRight = std::max({ShareAbove->geometry().right(), MarginEdit->geometry().right(),
                                      GuessBtn->geometry().right(), Par->geometry().right()});
  setMinimumSize(controlsRight + 16 + kPanelWidth,
                 std::max(135 + 100 + 43, 16 + kPlateHeight + 22 + Strip->minimumSizeHint().height() + 12));
}

// The chart takes whatever the window grows by; the bottom row keeps its
// distance from the bottom edge, the column on the right its width and its
// distance from the right edge.
int TBarcodesetupform::PanelWidth() const {
  // Its least width up to the opening size, then two fifths of the growth.
  return std::min(760, kPanelWidth + std::max(0, (width() - kClientWidth - kPanelWidth) * 2 / 5));
}

void TBarcodesetupform::LayOutBottom() {
  const int w = width();
  const int h = height();
  const int panel = PanelWidth();
  Chart->setGeometry(16, 135, std::max(0, w - 24 - panel), std::max(0, h - 135 - 43));
  const int side = w - panel;
  // The plate takes half of the height the window grows beyond its opening
  // size (up to the height it can use), the small histograms the rest.
  const int plateHeight = std::min(kPlateHeight + std::max(0, (h - kClientHeight) / 2),
                                   std::max(kPlateHeight, PlatePanel::TallestUseful()));
  Plate->setGeometry(side, 16, panel - 8, plateHeight);
  PrecisionLabel->setGeometry(side, 16 + plateHeight + 2, panel - 8, 18);
  const int stripTop = 16 + plateHeight + 22;
  Strip->setGeometry(side, stripTop, panel - 8, std::max(0, h - 12 - stripTop));
  ExportBtn->setGeometry(16, h - 37, 75, 25);
  Includebarcode->setGeometry(112, h - 33, std::max(97, Includebarcode->sizeHint().width()),
                              17);
  Compensate->setGeometry(Includebarcode->geometry().right() + 16, h - 33, std::max(90, Compensate->sizeHint().width()),
                          17);
  LayoutBtn->setGeometry(Compensate->geometry().right() + 16, h - 37, std::max(75, LayoutBtn->sizeHint().width()), 25);
  ClearLayoutBtn->setGeometry(LayoutBtn->geometry().right() + 6, h - 37,
                              std::max(75, ClearLayoutBtn->sizeHint().width()), 25);
  const int layoutLeft = ClearLayoutBtn->geometry().right() + 10;
  LayoutLabel->setGeometry(layoutLeft, h - 37, std::max(0, w - layoutLeft - 16 - panel), 25);
  const int dirLeft = SettingsBtn->geometry().right() + 14;
  DirLabel->setGeometry(dirLeft, 16, std::max(0, w - dirLeft - 16 - panel), 25);
  ShowOutputDir();
}

void TBarcodesetupform::ShowOutputDir() {
  const QString text = outputDir_.isEmpty() ? QString() : QStringLiteral("Output folder: ") + outputDir_;
  DirLabel->setText(DirLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, DirLabel->width()));
  DirLabel->setToolTip(outputDir_);
}

bool TBarcodesetupform::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Par && event->type() == QEvent::Wheel && !Par->hasFocus()) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TBarcodesetupform::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutBottom();
}

void TBarcodesetupform::Wire() {
  connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
  // valueChanged reports only text that is a number within 1..7, so a value
  // being typed never reaches the workspace out of range; the spin box puts
  // back a valid value when it loses focus.
  connect(Bitnum, &QSpinBox::valueChanged, this, [this] { BitnumChange(); });
  // The user picks an entry: from the list, with the arrow keys or the
  // wheel, through the completer, or by finishing to type a name (Enter or
  // leaving the box), which QComboBox turns into an activation. Text that
  // is still being typed assigns nothing, so that a name on its way to
  // another never takes a parameter away from its bit.
  connect(Par, &QComboBox::activated, this, [this] {
    if (!settingPar_) ParChange();
  });
  // Finished text that names no parameter: the bit gets none; a name typed
  // without its description, which QComboBox does not match: that one.
  connect(Par->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (settingPar_) return;
    const int current = Par->currentIndex();
    if (current >= 0 && Par->itemText(current) == Par->currentText()) return;
    if (current < 0 && Par->currentText().isEmpty()) return;
    if (ParSelected() != workspace_->bit2par(CurrentBit())) ParChange();
  });
  connect(Load, &QPushButton::clicked, this, [this] { LoadClick(); });
  connect(GuessBtn, &QPushButton::clicked, this, [this] { GuessClick(); });
  // A drag is applied on the next turn of the event loop, with the latest
  // position; letting go applies it at once.
  cursorTimer_.setSingleShot(true);
  cursorTimer_.setInterval(0);
  connect(&cursorTimer_, &QTimer::timeout, this, [this] { ApplyPendingCursor(); });
  connect(Chart, &HistogramChart::cursorDragged, this, [this] {
    cursorPending_ = true;
    if (!cursorTimer_.isActive()) cursorTimer_.start();
  });
  connect(Chart, &HistogramChart::dragFinished, this, [this] { ApplyPendingCursor(); });
  connect(Chart, &HistogramChart::stepRequested, this, [this](int steps) { ChartStep(steps); });
  connect(Threshold, &QLineEdit::returnPressed, this, [this] { ThresholdEntered(); });
  // Text left without Enter goes back to the threshold in force.
  connect(Threshold, &QLineEdit::editingFinished, this, [this] { Threshold->setText(thresholdText_); });
  connect(DemoBtn, &QPushButton::clicked, this, [this] { DemoBtnClick(); });
  connect(Strip, &HistogramStrip::bitClicked, this, [this](int bit) { Bitnum->setValue(bit); });
  connect(MarginEdit, &QDoubleSpinBox::valueChanged, this, [this] {
    if (!settingControls_) MarginChange();
  });
  connect(Chart, &HistogramChart::doubleClicked, this, [this] { ChartDblClick(); });
  connect(ExportBtn, &QPushButton::clicked, this, [this] { ExportBtnClick(); });
  connect(FolderBtn, &QPushButton::clicked, this, [this] { FolderBtnClick(); });
  connect(SettingsBtn, &QPushButton::clicked, this, [this] { SettingsBtnClick(); });
  connect(LayoutBtn, &QPushButton::clicked, this, [this] { LayoutBtnClick(); });
  connect(ClearLayoutBtn, &QPushButton::clicked, this, [this] { ClearLayoutBtnClick(); });
  connect(Plate, &PlatePanel::wellToggled, this, [this](int row, int col) { WellToggled(row, col); });
}

void TBarcodesetupform::Guarded(const std::function<void()>& handler) {
  if (busy_) return;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TBarcodesetupform::FormCreate() {
  Guarded([this] {
    workspace_->FormCreate();
    Bitnum->setMaximum(7);
  });
}

void TBarcodesetupform::OpenBtnClick() {
  Guarded([this] {
    ApplyPendingCursor();
    workspace_->OpenBtnClick();
  });
}

void TBarcodesetupform::BitnumChange() {
  Guarded([this] {
    ApplyPendingCursor();
    Strip->SetCurrentBit(CurrentBit());
    workspace_->BitnumChange();
  });
}

void TBarcodesetupform::ParChange() {
  Guarded([this] {
    ApplyPendingCursor();
    workspace_->ParChange();
  });
}

void TBarcodesetupform::LoadClick() {
  Guarded([this] {
    ApplyPendingCursor();
    BusyCursor busy;
    workspace_->LoadClick();
  });
}

void TBarcodesetupform::GuessClick() {
  Guarded([this] {
    ApplyPendingCursor();
    workspace_->GuessClick();
  });
}

void TBarcodesetupform::ChartCursorChange() {
  Guarded([this] { workspace_->ChartCursorChange(); });
}

void TBarcodesetupform::ApplyPendingCursor() {
  cursorTimer_.stop();
  if (!cursorPending_) return;
  cursorPending_ = false;
  ChartCursorChange();
}

void TBarcodesetupform::closeEvent(QCloseEvent* event) {
  if (workspace_->CanClose())
    event->accept();
  else
    event->ignore();
}

void TBarcodesetupform::DemoBtnClick() {
  Guarded([this] {
    ApplyPendingCursor();
    workspace_->DemoPlateClick();
  });
}

void TBarcodesetupform::OpenFile(const QString& path) {
  Guarded([this, &path] {
    const QByteArray bytes = QFile::encodeName(path);
    workspace_->OpenFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  });
}

void TBarcodesetupform::ThresholdEntered() {
  Guarded([this] {
    ApplyPendingCursor();
    const QByteArray text = Threshold->text().toLatin1();
    workspace_->ThresholdTyped(std::string(text.constData(), static_cast<std::size_t>(text.size())));
  });
}

void TBarcodesetupform::ChartStep(int steps) {
  Guarded([this, steps] {
    ApplyPendingCursor();
    workspace_->CursorStep(steps);
  });
}

void TBarcodesetupform::MarginChange() {
  Guarded([this] { workspace_->MarginChange(); });
}

void TBarcodesetupform::ChartDblClick() {
  Guarded([this] {
    ChartEditorDialog editor(*Chart, services_.chooseColor, this);
    editor.exec();
  });
}

void TBarcodesetupform::ExportBtnClick() {
  Guarded([this] {
    ApplyPendingCursor();
    BusyCursor busy;
    workspace_->ExportBtnClick();
  });
}

void TBarcodesetupform::LayoutBtnClick() {
  Guarded([this] { workspace_->LayoutClick(); });
}

void TBarcodesetupform::ClearLayoutBtnClick() {
  Guarded([this] { workspace_->ClearLayoutClick(); });
}

void TBarcodesetupform::WellToggled(int row, int col) {
  Guarded([this, row, col] { workspace_->WellToggle(row, col); });
}

std::optional<std::string> TBarcodesetupform::AskSampleSheet() {
  const std::optional<QString> path = services_.chooseSampleSheet(this);
  if (!path) return std::nullopt;
  const QByteArray bytes = QFile::encodeName(*path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TBarcodesetupform::ShowLayout(const PlateLayout* layout, const std::string& text) {
  PlatePanel::WellMask unused{};
  for (int w = 0; w < kPlateWells; ++w) unused[w / 12][w % 12] = layout && !layout->used[static_cast<std::size_t>(w)];
  Plate->SetUnusedWells(unused);
  ClearLayoutBtn->setEnabled(layout != nullptr);
  // Sample names are UTF-8 (the sheet's); the rest is ASCII.
  const QString words = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  LayoutLabel->setText(LayoutLabel->fontMetrics().elidedText(QStringLiteral("Layout: ") + words, Qt::ElideRight,
                                                             std::max(0, LayoutLabel->width())));
  LayoutLabel->setToolTip(words);
}

void TBarcodesetupform::FolderBtnClick() {
  Guarded([this] { workspace_->FolderBtnClick(); });
}

void TBarcodesetupform::SettingsBtnClick() {
  Guarded([this] {
    ApplyPendingCursor();
    BusyCursor busy;
    workspace_->SettingsBtnClick();
  });
}

int TBarcodesetupform::CurrentBit() const { return std::clamp(Bitnum->value(), 1, 7); }

void TBarcodesetupform::ParClear() {
  settingPar_ = true;
  Par->clear();
  Par->clearEditText();
  settingPar_ = false;
}

void TBarcodesetupform::ParAdd(const std::string& text) {
  settingPar_ = true;
  // QComboBox selects the first item added to an empty list; the list is
  // meant to stay without selection until the program sets one.
  const bool hadSelection = Par->currentIndex() >= 0;
  Par->addItem(FromBytes(text));
  if (!hadSelection) {
    Par->setCurrentIndex(-1);
    Par->clearEditText();
  }
  settingPar_ = false;
}

int TBarcodesetupform::ParCount() const { return Par->count(); }

void TBarcodesetupform::ParAddDescribed(const std::string& name, const std::string& description) {
  ParAdd(name);
  if (description.empty()) return;
  // The item shows the description beside the name; its data keeps the
  // name, which ParItem gives and a typed name matches.
  const int i = Par->count() - 1;
  settingPar_ = true;
  Par->setItemData(i, FromBytes(name), Qt::UserRole);
  Par->setItemText(i, FromBytes(name) + QStringLiteral(" \u2014 ") + FromBytes(description));
  if (Par->currentIndex() < 0) Par->clearEditText();
  settingPar_ = false;
}

std::string TBarcodesetupform::ParItem(int index) const {
  const QVariant name = Par->itemData(index, Qt::UserRole);
  const QByteArray bytes = (name.isValid() ? name.toString() : Par->itemText(index)).toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The entry the box shows: the current item while its text stands, else the
// first item whose text the user typed exactly, else none.
int TBarcodesetupform::ParSelected() const {
  const int current = Par->currentIndex();
  const QString text = Par->currentText();
  if (current >= 0 && Par->itemText(current) == text) return current;
  const int shown = Par->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  return shown >= 0 ? shown : Par->findData(text, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TBarcodesetupform::SetParSelected(int index) {
  settingPar_ = true;
  Par->setCurrentIndex(index >= 0 && index < Par->count() ? index : -1);
  if (Par->currentIndex() < 0) Par->clearEditText();
  settingPar_ = false;
}

void TBarcodesetupform::ShowMessage(const std::string& text) {
  services_.showMessage(this, MessageText(text));
}

void TBarcodesetupform::ShowWarning(const std::string& text) { services_.showProblem(this, MessageText(text), false); }

void TBarcodesetupform::ShowError(const std::string& text) { services_.showProblem(this, MessageText(text), true); }

void TBarcodesetupform::ShowDone(const std::string& text, const std::string& folder, const std::string& report) {
  auto path = [](const std::string& p) {
    return QFile::decodeName(QByteArray(p.data(), static_cast<qsizetype>(p.size())));
  };
  services_.showDone(this, MessageText(text), path(folder), path(report));
}

bool TBarcodesetupform::AskYesNo(const std::string& text) {
  return services_.askYesNo(this, MessageText(text));
}

void TBarcodesetupform::ShowFile(const std::string& path, const std::string& outputDir) {
  outputDir_ = QFile::decodeName(QByteArray(outputDir.data(), static_cast<qsizetype>(outputDir.size())));
  FolderBtn->setEnabled(!path.empty());
  SettingsBtn->setEnabled(!path.empty());
  ShowOutputDir();
  // The title names the opened file.
  const QString name = QFileInfo(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())))).fileName();
  setWindowTitle(name.isEmpty() ? kTitle : kTitle + QStringLiteral(" - ") + name);
}

void TBarcodesetupform::ChartClear() { Chart->Clear(); }

void TBarcodesetupform::ChartAddPoint(double x, double y) { Chart->AddPoint(x, y); }

// Placed by the program: the chart reports cursorChanged, but only a drag
// runs ChartCursorChange (the workspace stores a placed value itself).
void TBarcodesetupform::SetCursorX(double x) { Chart->SetCursorX(x); }

double TBarcodesetupform::CursorX() const { return Chart->CursorX(); }

std::optional<std::string> TBarcodesetupform::AskOpenFile() {
  const std::optional<QString> path = services_.chooseFile(this);
  if (!path) return std::nullopt;
  const QByteArray bytes = QFile::encodeName(*path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<std::string> TBarcodesetupform::AskOutputDir(const std::string& current) {
  const std::optional<QString> dir =
      services_.chooseFolder(this, QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size()))));
  if (!dir) return std::nullopt;
  const QByteArray bytes = QFile::encodeName(*dir);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<std::string> TBarcodesetupform::AskSettingsRecord() {
  const std::optional<QString> path = services_.chooseSettings(this);
  if (!path) return std::nullopt;
  const QByteArray bytes = QFile::encodeName(*path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool TBarcodesetupform::IncludeBarcode() const { return Includebarcode->isChecked(); }

void TBarcodesetupform::ShowPlate(const PlateCounts& counts) { Plate->SetCounts(counts); }

void TBarcodesetupform::ShowBitHistogram(int bit, const std::string& parameter, const Thistogram* histogram,
                                         double threshold) {
  QList<QPointF> points;
  if (histogram) {
    points.reserve(histogram->Count());
    for (std::size_t i = 0; i < histogram->Xvalue.size() && i < histogram->Yvalue.size(); ++i)
      points.append(QPointF(histogram->Xvalue[i], histogram->Yvalue[i]));
  }
  Strip->SetBit(bit, FromBytes(parameter), std::move(points), threshold);
}

void TBarcodesetupform::ShowBitThreshold(int bit, double threshold) { Strip->SetThreshold(bit, threshold); }

void TBarcodesetupform::ShowThreshold(const ThresholdShown& shown) {
  thresholdText_ = shown.loaded ? QString::fromStdString(shown.measured) : QString();
  Threshold->setText(thresholdText_);
  Threshold->setCursorPosition(0);
  ThresholdDecades->setText(QString::fromStdString(shown.decades));
  ShareAbove->setText(shown.shareAbove ? QString::number(100.0 * *shown.shareAbove, 'f', 1) + QStringLiteral(" % above")
                                       : QString());
}

void TBarcodesetupform::ShowMargin(double decades, std::int64_t setAside) {
  Chart->SetMargin(decades, setAside);
  Strip->SetMargin(decades);
}

void TBarcodesetupform::ShowRuler(const std::vector<RulerTick>& ticks) { Ruler->SetTicks(ticks); }

void TBarcodesetupform::RunLong(const std::string& title, bool cancellable,
                                const std::function<void(const Progress&)>& work) {
  busy_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{busy_};
  RunLongWork(this, QString::fromStdString(title), cancellable, work, services_.observeProgress);
}

ThresholdGuess TBarcodesetupform::ChosenGuess() const {
  const QByteArray name = GuessBox->currentText().toUtf8();
  return GuessNamed(name.toStdString()).value_or(ThresholdGuess::UpperTail);
}

double TBarcodesetupform::MarginDecades() const { return MarginEdit->value(); }

void TBarcodesetupform::ShowLoadSettings(ThresholdGuess guess, double margin, bool compensate) {
  settingControls_ = true;
  GuessBox->setCurrentText(QString::fromUtf8(GuessName(guess)));
  // The field holds the margin as applied: more decimals when it has them
  // (up to six), a larger maximum when it is wider than a decade.
  int decimals = 2;
  for (double scaled = margin * 100; decimals < 6 && std::abs(scaled - std::round(scaled)) > 1e-6; scaled *= 10)
    ++decimals;
  MarginEdit->setDecimals(std::max(decimals, MarginEdit->decimals()));
  if (margin > MarginEdit->maximum()) MarginEdit->setMaximum(margin);
  MarginEdit->setValue(margin);
  if (Compensate->isEnabled()) Compensate->setChecked(compensate);
  settingControls_ = false;
}

bool TBarcodesetupform::CompensateChosen() const { return Compensate->isEnabled() && Compensate->isChecked(); }

void TBarcodesetupform::OfferCompensation(bool available) {
  Compensate->setEnabled(available);
  if (!available) Compensate->setChecked(false);
  Compensate->setToolTip(available ? QStringLiteral("Load compensates the barcode channels with the file's "
                                                    "spillover matrix; the well files keep the measured values")
                                   : QStringLiteral("The file has no spillover matrix to compensate with"));
}

void TBarcodesetupform::ShowBitQuality(int bit, const std::string& line, const std::string& warnings) {
  Strip->SetQuality(bit, FromBytes(line), FromBytes(warnings));
}

void TBarcodesetupform::ShowPrecision(const std::string& text) {
  const QString all = FromBytes(text);
  const qsizetype nl = all.indexOf(QLatin1Char('\n'));
  // The first line shows; plate-wide warnings follow in red and in the tooltip.
  PrecisionLabel->setText(nl < 0 ? all : all.left(nl) + QStringLiteral(" - ") + all.mid(nl + 1).replace('\n', ' '));
  PrecisionLabel->setStyleSheet(nl < 0 ? QString() : QStringLiteral("color: #b71c1c"));
  PrecisionLabel->setToolTip(all);
}

}  // namespace dbc
