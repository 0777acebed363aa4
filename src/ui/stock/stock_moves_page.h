#pragma once
// The latest stock moves, newest first, with the export of every move. It only reads.
#include <QList>
#include <QWidget>

#include "data/models.h"
#include "ui/stock/stock_figures.h"
#include "widgets/async_view.h"
#include "widgets/section_page.h"

namespace tankora {

class ExportButton;

// The moves as painted rows (one widget, however many rows): title, subtitle of at
// most two lines, and at the right the changes that are not 0.
class MovesList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 68;

    explicit MovesList(QWidget* parent = nullptr);
    void setMoves(const QList<StockMove>& moves);
    int count() const { return int(lines_.size()); }
    const stock::MoveLine& line(int i) const { return lines_[size_t(i)]; }
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<stock::MoveLine> lines_;
    std::vector<double> kg_;
    std::vector<qint64> full_;
};

class StockMovesPage : public SectionPage {
    Q_OBJECT
  public:
    static constexpr int kLimit = 300;
    static constexpr int kExportLimit = 1000000;

    explicit StockMovesPage(QWidget* parent = nullptr);
    AsyncView<QList<StockMove>>* view() const { return view_; }
    ExportButton* exportButton() const { return export_; }
    MovesList* list() const { return list_; }

  private:
    AsyncView<QList<StockMove>>* view_;
    ExportButton* export_;
    MovesList* list_;
    QWidget* listPage_ = nullptr;
    QWidget* empty_ = nullptr;
};

}  // namespace tankora
