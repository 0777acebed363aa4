#pragma once
// One stored purchase: its lines and payment figures, and deleting it (managers),
// which reverses its stock and its payment and closes the page without a toast.
#include "data/models.h"
#include "widgets/detail_page.h"

namespace tankora {

class PurchaseDetailPage : public DetailPage<Purchase> {
    Q_OBJECT
  public:
    explicit PurchaseDetailPage(qint64 purchaseId, QWidget* parent = nullptr);
    qint64 purchaseId() const { return id_; }

  private:
    QWidget* build(const Purchase& p);
    void remove();

    qint64 id_;
    QWidget* delete_ = nullptr;
};

}  // namespace tankora
