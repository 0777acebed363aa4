#include "data/db_schema.h"

#include <QDateTime>

namespace tankora::db_schema {
namespace {

std::string str(QLatin1String s) {
    return std::string(s.data(), size_t(s.size()));
}

// Column lists joined for SQL; the names come only from the sync table constants.
std::string joined(std::span<const QLatin1String> cols) {
    std::string out;
    for (QLatin1String c : cols) {
        if (!out.empty()) out += ", ";
        out += str(c);
    }
    return out;
}

constexpr const char* kBaseTables = R"sql(
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE cylinder_types (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  kg REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  wholesale_price REAL NOT NULL DEFAULT 0,
  purchase_price REAL NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  full_qty INTEGER NOT NULL DEFAULT 0,
  empty_qty INTEGER NOT NULL DEFAULT 0,
  low_level INTEGER NOT NULL DEFAULT 5,
  sort INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE price_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  old_price REAL NOT NULL DEFAULT 0,
  price REAL NOT NULL,
  date TEXT NOT NULL,
  note TEXT
);
CREATE TABLE customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT,
  address TEXT,
  type TEXT NOT NULL DEFAULT 'retail',
  opening_balance REAL NOT NULL DEFAULT 0,
  note TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT
);
CREATE TABLE customer_prices (
  customer_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  price REAL NOT NULL,
  PRIMARY KEY (customer_id, type_id)
);
CREATE TABLE customer_cylinders (
  customer_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (customer_id, type_id)
);
CREATE TABLE cylinder_returns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  deposit_refund REAL NOT NULL DEFAULT 0,
  date TEXT NOT NULL,
  note TEXT
);
CREATE TABLE suppliers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  phone TEXT,
  address TEXT,
  opening_balance REAL NOT NULL DEFAULT 0,
  note TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT
);
CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER,
  date TEXT NOT NULL,
  subtotal REAL NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  discount REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  paid REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT
);
CREATE TABLE sale_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  empty_qty INTEGER NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0
);
CREATE TABLE payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER,
  sale_id INTEGER,
  date TEXT NOT NULL,
  amount REAL NOT NULL,
  method TEXT NOT NULL DEFAULT 'cash',
  note TEXT,
  created_at TEXT
);
CREATE TABLE purchases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  supplier_id INTEGER,
  date TEXT NOT NULL,
  total REAL NOT NULL DEFAULT 0,
  paid REAL NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT
);
CREATE TABLE purchase_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purchase_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  empty_sent INTEGER NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0
);
CREATE TABLE supplier_payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  supplier_id INTEGER,
  purchase_id INTEGER,
  date TEXT NOT NULL,
  amount REAL NOT NULL,
  method TEXT NOT NULL DEFAULT 'cash',
  note TEXT,
  created_at TEXT
);
CREATE TABLE stock_moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  full_delta INTEGER NOT NULL DEFAULT 0,
  empty_delta INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL,
  ref TEXT
);
CREATE INDEX ix_sales_date ON sales(date);
CREATE INDEX ix_sales_customer ON sales(customer_id);
CREATE INDEX ix_sale_items_sale ON sale_items(sale_id);
CREATE INDEX ix_payments_customer ON payments(customer_id);
CREATE INDEX ix_payments_date ON payments(date);
CREATE INDEX ix_payments_sale ON payments(sale_id);
CREATE INDEX ix_purchases_date ON purchases(date);
CREATE INDEX ix_purchase_items_p ON purchase_items(purchase_id);
CREATE INDEX ix_sp_supplier ON supplier_payments(supplier_id);
CREATE INDEX ix_price_history_type ON price_history(type_id);
CREATE INDEX ix_stock_moves_type ON stock_moves(type_id);
)sql";

