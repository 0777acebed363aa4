// Prices: the price log and changing a type's three prices. Every change writes one
// price_history row in the same transaction as the price itself; rows are never edited.
#include "core/fmt.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

// Reads the price log newest first, optionally for one type, with each row joined to its type's
// name, and updates a type's sale, wholesale and purchase prices. setPrices compares each new
// price with the stored one inside the write and changes only those that differ, logging each one.
// The write's check then confirms the type row holds all three prices.
QList<PriceChange> Repo::priceHistory(int limit, std::optional<qint64> typeId) {
    std::string sql =
        "SELECT t.name AS type_name, h.kind, h.old_price, h.price, h.date, h.note "
        "FROM price_history h JOIN cylinder_types t ON t.id = h.type_id ";
    std::vector<Row> found;
    // Both branches sort the same way; only the filter and its extra bound value differ, so the
    // placeholders and the value list must stay matched.
    if (typeId) {
        sql += "WHERE h.type_id = ? ORDER BY h.date DESC, h.id DESC LIMIT ?";
        found = rows(db(), sql, {*typeId, qint64(limit)});
    } else {
        sql += "ORDER BY h.date DESC, h.id DESC LIMIT ?";
        found = rows(db(), sql, {qint64(limit)});
    }
    QList<PriceChange> out;
    for (const Row& r : found) out.append(PriceChange::fromMap(r));
    return out;
}

void Repo::setPrices(qint64 typeId, const QDateTime& date, const QString& note, double purchasePrice,
                     double salePrice, double wholesalePrice) {
    checkNumbers({}, {purchasePrice, salePrice, wholesalePrice});
    // The log rows carry the date the user chose, not the time of saving.
    const QString day = fmt::toDb(date);
    // Used only by the check after the write: it asks for all three prices, changed or not.
    const DbColumns prices{
        {"price", salePrice}, {"wholesale_price", wholesalePrice}, {"purchase_price", purchasePrice}};
    write(
        [&](SQLite::Database& tx) {
            const auto r =
                firstRow(tx, "SELECT price, wholesale_price, purchase_price FROM cylinder_types WHERE id = ?",
                         {typeId});
            // An unknown type writes nothing and logs nothing.
            if (!r) return;
            struct Kind {
                const char* kind;
                const char* column;
                double value;
            };
            const Kind kinds[] = {{"sale", "price", salePrice},
                                  {"wholesale", "wholesale_price", wholesalePrice},
                                  {"purchase", "purchase_price", purchasePrice}};
            DbColumns changed;
            for (const Kind& k : kinds) {
                const double stored = r->num(k.column);
                // Exact comparison: with sale 12.5 unchanged and wholesale going from 10 to 11,
                // one wholesale row is logged with old price 10, and only wholesale_price is
                // updated.
                if (k.value == stored) continue;
                logPrice(tx, typeId, QLatin1String(k.kind), day, stored, k.value, note);
                changed.emplace_back(k.column, k.value);
            }
            updateById(tx, "cylinder_types", changed, typeId);
        },
        [&](SQLite::Database& ex) { return rowHolds(ex, "cylinder_types", typeId, prices); });
}

}  // namespace tankora
