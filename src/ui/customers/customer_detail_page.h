#pragma once
// One customer's page: the header card with contact, type, cylinders held and
// balance; new sale, receive, statement PDF, export and edit; and the ledger,
// cylinders and prices tabs. Everything is read in one load, again whenever DataBus
// moves; the content is made once and refreshed, so the chosen tab survives.
#include <QList>
#include <QMap>

#include <atomic>
#include <memory>

#include "data/models.h"
#include "widgets/desk_table.h"
#include "widgets/detail_page.h"

class QLabel;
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
    // The newest lines of the ledger, oldest first with their running balances; the
    // opening line first when the whole ledger fits.
    QList<LedgerEntry> ledger;
    QList<HeldCyl> held;
    QMap<qint64, double> prices;  // type id -> special price
    QList<CylType> types;         // active
    // At most `ledgerRows` lines of the ledger (negative: all of it).
    static std::optional<CustomerData> load(qint64 customerId, int ledgerRows = -1);
    // Whether older lines were left out of `ledger`.
    bool ledgerCut() const;
};

class CustomerDetailPage : public DetailPage<CustomerData> {
    Q_OBJECT
  public:
    // The ledger lines the page reads at first, and again each time older ones are asked
    // for; the statement and the export read the whole ledger when made.
    static constexpr int kLedgerRows = 500;

    explicit CustomerDetailPage(qint64 customerId, QWidget* parent = nullptr);

    qint64 customerId() const { return id_; }
    QTabBar* tabs() const { return tabs_; }
    DeskTable<LedgerEntry>* ledgerTable() const { return ledger_; }
    CylindersTab* cylindersTab() const { return cylinders_; }
    PricesTab* pricesTab() const { return prices_; }
    ExportButton* exportButton() const { return export_; }
    // The note under a ledger cut to its newest lines, with its button for older ones.
    QWidget* ledgerCutNote() const { return cutNote_; }
    QLabel* ledgerCutText() const { return cutText_; }
    // The ledger lines read now.
    int ledgerRows() const { return rows_->load(); }
    // The lines read at first and the step of "Show older", before the first load
    // (tests use small ones).
    void setLedgerRows(int rows);
    // Reads that many older lines more.
    void showOlder();

    void edit();
    void shareStatement();
    // A sale row opens the sale, a payment row the payment sheet; the opening line nothing.
    void openEntry(const LedgerEntry& e);

  private:
    CustomerDetailPage(qint64 customerId, std::shared_ptr<std::atomic<int>> rows, QWidget* parent);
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
    QWidget* cutNote_ = nullptr;
    QLabel* cutText_ = nullptr;
    QList<LedgerEntry> shownLedger_;
    // Read by the load on the worker; set on the UI thread before a reload starts.
    std::shared_ptr<std::atomic<int>> rows_;
    int step_ = kLedgerRows;
};

}  // namespace tankora