constexpr const char* kSyncTables = R"sql(
CREATE TABLE IF NOT EXISTS sync_flag (
  applying INTEGER NOT NULL DEFAULT 0
);
INSERT INTO sync_flag (applying) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM sync_flag);
CREATE TABLE IF NOT EXISTS sync_tombstones (
  tbl TEXT NOT NULL,
  uid TEXT NOT NULL,
  deleted_at INTEGER NOT NULL,
  PRIMARY KEY (tbl, uid)
);
CREATE TABLE IF NOT EXISTS held_moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL,
  type_id INTEGER NOT NULL,
  qty_delta INTEGER NOT NULL DEFAULT 0,
  deposit_delta REAL NOT NULL DEFAULT 0,
  reason TEXT NOT NULL,
  date TEXT NOT NULL,
  ref TEXT
);
CREATE INDEX IF NOT EXISTS ix_held_moves_customer ON held_moves(customer_id);
ALTER TABLE sales ADD COLUMN no INTEGER;
ALTER TABLE purchases ADD COLUMN no INTEGER;
ALTER TABLE payments ADD COLUMN no INTEGER;
)sql";

// Indexes a large shop needs to stay quick, on new, upgraded and older files alike: the
// next document number reads MAX(no); a balance sums a customer's sale totals and payments
// from the index alone; the stock history lists the newest moves first; loose gas in stock is the sum of the few moves that carry
// kilograms (the queries say "kg_delta <> 0" so the partial index serves them). The
// customers list walks the names in order rather than sorting every customer, and reads
// the cylinders each holds from the index alone. A customer's page reads the newest lines
// of the ledger by walking its sales and payments by date, newest first. A customer search
// tests name, phone and address on the name index's own entries, in the list's order, so
// only the customers it finds are read; the credit list walks the kept balances from the
// largest down and stops at its limit, and the money owed sums the same entries (the
// index carries `active` too, or SQLite would read each row for the partial index's term).
constexpr const char* kLookupIndexes = R"sql(
CREATE INDEX IF NOT EXISTS ix_sales_no ON sales(no);
CREATE INDEX IF NOT EXISTS ix_payments_no ON payments(no);
CREATE INDEX IF NOT EXISTS ix_purchases_no ON purchases(no);
CREATE INDEX IF NOT EXISTS ix_stock_moves_date ON stock_moves(date);
CREATE INDEX IF NOT EXISTS ix_stock_moves_kg ON stock_moves(type_id, kg_delta) WHERE kg_delta <> 0;
CREATE INDEX IF NOT EXISTS ix_customers_search ON customers(name COLLATE NOCASE, id, active, type, phone, address);
CREATE INDEX IF NOT EXISTS ix_customer_cylinders_qty ON customer_cylinders(customer_id, qty);
CREATE INDEX IF NOT EXISTS ix_purchases_supplier_total ON purchases(supplier_id, total);
CREATE INDEX IF NOT EXISTS ix_sp_supplier_amount ON supplier_payments(supplier_id, amount);
)sql";

// The indexes that each written sale or payment updates at a random place, its
// customer's (the sync engine's download join goes without them until its end:
// dropDeferredIndexes). The first two are version 1's, made here too should one be gone.
constexpr const char* kDeferredIndexes = R"sql(
CREATE INDEX IF NOT EXISTS ix_sales_customer ON sales(customer_id);
CREATE INDEX IF NOT EXISTS ix_payments_customer ON payments(customer_id);
CREATE INDEX IF NOT EXISTS ix_sales_customer_total ON sales(customer_id, total);
CREATE INDEX IF NOT EXISTS ix_payments_customer_amount ON payments(customer_id, amount);
CREATE INDEX IF NOT EXISTS ix_customer_balances_owing ON customer_balances(opening + (sales_total - paid_total), opening, sales_total, paid_total, active) WHERE active = 1;
CREATE INDEX IF NOT EXISTS ix_sales_customer_date ON sales(customer_id, date);
CREATE INDEX IF NOT EXISTS ix_payments_customer_date ON payments(customer_id, date);
)sql";
constexpr const char* kDeferredNames[] = {"ix_sales_customer",          "ix_payments_customer",
                                          "ix_sales_customer_total",    "ix_payments_customer_amount",
                                          "ix_customer_balances_owing", "ix_sales_customer_date",
                                          "ix_payments_customer_date"};

// Special prices have no id of their own and a uid built from their parents'.
bool isCustomerPrices(const SyncTable& t) {
    return t.byRowid;
}

}  // namespace

