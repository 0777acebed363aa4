#pragma once
// The current prices: one card per active type with its prices, stock and margin, the
// export of the types, and the price dialog that a card opens.
#include <QList>
#include <QWidget>

#include "data/models.h"
#include "widgets/async_view.h"

namespace tankora {

class DialogFrame;
class ExportButton;
class StockValueBar;
class WideGrid;

namespace prices {

class MenuButton;

// The price dialog of one type: sale, wholesale and purchase price, the date the change
// counts from and a note. Saving stores the changed prices, one history row each; a
// sale price that is not above 0 is refused with the typed values kept. Returns the
// dialog (null when `ctx` is in no navigator).
DialogFrame* editPrices(QWidget* ctx, const CylType& type);

}  // namespace prices

class CurrentPricesTab : public QWidget {
    Q_OBJECT
  public:
    explicit CurrentPricesTab(QWidget* parent = nullptr);
    AsyncView<QList<CylType>>* view() const { return view_; }
    ExportButton* exportButton() const { return export_; }
    WideGrid* grid() const { return grid_; }
    StockValueBar* valueBar() const { return bar_; }
    // The menu button of the card at `index` in the grid.
    prices::MenuButton* cardMenu(int index) const;

  private:
    QWidget* build(const QList<CylType>& types);
    QWidget* card(const CylType& t);

    AsyncView<QList<CylType>>* view_;
    QWidget* content_;
    StockValueBar* bar_;
    WideGrid* grid_;
    ExportButton* export_;
    QList<prices::MenuButton*> menus_;
};

}  // namespace tankora
