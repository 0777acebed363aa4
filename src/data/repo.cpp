// The repository frame: change hook, errors, rounding, and the bookkeeping helpers every
// shop operation uses to keep its moves and caches in step (the numbering mode is in
// repo_run.cpp).
#include "data/repo.h"

#include "data/models.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <sqlite3.h>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db_schema.h"
#include "data/db_statement.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"
#include "data/row.h"

namespace tankora {

namespace {

const QString kBadState = QStringLiteral("Bad state: ");

// Only the numbered tables may be named; the name is spliced into the SQL.
void requireNumberedTable(const char* table) {
    static const char* const kNumbered[] = {"sales", "payments", "purchases"};
    for (const char* t : kNumbered)
        if (std::strcmp(t, table) == 0) return;
    throw std::invalid_argument(std::string("not a numbered table: ") + table);
}

}  // namespace

// ---- RepoError ---------------------------------------------------------------

RepoError::RepoError(const QString& message)
    : std::runtime_error((kBadState + message).toStdString()), message_(message) {}

RepoError RepoError::fromKey(const char* key) {
    return RepoError(strings::t(key));
}

QString RepoError::text() const {
    return kBadState + message_;
}

// ---- change hook -------------------------------------------------------------

void Repo::installHook(QObject* uiContext, std::function<void()> onUi) {
    if (!onUi) {
        changeHook = nullptr;
        return;
    }
    changeHook = [ctx = QPointer<QObject>(uiContext), onUi = std::move(onUi)] {
        // Posted events of one sender thread are delivered in posting order, which is
        // commit order since every write runs on the one worker.
        if (QObject* c = ctx.data()) QMetaObject::invokeMethod(c, onUi, Qt::QueuedConnection);
    };
}

QString Repo::newUid() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

void Repo::changed() {
    if (changeHook) changeHook();
}

void Repo::recomputeCounters() {
    repo_detail::recomputeCounters(repo_detail::db());
}

// ---- shared helpers ------------------------------------------------------------

namespace repo_detail {

double r2(double v) {
    return models::r2(v);
}

SQLite::Database& db() {
    return AppDb::db();
}

namespace {
thread_local int t_batches = 0;
thread_local bool t_batchBroken = false;

void refuseBroken() {
    if (t_batchBroken) throw std::logic_error("a write of the batch failed: nothing since its last commit is kept");
}
}  // namespace

BatchScope::BatchScope(SQLite::Database& db) : db_(db) {
    db_.exec("BEGIN");
    ++t_batches;
    t_batchBroken = false;
}

BatchScope::~BatchScope() {
    --t_batches;
    // Only a run that failed ends here with its transaction open: what it wrote since the
    // last commit is undone.
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void BatchScope::flush() {
    refuseBroken();
    db_.exec("COMMIT");
    db_.exec("BEGIN");
}

void BatchScope::finish() {
    refuseBroken();
    db_.exec("COMMIT");
    open_ = false;
}

bool BatchScope::active() {
    return t_batches > 0;
}

void BatchScope::writeFailed() {
    t_batchBroken = true;
}

void commit(SQLite::Database& d, SQLite::Transaction& tx, const std::function<bool(SQLite::Database&)>& landed) {
    try {
        tx.commit();
    } catch (...) {
        // A commit refused while the transaction stays open (the file busy) wrote
        // nothing; the transaction's end rolls it back.
        if (sqlite3_get_autocommit(d.getHandle()) == 0) throw;
        const std::exception_ptr failure = std::current_exception();
        bool kept = false;
        try {
            kept = landed(d);
        } catch (...) {
            // The file cannot be read now: what the save left is not known, and the
            // commit's own error says why. A save tried again with the same uid finds
            // itself once the disk answers.
        }
        if (!kept) std::rethrow_exception(failure);
    }
}

std::optional<qint64> idOfUid(SQLite::Database& ex, const char* table, const QString& uid) {
    const auto r = repo_sql::firstRow(ex, std::string("SELECT id FROM ") + table + " WHERE uid = ?", {uid});
    if (!r) return std::nullopt;
    return r->integer("id");
}

QString uidOr(const QString& uid) {
    return uid.isEmpty() ? Repo::newUid() : uid;
}

bool rowHolds(SQLite::Database& ex, const char* table, qint64 id, const DbColumns& cols) {
    // IS compares NULLs too; the values are the very ones the write bound.
    std::string sql = std::string("SELECT 1 FROM ") + table + " WHERE id = ?";
    for (const auto& [name, value] : cols) sql += " AND " + name + " IS ?";
    DbStatement st(ex, sql);
    int i = 1;
    repo_sql::bindValue(st, i++, id);
    for (const auto& [name, value] : cols) repo_sql::bindValue(st, i++, value);
    return st.step();
}

std::optional<bool> deletedOrArchived(SQLite::Database& ex, const char* table, qint64 id, bool deleted) {
    const auto r = repo_sql::firstRow(ex, std::string("SELECT active FROM ") + table + " WHERE id = ?", {id});
    if (deleted) return r ? std::nullopt : std::optional<bool>(true);
    if (r && r->integer("active") == 0) return false;
    return std::nullopt;
}

void fail(const char* key) {
    throw RepoError::fromKey(key);
}

namespace {

// The refusal of a number past its limit, with the number as typed and the limit.
[[noreturn]] void outOfRange(const QString& value, const QString& limit) {
    throw RepoError(strings::t("number_out_of_range", {{"value", value}, {"max", limit}}));
}

QString amountText(double a) {
    if (std::isnan(a)) return QStringLiteral("?");
    if (std::isinf(a)) return a > 0 ? QStringLiteral("\u221e") : QStringLiteral("-\u221e");
    // Past what a double holds to the unit, the digits would be noise: 1e+300.
    if (std::fabs(a) >= 1e16) return QString::number(a, 'g', 3);
    return fmt::usLocale().toString(a, 'f', a == std::trunc(a) ? 0 : 2);
}

}  // namespace

void checkNumbers(std::initializer_list<qint64> counts, std::initializer_list<double> amounts) {
    for (const qint64 c : counts)
        if (c > kMaxCount || c < -kMaxCount)
            outOfRange(fmt::usLocale().toString(c), fmt::usLocale().toString(kMaxCount));
    for (const double a : amounts)
        if (!std::isfinite(a) || std::fabs(a) > kMaxAmount) outOfRange(amountText(a), amountText(kMaxAmount));
}

void requireCustomer(SQLite::Database& tx, qint64 customerId) {
    using repo_sql::firstRow;
    const auto r = firstRow(tx, "SELECT name, active FROM customers WHERE id = ?", {customerId});
    if (!r) fail("customer_gone");
    if (r->integer("active") != 1)
        throw RepoError(strings::t("customer_archived", {{"name", r->text("name")}}));
}

void requireSupplier(SQLite::Database& tx, qint64 supplierId) {
    using repo_sql::firstRow;
    const auto r = firstRow(tx, "SELECT name, active FROM suppliers WHERE id = ?", {supplierId});
    if (!r) fail("supplier_gone");
    if (r->integer("active") != 1)
        throw RepoError(strings::t("supplier_archived", {{"name", r->text("name")}}));
}

void failTypeGone(const QString& shown) {
    if (shown.trimmed().isEmpty()) fail("type_gone_unnamed");
    throw RepoError(strings::t("type_gone", {{"name", shown}}));
}

Row requireType(SQLite::Database& tx, std::optional<qint64> typeId, const QString& shown, bool activeOnly) {
    std::optional<Row> r;
    if (typeId) r = repo_sql::firstRow(tx, "SELECT * FROM cylinder_types WHERE id = ?", {*typeId});
    if (!r) failTypeGone(shown);
    if (activeOnly && r->integer("active") != 1)
        throw RepoError(strings::t("type_archived", {{"name", r->text("name")}}));
    return *r;
}

QString now() {
    return fmt::toDb(QDateTime::currentDateTime());
}

void number(SQLite::Database& ex, const char* table, qint64 id) {
    requireNumberedTable(table);
    if (Repo::serverNumbering()) return;
    const std::string t(table);
    // The row's own NULL does not count in MAX(no); the id floor keeps numbers unique
    // even after the server handed out lower ones.
    DbStatement st(
        ex, "UPDATE " + t + " SET no = MAX(id, IFNULL((SELECT MAX(no) FROM " + t + "), 0) + 1) WHERE id = ?");
    st.bind(1, id);
    st.exec();
}

std::optional<qint64> docNo(SQLite::Database& tx, const char* table, qint64 id) {
    requireNumberedTable(table);
    DbStatement st(tx, "SELECT no FROM " + std::string(table) + " WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return Row::from(st.handle(), RowColumns::of(st.handle())).intOrNull("no");
}

void move(SQLite::Database& tx, qint64 typeId, qint64 fullDelta, qint64 emptyDelta, const QString& reason,
          const QString& date, const QString& ref, double kgDelta, const QString& uid) {
    const double kg = r2(kgDelta);
    if (fullDelta == 0 && emptyDelta == 0 && kg == 0) return;
    repo_sql::exec(tx,
                   "INSERT INTO stock_moves(type_id, date, full_delta, empty_delta, reason, ref, kg_delta, uid) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                   {typeId, date, fullDelta, emptyDelta, reason, ref, kg, uid.isEmpty() ? DbValue() : DbValue(uid)});
}

void addHeld(SQLite::Database& tx, qint64 customerId, qint64 typeId, qint64 qtyDelta, const QString& reason,
             const QString& date, double depositDelta, const QString& ref) {
    if (qtyDelta == 0 && depositDelta == 0) return;
    repo_sql::exec(
        tx,
        "INSERT INTO held_moves(customer_id, type_id, qty_delta, deposit_delta, reason, date, ref) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)",
        {customerId, typeId, qtyDelta, depositDelta, reason, date, ref});
    repo_sql::exec(tx,
                   "INSERT OR IGNORE INTO customer_cylinders(customer_id, type_id, qty, deposit) "
                   "VALUES(?, ?, 0, 0)",
                   {customerId, typeId});
    // Not clamped: a customer may return more than the shop recorded.
    repo_sql::exec(tx,
                   "UPDATE customer_cylinders SET qty = qty + ?, deposit = deposit + ? "
                   "WHERE customer_id = ? AND type_id = ?",
                   {qtyDelta, depositDelta, customerId, typeId});
}

void logPrice(SQLite::Database& tx, qint64 typeId, const QString& kind, const QString& date, double oldPrice,
              double newPrice, const QString& note) {
    repo_sql::exec(tx,
                   "INSERT INTO price_history(type_id, kind, old_price, price, date, note) "
                   "VALUES(?, ?, ?, ?, ?, ?)",
                   {typeId, kind, oldPrice, newPrice, date, note});
}

double gasOf(SQLite::Database& tx, qint64 typeId) {
    // The sum of the type's kilogram moves, kept by the triggers on stock_moves.
    DbStatement st(tx, "SELECT IFNULL((SELECT kg FROM type_gas WHERE type_id = ?), 0) AS gas");
    st.bind(1, typeId);
    if (!st.step()) return 0;
    return r2(Row::from(st.handle(), RowColumns::of(st.handle())).num("gas"));
}

void recomputeCounters(SQLite::Database& tx) {
    tx.exec(
        "UPDATE cylinder_types SET "
        "full_qty = COALESCE((SELECT SUM(full_delta) FROM stock_moves m WHERE m.type_id = "
        "cylinder_types.id), 0), "
        "empty_qty = COALESCE((SELECT SUM(empty_delta) FROM stock_moves m WHERE m.type_id = "
        "cylinder_types.id), 0)");
    tx.exec("DELETE FROM customer_cylinders");
    // Rows whose sums are 0 are kept: the customer still has a history with the type.
    tx.exec(
        "INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) "
        "SELECT customer_id, type_id, COALESCE(SUM(qty_delta), 0), COALESCE(SUM(deposit_delta), 0) "
        "FROM held_moves GROUP BY customer_id, type_id");
    // The shop's kept counts, the customers' kept opening balances and the kept sums of
    // cylinders held a type, from their rows.
    db_schema::fillShopFigures(tx);
    db_schema::fillHeldSums(tx);
}

}  // namespace repo_detail

// ---- settings ------------------------------------------------------------------

QMap<QString, QString> Repo::getSettings() {
    QMap<QString, QString> out;
    DbStatement st(repo_detail::db(), "SELECT key, value FROM settings");
    std::shared_ptr<const RowColumns> columns;
    while (st.step()) {
        if (!columns) columns = RowColumns::of(st.handle());
        const Row r = Row::from(st.handle(), columns);
        out.insert(r.text("key"), r.text("value"));
    }
    return out;
}

void Repo::saveSettings(const QMap<QString, QString>& pairs) {
    SQLite::Database& d = repo_detail::db();
    SQLite::Transaction tx(d);
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        DbStatement st(d, "INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)");
        st.bind(1, it.key());
        st.bind(2, it.value());
        st.exec();
    }
    // Saved when every value given is the one in the file.
    repo_detail::commit(d, tx, [&pairs](SQLite::Database& ex) {
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
            const auto r = repo_sql::firstRow(ex, "SELECT value FROM settings WHERE key = ?", {it.key()});
            if (!r || r->text("value") != it.value()) return false;
        }
        return true;
    });
}

}  // namespace tankora