const std::array<SeedType, 4> seedTypes = {{
    {1, "5 kg", 5, 1450, 1400, 1300, 2500, "seedtype000000000000000000000001",
     "seedpric000000000000000000000001"},
    {2, "11.8 kg", 11.8, 3250, 3150, 2950, 5000, "seedtype000000000000000000000002",
     "seedpric000000000000000000000002"},
    {3, "15 kg", 15, 4100, 4000, 3750, 6000, "seedtype000000000000000000000003",
     "seedpric000000000000000000000003"},
    {4, "45.4 kg", 45.4, 12300, 12000, 11300, 15000, "seedtype000000000000000000000004",
     "seedpric000000000000000000000004"},
}};

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

void createV1(SQLite::Database& db, const std::string& now) {
    db.exec(kBaseTables);
    SQLite::Statement type(
        db,
        "INSERT INTO cylinder_types (id, name, kg, price, wholesale_price, purchase_price, "
        "deposit, low_level, sort) VALUES (?, ?, ?, ?, ?, ?, ?, 5, ?)");
    SQLite::Statement price(db,
                            "INSERT INTO price_history (type_id, kind, old_price, price, date, note) "
                            "VALUES (?, 'sale', 0, ?, ?, 'opening')");
    for (const SeedType& s : seedTypes) {
        type.reset();
        type.bind(1, s.id);
        type.bind(2, s.name);
        type.bind(3, s.kg);
        type.bind(4, s.price);
        type.bind(5, s.wholesalePrice);
        type.bind(6, s.purchasePrice);
        type.bind(7, s.deposit);
        type.bind(8, s.id);
        type.exec();
        price.reset();
        price.bind(1, s.id);
        price.bind(2, s.price);
        price.bind(3, now);
        price.exec();
    }
}

void addKgColumns(SQLite::Database& db) {
    db.exec(
        "ALTER TABLE cylinder_types ADD COLUMN unit TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE sale_items ADD COLUMN kg REAL NOT NULL DEFAULT 0;"
        "ALTER TABLE stock_moves ADD COLUMN kg_delta REAL NOT NULL DEFAULT 0;");
}

std::array<std::string, 3> triggers(const SyncTable& table) {
    const std::string t = str(table.name);
    const std::string key = str(table.rowKey());
    const std::string ts = kTimestamp;
    const std::string when = std::string(" WHEN ") + kTriggerCondition;

    // A special price's uid is its customer's and type's uids joined, so the same pair has
    // the same uid on every computer; it stays absent while either parent has none.
    const std::string freshUid = isCustomerPrices(table)
                                     ? std::string(
                                           "(SELECT uid FROM customers WHERE id = NEW.customer_id) || "
                                           "(SELECT uid FROM cylinder_types WHERE id = NEW.type_id)")
                                     : std::string(kNewUid);
    // A row inserted again under a uid that was deleted before (a special price removed and
    // set again) drops its tombstone, or the next push would delete it on the server.
    std::string ins = "CREATE TRIGGER IF NOT EXISTS trg_" + t + "_ins AFTER INSERT ON " + t + when +
                      "\nBEGIN\n"
                      "  UPDATE " +
                      t + " SET uid = COALESCE(NEW.uid, " + freshUid + "), updated_at = " + ts +
                      ", dirty = 1 WHERE " + key + " = NEW." + key +
                      ";\n"
                      "  DELETE FROM sync_tombstones WHERE tbl = '" +
                      t + "' AND uid = (SELECT uid FROM " + t + " WHERE " + key + " = NEW." + key +
                      ");\n"
                      "END";
    std::string upd = "CREATE TRIGGER IF NOT EXISTS trg_" + t + "_upd AFTER UPDATE OF " +
                      joined(table.columns) + " ON " + t + when +
                      "\nBEGIN\n"
                      "  UPDATE " +
                      t + " SET updated_at = " + ts + ", dirty = 1 WHERE " + key + " = NEW." + key +
                      ";\n"
                      "END";
    std::string del = "CREATE TRIGGER IF NOT EXISTS trg_" + t + "_del AFTER DELETE ON " + t + when +
                      " AND OLD.uid IS NOT NULL"
                      "\nBEGIN\n"
                      "  INSERT OR REPLACE INTO sync_tombstones (tbl, uid, deleted_at) VALUES ('" +
                      t + "', OLD.uid, " + ts +
                      ");\n"
                      "END";
    return {std::move(ins), std::move(upd), std::move(del)};
}

