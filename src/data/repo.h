#pragma once
// Repo: the shop repository, a class of static operations through which every screen
// reads and changes the shop's records: the change hook, settings and the operations,
// grouped by area; their code lives in repo.cpp (the frame) and repo_<area>.cpp. The
// numbering mode and Repo::run come from RepoJobs (data/repo_run.h); the bookkeeping the
// operations share (transactions, stock, held cylinders, prices, document numbers) is
// the repository's own, in data/repo_internal.h.
//
// Repo functions are plain synchronous C++ that run on the calling thread. Screens call
// them through Repo::run, which queues them on the database worker; tests call them
// directly.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "data/models.h"
#include "data/repo_run.h"

namespace tankora {

// A broken shop rule (not enough stock, a missing record...). Carries the message already
// translated into the language in force when it was raised; what() and text() give the
// form the screens show, "Bad state: " followed by that message.
class RepoError : public std::runtime_error {
  public:
    explicit RepoError(const QString& message);
    // The error of text key `key`, translated now.
    static RepoError fromKey(const char* key);

    const QString& message() const { return message_; }
    // "Bad state: " + message(): what an error toast shows.
    QString text() const;

  private:
    QString message_;
};

class Repo : public RepoJobs {
  public:
    Repo() = delete;

    // ---- Frame: change hook -------------------------------------------------------

    // Called once after every committed write of shop records, on the thread that ran
    // the write (the database worker in the app). Set once at start-up, before the
    // first write, and not changed while jobs run (it is read without a lock).
    static inline std::function<void()> changeHook;

    // Installs a changeHook that posts `onUi` to the thread of `uiContext` (queued), so
    // the notifications arrive on the UI thread in commit order. `uiContext` must
    // outlive the hook (start-up passes a long-lived object); a context already gone
    // when a write commits gets nothing. An empty `onUi` removes the hook.
    static void installHook(QObject* uiContext, std::function<void()> onUi);

    // A new document's uid (32 lower-case hexadecimal digits). A form takes one when it
    // opens and hands it to every try of its save: a save tried again after an error
    // gives the document stored before, never a second one, and a commit whose error came
    // after the save reached the file is known by it. The document saves below take it
    // last; an empty one stands for a fresh uid.
    static QString newUid();

    // Calls changeHook when one is installed; nothing else. The sync engine calls it
    // once after a pull that applied rows.
    static void changed();
    // Rebuilds the stock counters and the held cylinders from the moves (and the shop's
    // kept counts and opening balances from their rows), inside the
    // transaction the caller holds open on the database worker (the sync engine, after
    // writing server rows).
    static void recomputeCounters();

    // ---- Frame: numbering mode and jobs on the database worker -----------------------
    // Repo::setServerNumbering, Repo::serverNumbering, Repo::NumberingScope and Repo::run
    // are RepoJobs' (data/repo_run.h).

    // ---- Settings (not shop records: no change hook) -------------------------------

    // Every row of `settings`; a NULL key or value reads as the empty text.
    static QMap<QString, QString> getSettings();
    // Inserts or replaces every pair in one transaction: all are stored or none. A commit
    // that fails after every value given is in the file counts as saved.
    static void saveSettings(const QMap<QString, QString>& pairs);

    // ==== Buying side: types, stock, purchases, suppliers, prices ======================

    // -- Cylinder types and stock (repo_stock.cpp) --

    // Types with their loose gas in stock (gasKg), active first, then by sort and kg.
    static QList<CylType> types(bool activeOnly = true);
    // Inserts a new type (no id) with its opening sale-price row and opening stock move,
    // or updates a stored one (never its counters or its unit) with one price row per
    // changed price. Returns the type's id; an id that is not stored writes nothing.
    // A new type is stored under `uid` (see newUid(); empty: a fresh one), so a save tried
    // again gives the type stored before. An edit that fails at its commit after the row
    // holds it counts as saved, as do all the writes below that say nothing else.
    static qint64 saveType(const CylType& type, const QString& uid = QString());
    // True when a sale line, purchase line, cylinder return or a non-zero held-cylinder
    // row names the type. Price rows, stock moves and special prices are no history.
    static bool typeHasHistory(qint64 typeId);
    // Deletes the type with its prices, moves, special prices and held rows, or archives
    // it (active = 0) when it has history. True when deleted, false when archived.
    static bool deleteType(qint64 typeId);
    // Sets the counted full and empty cylinders, with an "adjust" move of the difference
    // (ref = note). A missing type writes nothing.
    static void setStock(qint64 typeId, qint64 full, qint64 empty, const QString& note,
                         const QString& uid = QString());
    // Sets the weighed loose gas of a loose-gas type, with an "adjust" move of the
    // difference. Throws RepoError, naming the type, when it is missing or not sold by
    // the kilogram.
    static void setGasKg(qint64 typeId, const QString& note, double kg, const QString& uid = QString());
    // Opens `count` full cylinders of `cylTypeId` into loose-gas type `gasTypeId`; returns
    // the kilograms added. Throws RepoError "type_gone_unnamed", "no_cyl_to_fill" or
    // "stock_short_title".
    static double fillGas(qint64 gasTypeId, qint64 cylTypeId, qint64 count, const QString& note,
                          const QString& uid = QString());
    // Stock history of existing types, newest first.
    static QList<StockMove> stockMoves(int limit = 300);
    // Type id -> cylinders of that type held by customers (archived ones included).
    static QMap<qint64, qint64> withCustomersByType();

