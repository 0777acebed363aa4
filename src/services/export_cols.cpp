/*
 * Builds the column set of each exported list as a list of header, value function and kind. Each
 * builder looks up the translated texts its cells need once, while it runs, and the value lambdas
 * hold copies of them, so reading a cell needs no lookup. Date and time columns share one
 * DateCells per set through a shared_ptr, so every copy of the lambdas fills and reuses the same
 * cache. Texts that depend on a stored value, such as a move's reason, are translated once per
 * distinct value through CachedTexts, or looked up each time through tr.
 */
#include "services/export_cols.h"

#include <QHash>
#include <memory>
#include <mutex>

#include "core/fmt.h"

namespace tankora::export_ui {

namespace {

// Amounts this close to zero count as settled.
constexpr double kMoneyTolerance = 0.009;

// Looks up a key known only at run time, such as a stored customer type or a ledger kind, in the
// language in force on the calling thread.
QString tr(const QString& key) {
    return strings::t(key);
}

// What is still owed on a document: total - paid when above 0, else 0.
double owed(double total, double paid) {
    // No tolerance is applied here: total 100, paid 120 gives 0, and total 100, paid 99.996 gives
    // 0.004, which the money cell's rounding to 2 decimals shows as 0.
    return total - paid > 0 ? total - paid : 0.0;
}

// The texts of one sale's status, taken when the set is built.
struct StatusTexts {
    // These three lookups run when the struct is constructed, so a set built in saleCols keeps the
    // texts of that moment in its copy.
    QString paid = strings::t("paid");
    QString partial = strings::t("partial");
    QString udhaar = strings::t("udhaar");

    // Checks are made in order. Total 500, paid 499.995 leaves 0.005, so the sale is paid. Paid
    // 200 gives partial. Paid 0.005 gives udhaar. An overpayment leaves a negative amount and so
    // counts as paid.
    QString of(const Sale& s) const {
        if (s.total - s.paid <= kMoneyTolerance) return paid;
        if (s.paid > kMoneyTolerance) return partial;
        return udhaar;
    }
};

// Texts made once per distinct value for one column set: a long list repeats a
// handful of reasons or kinds, and each lookup of a translated text costs a conversion.
// Filled while the file is built, so in that moment's language.
class CachedTexts {
  public:
    // The first call for a value runs `make` once and stores its result; every later call with the
    // same value, the empty text included, returns that stored text.
    template <class F>
    QString of(const QString& value, F make) {
        auto it = seen_.constFind(value);
        // insert returns an iterator to the new entry, so the same dereference below serves both
        // the found and the new case.
        if (it == seen_.constEnd()) it = seen_.insert(value, make(value));
        return *it;
    }

  private:
    QHash<QString, QString> seen_;
};

// The date and time cells of one column set. Parsing a stored date text costs
// tens of microseconds, and a long list has many rows a day and many a minute,
// so for texts in the plain stored form the day and the time of day are each
// formatted once and reused (the app stores only local times that exist, so a
// time of day reads the same on every day); any other form goes to fmt.
class DateCells {
  public:
    // The cache key is the first 10 characters, the day, so all rows of one day share the text
    // formatted from the first such row seen.
    QString date(const QString& db) {
        if (!plain(db)) return export_ui::date(db);
        return cached(days_, db.left(10), db, &export_ui::date);
    }
    QString time(const QString& db) {
        if (!plain(db)) return export_ui::time(db);
        // The key is characters 11 to 15, hours and minutes only, so rows in the same minute share
        // one text whatever their seconds.
        return cached(times_, db.mid(11, 5), db, &export_ui::time);
    }

