#pragma once
// The plate panel beside the chart: an 8 x 12 grid of the wells (rows A-H,
// columns 1-12), each with its event count in a compact form that fits the
// cell (987, 12.3k, 105k, 1.05M) on a colour scale (darker: more events,
// relative to the fullest well), empty wells hatched, wells with few events
// (under a tenth of the median well) marked with an orange corner, wells a
// layout leaves empty grey and without a count. Under it: the share of
// events in wells and the trash count, the well selected (its exact count
// and code), and the colour legend. A well's tooltip gives its exact count.
// With the focus, the arrow keys move a dotted frame and Enter selects the
// framed well. A right-click on a well, or U on the framed well, asks to
// mark it used or unused (wellToggled); the workspace decides. Under the
// grid, with a layout, the events whose code is a well it leaves empty. It draws the counts the workspace gives it and
// computes nothing itself.
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>

#include "app/engine/debarcoder.h"

namespace dbc {

class PlatePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit PlatePanel(QWidget* parent = nullptr);

  using WellMask = std::array<std::array<bool, 12>, 8>;  // [row][column]

  // The height beyond which the panel has nothing more to draw (its cells
  // stop growing).
  static int TallestUseful();

  void SetCounts(const PlateCounts& counts);
  // Wells the plate layout leaves empty: drawn apart, without a count, and
  // left out of the median.
  void SetUnusedWells(const WellMask& unused);
  const WellMask& UnusedWells() const noexcept { return unused_; }
  // A used well with events, but under a tenth of the median used well.
  bool FewEvents(int row, int col) const;
  // The well the keyboard frame is on.
  std::pair<int, int> FocusWell() const noexcept { return focus_; }
  // The exact count of a well as its tooltip says it.
  QString WellToolTip(int row, int col) const;
  // The legend line under the grid.
  QString LegendText() const;
  const PlateCounts& Counts() const noexcept { return counts_; }

  // The cell of a well (0-based) in the panel's coordinates.
  QRect WellRect(int row, int col) const;
  // The well clicked last, nothing before a click.
  std::optional<std::pair<int, int>> SelectedWell() const noexcept { return selected_; }
  // The line under the grid: events in wells of all, and the trash.
  QString SummaryText() const;
  // The line about the well clicked last ("B03: 1,234 events, bits 2, 3,
  // 5 on (code 22)"); empty before a click.
  QString WellText() const;
  // The events the margin sets aside, or nothing without any.
  QString AmbiguousText() const;
  // With a layout, the events whose code is a well it leaves empty (a
  // measured misassignment); nothing without a layout or before Load.
  QString UnusedText() const;
  // How a count is written in its cell: the digits up to 999, then three
  // significant figures with k, M or G (1.23k, 12.3k, 105k, 1.05M); never
  // more than five characters.
  static QString CellText(std::int64_t n);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void wellClicked(int row, int col);
  void wellToggled(int row, int col);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect GridRect() const;
  std::int64_t FullestWell() const;
  std::int64_t MedianWell() const;
  void Select(int row, int col);
  // The well under a point, nothing outside the grid.
  std::optional<std::pair<int, int>> WellAt(const QPoint& pos) const;

  PlateCounts counts_;
  std::optional<std::pair<int, int>> selected_;
  std::pair<int, int> focus_{0, 0};
  WellMask unused_{};
};

}  // namespace dbc