void upgradeToV2(SQLite::Database& db) {
    // 1. Tables, document numbers and the three sync columns of every synchronised table.
    std::string batch = kSyncTables;
    for (const SyncTable& t : sync_tables::syncTables) {
        const std::string name = str(t.name);
        batch += "ALTER TABLE " + name + " ADD COLUMN uid TEXT;\n";
        batch += "ALTER TABLE " + name + " ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;\n";
        batch += "ALTER TABLE " + name + " ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1;\n";
    }
    db.exec(batch);
    const std::string now = nowText();

    // 2. Documents made before numbering take their id as number.
    db.exec(
        "UPDATE sales SET no = id WHERE no IS NULL;"
        "UPDATE purchases SET no = id WHERE no IS NULL;"
        "UPDATE payments SET no = id WHERE no IS NULL;");

    // 3. The cylinders customers already hold become their opening held moves.
    {
        SQLite::Statement st(
            db,
            "INSERT INTO held_moves (customer_id, type_id, qty_delta, deposit_delta, reason, date, "
            "ref) SELECT customer_id, type_id, qty, deposit, 'opening', ?, '' FROM "
            "customer_cylinders WHERE qty <> 0 OR deposit <> 0 ORDER BY customer_id, type_id");
        st.bind(1, now);
        st.exec();
    }

    // 4. Counters that the moves do not explain get one opening move each, so the counts
    //    stay the sums of their moves.
    {
        SQLite::Statement st(
            db,
            "INSERT INTO stock_moves (type_id, date, full_delta, empty_delta, reason, ref) "
            "SELECT t.id, ?, t.full_qty - COALESCE(m.f, 0), t.empty_qty - COALESCE(m.e, 0), "
            "'opening', '' FROM cylinder_types t LEFT JOIN (SELECT type_id, "
            "SUM(full_delta) AS f, SUM(empty_delta) AS e FROM stock_moves GROUP BY type_id) m "
            "ON m.type_id = t.id WHERE t.full_qty <> COALESCE(m.f, 0) "
            "OR t.empty_qty <> COALESCE(m.e, 0) ORDER BY t.id");
        st.bind(1, now);
        st.exec();
    }

    // 5. The factory types carry the same uids on every installation.
    {
        SQLite::Statement type(db,
                               "UPDATE cylinder_types SET uid = ? WHERE uid IS NULL AND id = "
                               "(SELECT MIN(id) FROM cylinder_types WHERE name = ?)");
        SQLite::Statement price(
            db,
            "UPDATE price_history SET uid = ? WHERE id = (SELECT MIN(id) FROM price_history "
            "WHERE kind = 'sale' AND note = 'opening' AND type_id = "
            "(SELECT id FROM cylinder_types WHERE uid = ?))");
        for (const SeedType& s : seedTypes) {
            type.reset();
            type.bind(1, s.uid);
            type.bind(2, s.name);
            type.exec();
            price.reset();
            price.bind(1, s.priceUid);
            price.bind(2, s.uid);
            price.exec();
        }
    }

    // 6.-8. Every other row gets a fresh uid; special prices the joined uid; all are dirty.
    std::string marks;
    for (const SyncTable& t : sync_tables::syncTables) {
        if (isCustomerPrices(t)) continue;
        marks += "UPDATE " + str(t.name) + " SET uid = " + kNewUid + " WHERE uid IS NULL;\n";
    }
    marks +=
        "UPDATE customer_prices SET uid = "
        "(SELECT uid FROM customers c WHERE c.id = customer_prices.customer_id) || "
        "(SELECT uid FROM cylinder_types y WHERE y.id = customer_prices.type_id);\n";
    for (const SyncTable& t : sync_tables::syncTables) {
        marks += "UPDATE " + str(t.name) + " SET updated_at = " + kTimestamp + ", dirty = 1;\n";
    }
    db.exec(marks);

    // 9. Untouched factory rows get the oldest change time, so any shop's edit wins.
    {
        SQLite::Statement type(
            db,
            "UPDATE cylinder_types SET updated_at = 1 WHERE uid = ? AND name = ? AND kg = ? "
            "AND price = ? AND wholesale_price = ? AND purchase_price = ? AND deposit = ? "
            "AND low_level = 5 AND sort = ? AND active = 1");
        for (const SeedType& s : seedTypes) {
            type.reset();
            type.bind(1, s.uid);
            type.bind(2, s.name);
            type.bind(3, s.kg);
            type.bind(4, s.price);
            type.bind(5, s.wholesalePrice);
            type.bind(6, s.purchasePrice);
            type.bind(7, s.deposit);
            type.bind(8, s.id);
            type.exec();
        }
        db.exec("UPDATE price_history SET updated_at = 1 WHERE substr(uid, 1, 8) = 'seedpric'");
    }

    // 10. Unique uids and the triggers that keep the bookkeeping from now on.
    for (const SyncTable& t : sync_tables::syncTables) {
        const std::string name = str(t.name);
        db.exec("CREATE UNIQUE INDEX IF NOT EXISTS ux_" + name + "_uid ON " + name + "(uid)");
        for (const std::string& sql : triggers(t)) db.exec(sql);
    }
}