    // -- Purchases (repo_purchases.cpp) --

    // Records a purchase: lines with a full cylinder or an empty sent, stock, purchase
    // prices, and the amount paid now as a supplier payment. No supplier: std::nullopt.
    // A line's purchase price is compared with the price stored when the purchase is
    // written, not with the copy in the line. Throws RepoError, in words that name it, when
    // a line names a cylinder type that is not stored, hidden or loose gas, or the supplier
    // is not stored or archived; nothing is written then.
    static qint64 createPurchase(const QDateTime& date, const QList<PurchaseLine>& lines,
                                 const QString& method, const QString& note, std::optional<qint64> supplierId,
                                 double paidNow, const QString& uid = QString());
    // Undoes a purchase: reverses its stock, removes its payment, items and row. The
    // purchase prices it set stay.
    static void deletePurchase(qint64 purchaseId);
    // Purchases dated in [from, to) (stored date texts), newest first, items left empty.
    static QList<Purchase> purchases(const QString& from, const QString& to, int limit = 500);
    // One purchase with its items; nothing when the id is not stored.
    static std::optional<Purchase> purchase(qint64 purchaseId);
    // Count, totals and amounts paid of every purchase dated in [from, to): one
    // aggregate, so a list cut at its limit can still sum its whole period.
    static PurchaseTotals purchaseTotals(const QString& from, const QString& to);

    // -- Suppliers and supplier ledger (repo_suppliers.cpp) --

    // Active suppliers with their balances, by name ignoring case.
    static QList<Supplier> suppliers();
    // One supplier (archived or not) with its balance.
    static std::optional<Supplier> supplier(qint64 supplierId);
    // Inserts (no id, under `uid` as saveType does) or updates a supplier; returns its id.
    static qint64 saveSupplier(const Supplier& supplier, const QString& uid = QString());
    // Deletes the supplier, or archives it when it has purchases or payments. True when
    // deleted, false when archived.
    static bool deleteSupplier(qint64 supplierId);
    // A payment to a supplier on account (not tied to a purchase); returns its id.
    // Refused (RepoError) when the supplier is not stored or archived: money paid to one
    // in no list would be out of sight. A call written date first (date, method, supplier, amount)
    // does not compile: no QDateTime is made from a number.
    static qint64 addSupplierPayment(qint64 supplierId, double amount, const QString& method,
                                     const QDateTime& date, const QString& uid = QString());
    // Opening line, purchases and payments, oldest first, with running balances; empty
    // when the supplier is not stored.
    static QList<LedgerEntry> supplierLedger(qint64 supplierId);

    // -- Prices and price history (repo_prices.cpp) --

    // Price changes, newest first; only those of `typeId` when given.
    static QList<PriceChange> priceHistory(int limit = 500, std::optional<qint64> typeId = std::nullopt);
    // Sets the changed prices of a type, one price row each (dated `date`, note as given).
    static void setPrices(qint64 typeId, const QDateTime& date, const QString& note, double purchasePrice,
                          double salePrice, double wholesalePrice);

    // ==== Selling side: sales, customers, payments, ledger, dashboard ==================

    // -- Sales (repo_sales.cpp) --

    // Records a sale of the used lines (all lines may be handed in): stock, loose gas,
    // cylinders and deposits the customer holds, and the amount paid now as a payment.
    // A walk-in sale has no customer (std::nullopt; the picker's id -1 counts as none)
    // and never carries a deposit. Throws RepoError "stock_short_title" when a line needs
    // more full cylinders or gas than are in stock, and in words that name it when a line's
    // type is not stored or hidden, or the customer not stored or archived; nothing is
    // written then. Returns the new sale's id.
    static qint64 createSale(std::optional<qint64> customerId, const QDateTime& date, const QList<SaleLine>& lines,
                             const QString& method, const QString& note, double discount, double paid,
                             bool chargeDeposit, const QString& uid = QString());
    // Takes a sale back out: reversing stock and held moves dated now, then its payment,
    // lines and row. A missing id changes nothing.
    static void deleteSale(qint64 saleId);
    // Sales dated in [from, to), newest first (ties: higher id first), with the customer's
    // name and phone and the item summary; items left empty. `q` matches the customer's
    // name or phone, or the sale number its digits spell (S-00012 finds 12).
    static QList<Sale> sales(const QString& from, const QString& to, int limit = 500, const QString& q = QString());
    // The count, totals and paid amounts of every sale that sales() selects with the same
    // range and search, whatever its limit.
    static SaleTotals saleTotals(const QString& from, const QString& to, const QString& q = QString());
    // One sale with its items (empties-only lines included); nothing when missing.
    static std::optional<Sale> sale(qint64 saleId);

