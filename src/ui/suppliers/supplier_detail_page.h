#pragma once
// One supplier's page: what the shop owes it, its ledger of purchases and payments with
// the running balance, paying the supplier, buying from it, and editing it.
#include <QList>

#include <utility>

#include "data/models.h"
#include "widgets/detail_page.h"

namespace tankora {

class DialogFrame;

using SupplierAccount = std::pair<Supplier, QList<LedgerEntry>>;

class SupplierDetailPage : public DetailPage<SupplierAccount> {
    Q_OBJECT
  public:
    explicit SupplierDetailPage(qint64 supplierId, QWidget* parent = nullptr);
    qint64 supplierId() const { return id_; }

    // The pay dialog for `supplier` (what the Pay button opens); returns its frame.
    DialogFrame* pay(const Supplier& supplier);

  private:
    QWidget* build(const SupplierAccount& account);
    void edit();

    qint64 id_;
};

}  // namespace tankora
