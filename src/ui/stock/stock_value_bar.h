#pragma once
// The two stock-value boxes side by side: at cost (green) and at sale price (orange).
// The stock screen and the current-prices tab show it over their type cards.
#include <QList>
#include <QWidget>

#include "data/models.h"

namespace tankora {

class FitLabel;

class StockValueBar : public QWidget {
    Q_OBJECT
  public:
    explicit StockValueBar(const QList<CylType>& types = {}, QWidget* parent = nullptr);
    // Values `types` again in place (a reload).
    void setTypes(const QList<CylType>& types);
    // The figures as shown (fmt::money).
    QString costText() const;
    QString saleText() const;

  private:
    FitLabel* cost_;
    FitLabel* sale_;
};

}  // namespace tankora
