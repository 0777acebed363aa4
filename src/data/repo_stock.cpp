// Cylinder types and their stock: the type list with its loose gas, adding and editing
// types, deleting or archiving them, counted stock, weighed gas, filling loose gas from
// full cylinders, the stock history and the cylinders customers hold.
//
// Every change of full_qty/empty_qty is written together with a stock move of the same
// deltas, in one transaction, so the counters always equal the sums of the moves.
#include <QDateTime>

#include <algorithm>
#include <optional>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

const QString kOpening = QStringLiteral("opening");
const QString kAdjust = QStringLiteral("adjust");
const QString kFill = QStringLiteral("fill");

// The stored type (without gas_kg), read on the executor handed in.
std::optional<CylType> storedType(SQLite::Database& ex, qint64 id) {
    const auto r = firstRow(ex, "SELECT * FROM cylinder_types WHERE id = ?", {id});
    if (!r) return std::nullopt;
    return CylType::fromMap(*r);
}

// The history test on one executor, so deleteType can run it inside its transaction.
bool hasHistory(SQLite::Database& ex, qint64 typeId) {
    const auto r = firstRow(ex,
                            "SELECT (SELECT COUNT(*) FROM sale_items WHERE type_id = ?1)"
                            " + (SELECT COUNT(*) FROM purchase_items WHERE type_id = ?1)"
                            " + (SELECT COUNT(*) FROM cylinder_returns WHERE type_id = ?1)"
                            " + (SELECT COUNT(*) FROM customer_cylinders WHERE type_id = ?1"
                            "    AND (qty <> 0 OR deposit <> 0)) AS n",
                            {typeId});
    return r && r->integer("n") > 0;
}

}  // namespace

QList<CylType> Repo::types(bool activeOnly) {
    // The gas in stock is the kept sum of the type's kilogram moves: one lookup a type,
    // however many moves the shop has made.
    const std::string sql = std::string(
                                "SELECT t.*, IFNULL((SELECT g.kg FROM type_gas g WHERE g.type_id = t.id), 0)"
                                " AS gas_kg FROM cylinder_types t ") +
                            (activeOnly ? "WHERE t.active = 1 " : "") +
                            "ORDER BY t.active DESC, t.sort, t.kg";
    QList<CylType> out;
    for (const Row& r : rows(db(), sql)) out.append(CylType::fromMap(r));
    return out;
}

qint64 Repo::saveType(const CylType& type, const QString& uid) {
    checkNumbers({type.fullQty, type.emptyQty, type.lowLevel, type.sort},
                 {type.kg, type.price, type.wholesalePrice, type.purchasePrice, type.deposit, type.gasKg});
    const QString at = now();
    if (!type.id) {
        const QString typeUid = uidOr(uid);
        return writeDoc("cylinder_types", typeUid, [&](SQLite::Database& tx) -> qint64 {
            DbColumns cols = without(type.toMap(), {"id"});
            if (type.byKg()) {
                // Loose gas has no weight, deposit or counters; its stock is the kg moves.
                put(cols, "kg", 0.0);
                put(cols, "deposit", 0.0);
                put(cols, "full_qty", qint64(0));
                put(cols, "empty_qty", qint64(0));
            }
            put(cols, "uid", typeUid);
            const qint64 id = insert(tx, "cylinder_types", cols);
            logPrice(tx, id, QStringLiteral("sale"), at, 0, type.price, kOpening);
            if (type.byKg())
                move(tx, id, 0, 0, kOpening, at, QString(), type.gasKg);
            else
                move(tx, id, type.fullQty, type.emptyQty, kOpening, at);
            return id;
        });
    }

    const qint64 id = *type.id;
    // What the edit writes; after a failed commit it is saved when the row holds it (its
    // price rows were in the same transaction).
    DbColumns cols;
    return write(
        [&](SQLite::Database& tx) -> qint64 {
            const std::optional<CylType> old = storedType(tx, id);
            if (!old) return id;
            // Editing never changes the counters (they follow the moves) nor the kind.
            cols = without(type.toMap(), {"id", "full_qty", "empty_qty", "unit"});
            if (old->byKg()) {
                put(cols, "kg", 0.0);
                put(cols, "deposit", 0.0);
            }
            updateById(tx, "cylinder_types", cols, id);
            if (type.price != old->price)
                logPrice(tx, id, QStringLiteral("sale"), at, old->price, type.price);
            if (type.wholesalePrice != old->wholesalePrice)
                logPrice(tx, id, QStringLiteral("wholesale"), at, old->wholesalePrice, type.wholesalePrice);
            if (type.purchasePrice != old->purchasePrice)
                logPrice(tx, id, QStringLiteral("purchase"), at, old->purchasePrice, type.purchasePrice);
            return id;
        },
        [&](SQLite::Database& ex) -> std::optional<qint64> {
            if (!rowHolds(ex, "cylinder_types", id, cols)) return std::nullopt;
            return id;
        });
}

bool Repo::typeHasHistory(qint64 typeId) {
    return hasHistory(db(), typeId);
}

bool Repo::deleteType(qint64 typeId) {
    // The test and the delete or archive share one transaction: a sale saved between
    // them could otherwise lose its type.
    bool deleted = false;
    return write(
        [&](SQLite::Database& tx) {
            deleted = false;
            if (hasHistory(tx, typeId)) {
                exec(tx, "UPDATE cylinder_types SET active = 0 WHERE id = ?", {typeId});
                return false;
            }
            for (const char* table :
                 {"price_history", "stock_moves", "customer_prices", "customer_cylinders", "held_moves"})
                exec(tx, std::string("DELETE FROM ") + table + " WHERE type_id = ?", {typeId});
            exec(tx, "DELETE FROM cylinder_types WHERE id = ?", {typeId});
            deleted = true;
            return true;
        },
        [&](SQLite::Database& ex) { return deletedOrArchived(ex, "cylinder_types", typeId, deleted); });
}