  private:
    // "yyyy-MM-dd HH:mm:ss", local time without an offset.
    static bool plain(const QString& s) {
        // Exactly 19 characters are needed; a text with fractional seconds, a 'T' separator or an
        // offset is not plain and is formatted by fmt on every call.
        if (s.size() != 19) return false;
        for (qsizetype i = 0; i < 19; ++i) {
            const QChar c = s.at(i);
            // Positions 4 and 7 must be '-', 10 a blank, 13 and 16 ':', and every other position a
            // digit.
            const bool ok = i == 4 || i == 7     ? c == u'-'
                            : i == 10            ? c == u' '
                            : i == 13 || i == 16 ? c == u':'
                                                 : c.isDigit();
            if (!ok) return false;
        }
        return true;
    }
    QString cached(QHash<QString, QString>& cache, const QString& key, const QString& db,
                   QString (*format)(const QString&)) {
        // The lock is held across the format call, so a key is formatted only once even when two
        // threads ask for it together; the other thread waits.
        std::lock_guard lock(mutex_);  // a set may be read from more than one thread
        auto it = cache.constFind(key);
        if (it != cache.constEnd()) return it.value();
        // The full stored text is formatted, and the result is filed under the shorter day or
        // minute key.
        const QString text = format(db);
        cache.insert(key, text);
        return text;
    }