    // -- Customers, special prices and held cylinders (repo_customers.cpp) --

    // Active customers with balance and held. `filter`: "udhaar" (owing more than the
    // money tolerance, highest first), "retail" or "wholesale"; anything else is "all".
    // Lists other than udhaar go by name ignoring case. `q` matches name, phone or address.
    // At most `limit` customers, the first of that order (negative: every one).
    static QList<Customer> customers(const QString& filter = QStringLiteral("all"), const QString& q = QString(),
                                     int limit = -1);
    // The next page of the udhaar list: at most `limit` customers who owe, in its order
    // (highest first, ties by name ignoring case, then id), after `last`, the last one
    // shown. Read from the balance index onwards from `last`, so a page deep in the
    // list costs what the first one does.
    static QList<Customer> debtorsAfter(const Customer& last, int limit);
    // What the active customers owe: how many owe more than the money tolerance and the
    // sum of their balances (advances do not reduce it), added in the credit list's order.
    static UdhaarTotals udhaarTotals();
    // One customer, archived or not, with balance and held.
    static std::optional<Customer> customer(qint64 customerId);
    // Inserts (no id, under `uid` as saveType does) or updates a customer; returns its id.
    // created_at is set once.
    static qint64 saveCustomer(const Customer& customer, const QString& uid = QString());
    // Deletes the customer with its special prices and held-cylinder rows, or archives it
    // when it has sales, payments, cylinder returns or cylinders or a deposit out (any
    // amount other than 0). The test and the delete or archive are one transaction. True
    // when deleted, false when archived.
    static bool deleteCustomer(qint64 customerId);
    // Type id -> the customer's special price.
    static QMap<qint64, double> customerPrices(qint64 customerId);
    // Sets a special price, or removes it when `price` is nothing.
    static void setCustomerPrice(qint64 customerId, qint64 typeId, std::optional<double> price);
    // Every special price of an active customer with the price it replaces, by customer
    // name ignoring case, then type sort.
    static QList<CustomerPriceRow> allCustomerPrices();
    // The types of which the customer holds cylinders or a deposit, by type sort.
    static QList<HeldCyl> heldCylinders(qint64 customerId);
    // Corrects what the customer holds of a type (no stock change): one "set" held move
    // of the differences, none when nothing differs. Throws RepoError "customer_gone" or
    // "type_gone_unnamed" when the customer or the type is not stored.
    static void setHeld(qint64 customerId, qint64 typeId, qint64 qty, double deposit);
    // Empties brought back outside a sale, with the deposit refunded: held down, shop's
    // empties up, a cylinder_returns row and a "return" stock move (ref "C" + id).
    // Throws RepoError when the customer is not stored or archived, or the type not stored
    // (empties of a hidden type still come back).
    static void returnCylinders(qint64 customerId, qint64 typeId, qint64 qty, const QString& note,
                                double depositRefund, const QString& uid = QString());

    // -- Payments received (repo_payments.cpp) --

    // A payment on account (no sale), stored and numbered in one transaction. Returns its
    // id. Throws RepoError when the customer is not stored or archived; nothing is written.
    static qint64 addPayment(qint64 customerId, const QDateTime& date, const QString& method, const QString& note,
                             double amount, const QString& uid = QString());
    // Deletes a payment on account; a payment taken with a sale goes only with its sale.
    static void deletePayment(qint64 paymentId);
    // One payment with the customer's name and the linked sale's number.
    static std::optional<Payment> payment(qint64 paymentId);
    // Payments dated in [from, to), newest first, walk-in and sale payments included.
    static QList<Payment> payments(const QString& from, const QString& to, int limit = 500);
    // The count and sum of every payment dated in [from, to), whatever a list's limit.
    static PaymentTotals paymentTotals(const QString& from, const QString& to);
    // The customer's balance (opening + sale totals - payments); 0 for a missing id.
    static double customerBalance(qint64 customerId);

    // -- Customer ledger (repo_ledger.cpp) --

    // Opening line, sales (debit) and payments (credit), oldest first with running
    // balances; on one date a sale before a payment. Empty when the customer is missing.
    // With a `limit` of 0 or more, only the newest `limit` lines of that list (the opening
    // line is among them only when everything fits), each with the running balance the
    // whole list gives it; the read grows with the limit, not with the ledger.
    static QList<LedgerEntry> ledger(qint64 customerId, int limit = -1);

    // -- Dashboard (repo_dashboard.cpp) --

    // Every figure of the dashboard, read with separate statements (no transaction).
    // "Today" is the day of `now` (the current local time when invalid).
    static DashStats dashboard(const QDateTime& now = QDateTime());
};

}  // namespace tankora