void addBalances(SQLite::Database& db) {
    // Kept as the same doubles the rows hold: an edit or a deletion takes away exactly the
    // amount that came in, so the sums stay within a rounding crumb of the rows' (far
    // below the money tolerance), and a balance keeps the decimals of its amounts.
    db.exec(R"sql(
CREATE TABLE customer_balances (
  customer_id INTEGER PRIMARY KEY,
  sales_total REAL NOT NULL DEFAULT 0,
  paid_total REAL NOT NULL DEFAULT 0
);
INSERT INTO customer_balances (customer_id, sales_total, paid_total)
  SELECT id, SUM(s), SUM(p) FROM (
    SELECT customer_id AS id, total AS s, 0 AS p FROM sales WHERE customer_id IS NOT NULL
    UNION ALL
    SELECT customer_id, 0, amount FROM payments WHERE customer_id IS NOT NULL)
  GROUP BY id;
CREATE TRIGGER bal_sales_ins AFTER INSERT ON sales WHEN NEW.customer_id IS NOT NULL
BEGIN
  INSERT OR IGNORE INTO customer_balances (customer_id) VALUES (NEW.customer_id);
  UPDATE customer_balances SET sales_total = sales_total + NEW.total WHERE customer_id = NEW.customer_id;
END;
CREATE TRIGGER bal_sales_upd AFTER UPDATE OF customer_id, total ON sales
BEGIN
  UPDATE customer_balances SET sales_total = sales_total - OLD.total WHERE customer_id = OLD.customer_id;
  INSERT OR IGNORE INTO customer_balances (customer_id)
    SELECT NEW.customer_id WHERE NEW.customer_id IS NOT NULL;
  UPDATE customer_balances SET sales_total = sales_total + NEW.total WHERE customer_id = NEW.customer_id;
END;
CREATE TRIGGER bal_sales_del AFTER DELETE ON sales WHEN OLD.customer_id IS NOT NULL
BEGIN
  UPDATE customer_balances SET sales_total = sales_total - OLD.total WHERE customer_id = OLD.customer_id;
END;
CREATE TRIGGER bal_payments_ins AFTER INSERT ON payments WHEN NEW.customer_id IS NOT NULL
BEGIN
  INSERT OR IGNORE INTO customer_balances (customer_id) VALUES (NEW.customer_id);
  UPDATE customer_balances SET paid_total = paid_total + NEW.amount WHERE customer_id = NEW.customer_id;
END;
CREATE TRIGGER bal_payments_upd AFTER UPDATE OF customer_id, amount ON payments
BEGIN
  UPDATE customer_balances SET paid_total = paid_total - OLD.amount WHERE customer_id = OLD.customer_id;
  INSERT OR IGNORE INTO customer_balances (customer_id)
    SELECT NEW.customer_id WHERE NEW.customer_id IS NOT NULL;
  UPDATE customer_balances SET paid_total = paid_total + NEW.amount WHERE customer_id = NEW.customer_id;
END;
CREATE TRIGGER bal_payments_del AFTER DELETE ON payments WHEN OLD.customer_id IS NOT NULL
BEGIN
  UPDATE customer_balances SET paid_total = paid_total - OLD.amount WHERE customer_id = OLD.customer_id;
END;
)sql");
}