// A count's adjust move carries the count's uid: tried again, the count finds its move
// and writes nothing (the stock may have moved since). After a failed commit it is saved
// when the file holds the counted figures, also when they needed no move.
void Repo::setStock(qint64 typeId, qint64 full, qint64 empty, const QString& note, const QString& uid) {
    checkNumbers({full, empty});
    const QString at = now();
    const QString countUid = uidOr(uid);
    write(
        [&](SQLite::Database& tx) {
            if (idOfUid(tx, "stock_moves", countUid)) return;
            const std::optional<CylType> old = storedType(tx, typeId);
            if (!old) return;
            exec(tx, "UPDATE cylinder_types SET full_qty = ?, empty_qty = ? WHERE id = ?", {full, empty, typeId});
            move(tx, typeId, full - old->fullQty, empty - old->emptyQty, kAdjust, at, note, 0, countUid);
        },
        [&](SQLite::Database& ex) {
            const std::optional<CylType> t = storedType(ex, typeId);
            return t && t->fullQty == full && t->emptyQty == empty;
        });
}

void Repo::setGasKg(qint64 typeId, const QString& note, double kg, const QString& uid) {
    checkNumbers({}, {kg});
    const QString at = now();
    const QString countUid = uidOr(uid);
    write(
        [&](SQLite::Database& tx) {
            if (idOfUid(tx, "stock_moves", countUid)) return;
            // Only a loose-gas type has gas to weigh; a kg move on a missing or cylinder type
            // would be stock nobody can see or sell.
            const std::optional<CylType> t = storedType(tx, typeId);
            if (!t) failTypeGone();
            if (!t->byKg()) throw RepoError(strings::t("type_not_gas", {{"name", t->name}}));
            const double diff = r2(kg - gasOf(tx, typeId));
            if (diff == 0) return;
            move(tx, typeId, 0, 0, kAdjust, at, note, diff, countUid);
        },
        [&](SQLite::Database& ex) {
            const double gas = gasOf(ex, typeId);
            return !fmt::kgAbove(gas, kg) && !fmt::kgAbove(kg, gas);
        });
}

double Repo::fillGas(qint64 gasTypeId, qint64 cylTypeId, qint64 count, const QString& note, const QString& uid) {
    checkNumbers({count});
    const QString at = now();
    const QString fillUid = uidOr(uid);
    // The fill's gas move carries the fill's uid: tried again, the fill finds it and opens
    // no more cylinders; after a failed commit it tells whether the fill is in the file.
    const auto filled = [&](SQLite::Database& ex) -> std::optional<double> {
        const std::optional<Row> r = firstRow(ex, "SELECT kg_delta FROM stock_moves WHERE uid = ?", {fillUid});
        if (!r) return std::nullopt;
        return r->num("kg_delta");
    };
    return write([&](SQLite::Database& tx) -> double {
        if (const std::optional<double> kg = filled(tx)) return *kg;
        const std::optional<CylType> gas = storedType(tx, gasTypeId);
        const std::optional<CylType> cyl = storedType(tx, cylTypeId);
        if (!gas || !cyl) failTypeGone();
        if (!gas->byKg() || cyl->byKg() || !(cyl->kg > 0)) fail("no_cyl_to_fill");
        if (count < 1 || count > cyl->fullQty) fail("stock_short_title");

        const double added = r2(double(count) * cyl->kg);
        // The opened cylinders become empties.
        exec(tx,
             "UPDATE cylinder_types SET full_qty = full_qty - ?1, empty_qty = empty_qty + ?1 WHERE id = ?2",
             {count, cylTypeId});
        move(tx, cylTypeId, -count, count, kFill, at, gas->name);
        QString ref = QString::number(count) + QStringLiteral(" x ") + cyl->name;
        const QString trimmed = note.trimmed();
        if (!trimmed.isEmpty()) ref += QStringLiteral(", ") + trimmed;
        move(tx, gasTypeId, 0, 0, kFill, at, ref, added, fillUid);
        return added;
    }, filled);
}

QList<StockMove> Repo::stockMoves(int limit) {
    QList<StockMove> out;
    // An export asks for every move: its list is sized once, not grown and moved a
    // score of times on the way to hundreds of thousands of rows.
    constexpr int kCountFrom = 1000;
    if (limit > kCountFrom) {
        const std::optional<Row> n = firstRow(db(), "SELECT COUNT(*) AS n FROM stock_moves");
        out.reserve(qsizetype(std::min<qint64>(limit, n ? n->integer("n") : 0)));
    }
    eachRow(db(),
            "SELECT t.name AS type_name, m.date, m.full_delta, m.empty_delta, m.kg_delta, "
            "m.reason, m.ref FROM stock_moves m JOIN cylinder_types t ON t.id = m.type_id "
            "ORDER BY m.date DESC, m.id DESC LIMIT ?",
            {qint64(limit)}, [&](const Row& r) { out.append(StockMove::fromMap(r)); });
    return out;
}

QMap<qint64, qint64> Repo::withCustomersByType() {
    QMap<qint64, qint64> out;
    // Kept by the triggers on the held cache: one row a type, however many customers.
    for (const Row& r : rows(db(), "SELECT type_id, qty FROM type_held"))
        out.insert(r.integer("type_id"), r.integer("qty"));
    return out;
}

}  // namespace tankora
