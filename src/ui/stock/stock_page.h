#pragma once
// The shop's stock: the totals strip, the stock value, one card per cylinder type
// (hidden and loose-gas types included) with its figures and its menu (fill, adjust,
// edit, delete), and the way to a new purchase. It writes only the two adjustments;
// everything else is done by the screens it opens.
#include <QList>
#include <QMap>

#include "data/models.h"
#include "widgets/async_view.h"
#include "widgets/section_page.h"

class QLabel;

namespace tankora {

class FitLabel;
class StockValueBar;
class WideGrid;

// What the screen shows: every type (active first, by sort and weight) and the
// cylinders customers hold per type id.
struct StockData {
    QList<CylType> types;
    QMap<qint64, qint64> withCustomers;
};

class StockPage : public SectionPage {
    Q_OBJECT
  public:
    explicit StockPage(Bar bar = Bar::plain, QWidget* parent = nullptr);

    static StockData load();
    AsyncView<StockData>* view() const { return view_; }
    bool loaded() const { return view_->isLoaded(); }

  private:
    QWidget* show(const StockData& d);

    AsyncView<StockData>* view_;
    QWidget* content_ = nullptr;
    FitLabel* bigs_[4] = {};
    StockValueBar* valueBar_ = nullptr;
    WideGrid* grid_ = nullptr;
};

// One type's card.
class TypeCard : public QWidget {
    Q_OBJECT
  public:
    TypeCard(const CylType& type, qint64 withCustomers, const QList<CylType>& allTypes,
             QWidget* parent = nullptr);
    const CylType& type() const { return type_; }

    // The adjust dialog of the type (the gas dialog for loose gas); returns its frame.
    QWidget* adjust();
    // The card menu's entries, as built now.
    void fillMenu(class QMenu* menu) const;
    void choose(const QString& value);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QWidget* adjustCounts();
    QWidget* adjustKg();

    CylType type_;
    qint64 withCustomers_;
    QList<CylType> allTypes_;
};

}  // namespace tankora