    std::mutex mutex_;
    // Keyed by the "yyyy-MM-dd" part.
    QHash<QString, QString> days_;
    // Keyed by the "HH:mm" part.
    QHash<QString, QString> times_;
};

}  // namespace

QString moneyHeader(const QString& label) {
    // The symbol is read on each call, so a label "Total" with symbol "Rs" gives "Total (Rs)" in
    // whichever currency is set when the set is built.
    return label + QStringLiteral(" (") + fmt::currencySymbol() + QLatin1Char(')');
}

QString date(const QString& dbText) {
    // An empty stored text gives an empty cell without calling fmt.
    return dbText.isEmpty() ? QString() : fmt::fDate(dbText);
}

QString time(const QString& dbText) {
    // More than 15 characters means at least "yyyy-MM-dd HH:mm". A date alone, 10 characters long,
    // has no time and gives empty.
    return dbText.size() > 15 ? fmt::fTime(dbText) : QString();
}

QString status(const Sale& s) {
    // A new StatusTexts is built on every call, which costs three lookups; saleCols builds one and
    // copies it into its lambda instead.
    return StatusTexts().of(s);
}

QList<ExportCol<Sale>> saleCols() {
    using T = Sale;
    // One cache serves both the date and the time column and every copy of their lambdas.
    const auto dc = std::make_shared<DateCells>();
    const QString walkIn = strings::t("walk_in");
    const StatusTexts st;
    return {
        text<T>("col_bill_no", [](const T& s) { return s.no(); }),
        text<T>("date", [dc](const T& s) { return dc->date(s.date); }),
        text<T>("col_time", [dc](const T& s) { return dc->time(s.date); }),
        // A customer whose name is empty stays empty; only a sale without one is walk-in.
        text<T>("customer", [walkIn](const T& s) { return s.customerId ? s.customerName : walkIn; }),
        text<T>("phone", [](const T& s) { return s.customerPhone; }),
        text<T>("cylinders", [](const T& s) { return s.itemsText; }),
        money<T>(strings::t("subtotal"), [](const T& s) { return s.subtotal; }),
        money<T>(strings::t("security_deposit"), [](const T& s) { return s.deposit; }),
        money<T>(strings::t("discount"), [](const T& s) { return s.discount; }),
        money<T>(strings::t("total"), [](const T& s) { return s.total; }),
        money<T>(strings::t("paid"), [](const T& s) { return s.paid; }),
        money<T>(strings::t("udhaar"), [](const T& s) { return owed(s.total, s.paid); }),
        text<T>("col_status", [st](const T& s) { return st.of(s); }),
        text<T>("note", [](const T& s) { return s.note; }),
    };
}

QList<ExportCol<Customer>> customerCols() {
    using T = Customer;
    const QString retail = strings::t("retail");
    const QString wholesale = strings::t("wholesale");
    return {
        text<T>("col_name", [](const T& c) { return c.name; }),
        text<T>("phone", [](const T& c) { return c.phone; }),
        text<T>("address", [](const T& c) { return c.address; }),
        text<T>("customer_type",
                [retail, wholesale](const T& c) {
                    // The two known types use texts taken when the set is built. Any other stored
                    // type is looked up at cell time through tr, on the worker thread, in the
                    // language saveTable sets there.
                    if (c.type == QLatin1String("wholesale")) return wholesale;
                    if (c.type == QLatin1String("retail")) return retail;
                    return tr(c.type);
                }),
        number<T>(strings::t("cylinders_with_customer"), [](const T& c) { return c.held; }),
        money<T>(strings::t("previous_balance"), [](const T& c) { return c.openingBalance; }),
        money<T>(strings::t("balance"), [](const T& c) { return c.balance; }),
        text<T>("note", [](const T& c) { return c.note; }),
    };
}

QList<ExportCol<Payment>> paymentCols() {
    using T = Payment;
    const auto dc = std::make_shared<DateCells>();
    // Unlike sales, a payment counts as walk-in by its empty customer name, not by a missing id.
    const QString walkIn = strings::t("walk_in");
    return {
        text<T>("receipt_no", [](const T& p) { return p.no(); }),
        text<T>("date", [dc](const T& p) { return dc->date(p.date); }),
        text<T>("col_time", [dc](const T& p) { return dc->time(p.date); }),
        text<T>("customer",
                [walkIn](const T& p) { return p.customerName.isEmpty() ? walkIn : p.customerName; }),
        money<T>(strings::t("amount"), [](const T& p) { return p.amount; }),
        text<T>("payment_method", [](const T& p) { return fmt::methodLabel(p.method); }),
        text<T>("col_against_bill", [](const T& p) { return p.saleRef(); }),
        text<T>("note", [](const T& p) { return p.note; }),
    };
}

QList<ExportCol<Purchase>> purchaseCols() {
    using T = Purchase;
    const auto dc = std::make_shared<DateCells>();
    // Shown in place of an empty supplier name.
    const QString noSupplier = strings::t("no_supplier");
    return {
        text<T>("col_purchase_no", [](const T& p) { return p.no(); }),
        text<T>("date", [dc](const T& p) { return dc->date(p.date); }),
        text<T>("supplier",
                [noSupplier](const T& p) { return p.supplierName.isEmpty() ? noSupplier : p.supplierName; }),
        text<T>("cylinders", [](const T& p) { return p.itemsText; }),
        money<T>(strings::t("total"), [](const T& p) { return p.total; }),
        money<T>(strings::t("paid"), [](const T& p) { return p.paid; }),
        money<T>(strings::t("payable"), [](const T& p) { return owed(p.total, p.paid); }),
        text<T>("note", [](const T& p) { return p.note; }),
    };
}

QList<ExportCol<Supplier>> supplierCols() {
    using T = Supplier;
    return {
        text<T>("col_name", [](const T& s) { return s.name; }),
        text<T>("phone", [](const T& s) { return s.phone; }),
        text<T>("address", [](const T& s) { return s.address; }),
        money<T>(strings::t("previous_balance"), [](const T& s) { return s.openingBalance; }),
        money<T>(strings::t("payable"), [](const T& s) { return s.balance; }),
        text<T>("note", [](const T& s) { return s.note; }),
    };
}

QList<ExportCol<CylType>> stockCols() {
    using T = CylType;
    // Both status texts are taken once; isLow decides between them for each row.
    const QString low = strings::t("low");
    const QString ok = strings::t("ok");
    return {
        text<T>("cylinder_type", [](const T& c) { return c.name; }),
        kg<T>(strings::t("weight_kg"), [](const T& c) { return c.kg; }),
        number<T>(strings::t("full"), [](const T& c) { return c.fullQty; }),
        number<T>(strings::t("empty"), [](const T& c) { return c.emptyQty; }),
        kg<T>(strings::t("gas_kg_label"), [](const T& c) { return c.byKg() ? c.gasKg : 0.0; }),
        number<T>(strings::t("low_stock_alert"), [](const T& c) { return c.lowLevel; }),
        text<T>("col_status", [low, ok](const T& c) { return c.isLow() ? low : ok; }),
        money<T>(strings::t("sale_price"), [](const T& c) { return c.price; }),
        money<T>(strings::t("wholesale_price"), [](const T& c) { return c.wholesalePrice; }),
        money<T>(strings::t("purchase_price"), [](const T& c) { return c.purchasePrice; }),
        money<T>(strings::t("security"), [](const T& c) { return c.deposit; }),
    };
}

QList<ExportCol<StockMove>> moveCols() {
    using T = StockMove;
    const auto dc = std::make_shared<DateCells>();
    // Shared like the date cache, so each distinct reason is translated once for the whole export.
    const auto reasons = std::make_shared<CachedTexts>();
    return {
        text<T>("date", [dc](const T& m) { return dc->date(m.date); }),
        text<T>("col_time", [dc](const T& m) { return dc->time(m.date); }),
        text<T>("cylinder_type", [](const T& m) { return m.typeName; }),
        text<T>("col_reason",
                [reasons](const T& m) {
                    // A reason is looked up under "mv_" plus its stored text, for example "mv_" +
                    // "sale" gives the key "mv_sale".
                    return reasons->of(m.reason,
                                       [](const QString& r) { return tr(QStringLiteral("mv_") + r); });
                }),
        number<T>(strings::t("col_full_change"), [](const T& m) { return m.fullDelta; }),
        kg<T>(strings::t("gas_kg_label"), [](const T& m) { return m.kgDelta; }),
        number<T>(strings::t("col_empty_change"), [](const T& m) { return m.emptyDelta; }),
        text<T>("col_reference", [](const T& m) { return m.ref; }),
    };
}

QList<ExportCol<PriceChange>> priceHistoryCols() {
    using T = PriceChange;
    const auto dc = std::make_shared<DateCells>();
    // In the note column, a note equal to "opening" is shown empty; any other note is shown as
    // stored.
    return {
        text<T>("date", [dc](const T& p) { return dc->date(p.date); }),
        text<T>("cylinder_type", [](const T& p) { return p.typeName; }),
        text<T>("col_price_kind", [](const T& p) { return tr(QStringLiteral("pk_") + p.kind); }),
        money<T>(strings::t("col_old_price"), [](const T& p) { return p.oldPrice; }),
        money<T>(strings::t("col_new_price"), [](const T& p) { return p.price; }),
        text<T>("note", [](const T& p) { return p.note == QLatin1String("opening") ? QString() : p.note; }),
    };
}

QList<ExportCol<LedgerEntry>> ledgerCols() {
    using T = LedgerEntry;
    const auto dc = std::make_shared<DateCells>();
    const QString opening = strings::t("opening_balance");
    const QString received = strings::t("payment_received");
    const auto isOpening = [](const T& l) { return l.kind == QLatin1String("opening"); };
    // Opening lines get an empty date. Debit and credit give a null value, and so an empty cell,
    // when they are 0 or below, while the balance is always written.
    return {
        text<T>("date", [isOpening, dc](const T& l) { return isOpening(l) ? QString() : dc->date(l.date); }),
        text<T>("col_entry",
                [isOpening, opening, received](const T& l) {
                    // Opening and payment lines use prepared texts. Any other kind shows its
                    // translated text, a blank and its reference: kind "sale" with ref "12" gives
                    // tr("sale") + " 12".
                    if (isOpening(l)) return opening;
                    if (l.kind == QLatin1String("payment")) return received;
                    return tr(l.kind) + QLatin1Char(' ') + l.ref;
                }),
        text<T>("col_detail", [](const T& l) { return l.detail; }),
        money<T>(strings::t("col_debit"),
                 [](const T& l) { return l.debit > 0 ? QVariant(l.debit) : QVariant(); }),
        money<T>(strings::t("col_credit"),
                 [](const T& l) { return l.credit > 0 ? QVariant(l.credit) : QVariant(); }),
        money<T>(strings::t("balance"), [](const T& l) { return l.balance; }),
    };
}

QList<ExportCol<CustomerPriceRow>> specialPriceCols() {
    using T = CustomerPriceRow;
    // The set has four columns and needs no texts beyond its headers: the customer, the type, and
    // the default and special prices.
    return {
        text<T>("customer", [](const T& r) { return r.customerName; }),
        text<T>("cylinder_type", [](const T& r) { return r.typeName; }),
        money<T>(strings::t("default"), [](const T& r) { return r.defaultPrice; }),
        money<T>(strings::t("special_price"), [](const T& r) { return r.price; }),
    };
}

}  // namespace tankora::export_ui
