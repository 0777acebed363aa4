#pragma once
// One customer's page: the header card with contact, type, cylinders held and
// balance; new sale, receive, statement PDF, export and edit; and the ledger,
// cylinders and prices tabs. Everything is read in one load, again whenever DataBus
// moves; the content is made once and refreshed, so the chosen tab survives.
#include <QList>
#include <QMap>

#include "data/models.h"
#include "widgets/desk_table.h"
#include "widgets/detail_page.h"

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tankora {

class ExportButton;
class CylindersTab;
class PricesTab;

// What the customer page reads in one load.
struct CustomerData {
    Customer customer;
    QList<LedgerEntry> ledger;  // oldest first, the opening line first
    QList<HeldCyl> held;
    QMap<qint64, double> prices;  // type id -> special price
    QList<CylType> types;         // active
    static std::optional<CustomerData> load(qint64 customerId);
};

class CustomerDetailPage : public DetailPage<CustomerData> {
    Q_OBJECT
  public:
    explicit CustomerDetailPage(qint64 customerId, QWidget* parent = nullptr);

    qint64 customerId() const { return id_; }
    QTabBar* tabs() const { return tabs_; }
    DeskTable<LedgerEntry>* ledgerTable() const { return ledger_; }
    CylindersTab* cylindersTab() const { return cylinders_; }
    PricesTab* pricesTab() const { return prices_; }
    ExportButton* exportButton() const { return export_; }

    void edit();
    void shareStatement();
    // A sale row opens the sale, a payment row the payment sheet; the opening line nothing.
    void openEntry(const LedgerEntry& e);

  private:
    QWidget* build(const CustomerData& d);
    void makeContent();
    void fillHeader(const Customer& c);

    qint64 id_;
    QWidget* content_ = nullptr;
    QWidget* header_ = nullptr;
    QVBoxLayout* headerLay_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    DeskTable<LedgerEntry>* ledger_ = nullptr;
    QWidget* ledgerEmpty_ = nullptr;
    QStackedWidget* ledgerStack_ = nullptr;
    CylindersTab* cylinders_ = nullptr;
    PricesTab* prices_ = nullptr;
    ExportButton* export_ = nullptr;
    QList<LedgerEntry> shownLedger_;
};

}  // namespace tankora