void addGasSums(SQLite::Database& db) {
    db.exec(R"sql(
CREATE TABLE type_gas (
  type_id INTEGER PRIMARY KEY,
  kg REAL NOT NULL DEFAULT 0
);
INSERT INTO type_gas (type_id, kg)
  SELECT type_id, SUM(kg_delta) FROM stock_moves WHERE kg_delta <> 0 GROUP BY type_id;
CREATE TRIGGER gas_moves_ins AFTER INSERT ON stock_moves WHEN NEW.kg_delta <> 0
BEGIN
  INSERT OR IGNORE INTO type_gas (type_id) VALUES (NEW.type_id);
  UPDATE type_gas SET kg = kg + NEW.kg_delta WHERE type_id = NEW.type_id;
END;
CREATE TRIGGER gas_moves_upd AFTER UPDATE OF type_id, kg_delta ON stock_moves
BEGIN
  UPDATE type_gas SET kg = kg - OLD.kg_delta WHERE type_id = OLD.type_id;
  INSERT OR IGNORE INTO type_gas (type_id) SELECT NEW.type_id WHERE NEW.kg_delta <> 0;
  UPDATE type_gas SET kg = kg + NEW.kg_delta WHERE type_id = NEW.type_id;
END;
CREATE TRIGGER gas_moves_del AFTER DELETE ON stock_moves WHEN OLD.kg_delta <> 0
BEGIN
  UPDATE type_gas SET kg = kg - OLD.kg_delta WHERE type_id = OLD.type_id;
END;
)sql");
}

void addShopFigures(SQLite::Database& db) {
    // Every customer gets a row, with a copy of the opening balance and of whether the
    // customer is active, so that the whole balance (opening + sales - payments, summed in
    // the order the customer lists sum it) is one expression of one table and can be
    // indexed. The copies are written absolutely by the customers' own triggers, never
    // added up, so they cannot drift.
    db.exec(R"sql(
ALTER TABLE customer_balances ADD COLUMN opening REAL NOT NULL DEFAULT 0;
ALTER TABLE customer_balances ADD COLUMN active INTEGER NOT NULL DEFAULT 0;
CREATE TABLE shop_counts (
  sales INTEGER NOT NULL DEFAULT 0,
  purchases INTEGER NOT NULL DEFAULT 0,
  customers INTEGER NOT NULL DEFAULT 0,
  held INTEGER NOT NULL DEFAULT 0
);
INSERT INTO shop_counts DEFAULT VALUES;
CREATE TRIGGER bal_customers_ins AFTER INSERT ON customers
BEGIN
  INSERT OR IGNORE INTO customer_balances (customer_id) VALUES (NEW.id);
  UPDATE customer_balances SET opening = NEW.opening_balance, active = NEW.active IS 1
    WHERE customer_id = NEW.id;
END;
CREATE TRIGGER bal_customers_upd AFTER UPDATE OF id, opening_balance, active ON customers
BEGIN
  UPDATE customer_balances SET opening = 0, active = 0 WHERE customer_id = OLD.id AND OLD.id <> NEW.id;
  INSERT OR IGNORE INTO customer_balances (customer_id) VALUES (NEW.id);
  UPDATE customer_balances SET opening = NEW.opening_balance, active = NEW.active IS 1
    WHERE customer_id = NEW.id;
END;
CREATE TRIGGER bal_customers_del AFTER DELETE ON customers
BEGIN
  UPDATE customer_balances SET opening = 0, active = 0 WHERE customer_id = OLD.id;
END;
CREATE TRIGGER cnt_sales_ins AFTER INSERT ON sales
BEGIN
  UPDATE shop_counts SET sales = sales + 1;
END;
CREATE TRIGGER cnt_sales_del AFTER DELETE ON sales
BEGIN
  UPDATE shop_counts SET sales = sales - 1;
END;
CREATE TRIGGER cnt_purchases_ins AFTER INSERT ON purchases
BEGIN
  UPDATE shop_counts SET purchases = purchases + 1;
END;
CREATE TRIGGER cnt_purchases_del AFTER DELETE ON purchases
BEGIN
  UPDATE shop_counts SET purchases = purchases - 1;
END;
CREATE TRIGGER cnt_customers_ins AFTER INSERT ON customers WHEN NEW.active IS 1
BEGIN
  UPDATE shop_counts SET customers = customers + 1;
END;
CREATE TRIGGER cnt_customers_upd AFTER UPDATE OF active ON customers
  WHEN (NEW.active IS 1) <> (OLD.active IS 1)
BEGIN
  UPDATE shop_counts SET customers = customers + (NEW.active IS 1) - (OLD.active IS 1);
END;
CREATE TRIGGER cnt_customers_del AFTER DELETE ON customers WHEN OLD.active IS 1
BEGIN
  UPDATE shop_counts SET customers = customers - 1;
END;
CREATE TRIGGER cnt_held_ins AFTER INSERT ON customer_cylinders
BEGIN
  UPDATE shop_counts SET held = held + NEW.qty;
END;
CREATE TRIGGER cnt_held_upd AFTER UPDATE OF qty ON customer_cylinders
BEGIN
  UPDATE shop_counts SET held = held + NEW.qty - OLD.qty;
END;
CREATE TRIGGER cnt_held_del AFTER DELETE ON customer_cylinders
BEGIN
  UPDATE shop_counts SET held = held - OLD.qty;
END;
)sql");
    fillShopFigures(db);
}

