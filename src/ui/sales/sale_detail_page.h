#pragma once
// The one screen that shows a stored sale: an on-screen receipt with the customer's
// whole balance now, printing it, sharing it as PDF or text, and deleting the sale
// (not for the salesman role), which puts its stock, cylinders and payment back.
// After a save it takes the new-sale screen's place with a banner on top.
#include <optional>

#include "data/models.h"
#include "widgets/detail_page.h"

namespace tankora {

// What the page loads: the sale with its items, and the customer's balance (none for a
// walk-in sale).
struct SaleView {
    Sale sale;
    std::optional<double> balance;
};

class SaleDetailPage : public DetailPage<SaleView> {
    Q_OBJECT
  public:
    explicit SaleDetailPage(qint64 saleId, bool justSaved = false, QWidget* parent = nullptr);
    qint64 saleId() const { return id_; }
    bool justSaved() const { return justSaved_; }

  private:
    QWidget* build(const SaleView& v);
    QWidget* receiptCard(const SaleView& v);
    QWidget* receiptActions(const SaleView& v);
    void remove();

    qint64 id_;
    bool justSaved_;
    QWidget* delete_ = nullptr;
};

}  // namespace tankora