void fillShopFigures(SQLite::Database& db) {
    db.exec(R"sql(
INSERT OR IGNORE INTO customer_balances (customer_id) SELECT id FROM customers;
UPDATE customer_balances SET
  opening = IFNULL((SELECT c.opening_balance FROM customers c WHERE c.id = customer_balances.customer_id), 0),
  active = IFNULL((SELECT c.active IS 1 FROM customers c WHERE c.id = customer_balances.customer_id), 0);
UPDATE shop_counts SET
  sales = (SELECT COUNT(*) FROM sales),
  purchases = (SELECT COUNT(*) FROM purchases),
  customers = (SELECT COUNT(*) FROM customers WHERE active = 1),
  held = (SELECT IFNULL(SUM(qty), 0) FROM customer_cylinders);
)sql");
}

void addRefusedRows(SQLite::Database& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS sync_refused (
  tbl TEXT NOT NULL,
  uid TEXT NOT NULL,
  version INTEGER NOT NULL,
  reason TEXT NOT NULL,
  row TEXT NOT NULL,
  PRIMARY KEY (tbl, uid)
);
)sql");
}

void addDocRefs(SQLite::Database& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS sync_doc_refs (
  move_tbl TEXT NOT NULL,
  move_uid TEXT NOT NULL,
  doc_tbl TEXT NOT NULL,
  doc_uid TEXT NOT NULL,
  PRIMARY KEY (move_tbl, move_uid)
);
CREATE INDEX IF NOT EXISTS ix_sync_doc_refs_doc ON sync_doc_refs(doc_tbl, doc_uid);
)sql");
}

void addHeldSums(SQLite::Database& db) {
    // Written from the cache rows' own changes, so every writer of the cache (the
    // repository, the sync engine, the counters' rebuild) keeps it without knowing of it.
    db.exec(R"sql(
CREATE TABLE type_held (
  type_id INTEGER PRIMARY KEY,
  qty INTEGER NOT NULL DEFAULT 0
);
CREATE TRIGGER held_sum_ins AFTER INSERT ON customer_cylinders
BEGIN
  INSERT OR IGNORE INTO type_held (type_id) VALUES (NEW.type_id);
  UPDATE type_held SET qty = qty + NEW.qty WHERE type_id = NEW.type_id;
END;
CREATE TRIGGER held_sum_upd AFTER UPDATE OF type_id, qty ON customer_cylinders
BEGIN
  UPDATE type_held SET qty = qty - OLD.qty WHERE type_id = OLD.type_id;
  INSERT OR IGNORE INTO type_held (type_id) VALUES (NEW.type_id);
  UPDATE type_held SET qty = qty + NEW.qty WHERE type_id = NEW.type_id;
END;
CREATE TRIGGER held_sum_del AFTER DELETE ON customer_cylinders
BEGIN
  UPDATE type_held SET qty = qty - OLD.qty WHERE type_id = OLD.type_id;
END;
)sql");
    fillHeldSums(db);
}

void fillHeldSums(SQLite::Database& db) {
    db.exec(R"sql(
DELETE FROM type_held;
INSERT INTO type_held (type_id, qty)
  SELECT type_id, IFNULL(SUM(qty), 0) FROM customer_cylinders GROUP BY type_id;
)sql");
}

void create(SQLite::Database& db) {
    createV1(db, nowText());
    addKgColumns(db);
    upgradeToV2(db);
    addBalances(db);
    addGasSums(db);
    addShopFigures(db);
    addRefusedRows(db);
    addDocRefs(db);
    addHeldSums(db);
}

void upgrade(SQLite::Database& db, int oldVersion) {
    if (oldVersion < 2) {
        addKgColumns(db);
        upgradeToV2(db);
    } else if (oldVersion == 2) {
        addKgColumns(db);
        // Every trigger is made anew: the update triggers must now watch unit, kg and
        // kg_delta, the insert triggers clear tombstones, and an upgraded file must end with
        // exactly the triggers of a new one whatever text the older build wrote.
        for (const SyncTable& t : sync_tables::syncTables) {
            const std::string name = str(t.name);
            db.exec("DROP TRIGGER IF EXISTS trg_" + name + "_ins");
            db.exec("DROP TRIGGER IF EXISTS trg_" + name + "_upd");
            db.exec("DROP TRIGGER IF EXISTS trg_" + name + "_del");
            for (const std::string& sql : triggers(t)) db.exec(sql);
        }
    }
    if (oldVersion < 4) {
        addBalances(db);
        addGasSums(db);
    }
    if (oldVersion < 5) {
        // The search index serves the name order too.
        db.exec("DROP INDEX IF EXISTS ix_customers_name");
        addShopFigures(db);
    }
    if (oldVersion < 6) {
        addRefusedRows(db);
        addDocRefs(db);
    }
    if (oldVersion < 7) addHeldSums(db);
}

namespace {

// The lookup indexes but those a download join goes without, and the dirty rows' ones.
void addLookupIndexes(SQLite::Database& db) {
    db.exec(kLookupIndexes);
    // The unsent rows of each synced table: the pending count after every change and the
    // push's reads look only at rows marked dirty, and without this read every row.
    for (const SyncTable& t : sync_tables::syncTables) {
        const std::string name = str(t.name);
        db.exec("CREATE INDEX IF NOT EXISTS ix_" + name + "_dirty ON " + name + "(dirty) WHERE dirty = 1");
    }
}

}  // namespace

void addIndexes(SQLite::Database& db) {
    addLookupIndexes(db);
    db.exec(kDeferredIndexes);
}

void dropDeferredIndexes(SQLite::Database& db) {
    for (const char* name : kDeferredNames) db.exec(std::string("DROP INDEX IF EXISTS ") + name);
}

void onOpen(SQLite::Database& db) {
    addLookupIndexes(db);
    // A download join under way makes those it goes without at its end (or going offline
    // does): an opening meanwhile neither spends its time on them nor writes them on a
    // disk that may be full.
    const bool downloading =
        db.execAndGet("SELECT EXISTS (SELECT 1 FROM settings WHERE key = 'sync_download' AND value = '1')")
            .getInt() != 0;
    if (!downloading) db.exec(kDeferredIndexes);
    db.exec("UPDATE sync_flag SET applying = 0 WHERE applying <> 0");
}

}  // namespace tankora::db_schema
