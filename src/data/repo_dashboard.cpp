// The dashboard's figures: today's trade, money owed, stock and cylinders out, the types
// for the stock cards, the latest sales, a seven-day series and the counts that decide
// whether the getting-started guide shows. A read: separate statements, no transaction,
// no change hook; a write in between is followed by its own reload.
#include "core/fmt.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

double numOf(SQLite::Database& d, const std::string& sql, Values values = {}) {
    const auto r = firstRow(d, sql, values);
    return r ? r->num("v") : 0.0;
}

qint64 intOf(SQLite::Database& d, const std::string& sql, Values values = {}) {
    const auto r = firstRow(d, sql, values);
    return r ? r->integer("v") : 0;
}

}  // namespace

DashStats Repo::dashboard(const QDateTime& now) {
    SQLite::Database& d = db();
    // One "now" for every figure, so today's range and the week's last day agree even
    // when the read runs across midnight.
    const QDateTime nowDt = now.isValid() ? now : QDateTime::currentDateTime();
    const fmt::DateRange today = fmt::periodRange(Period::today, nowDt);
    DashStats st;

    if (const auto r = firstRow(d,
                                "SELECT IFNULL(SUM(total), 0) AS t, COUNT(*) AS n FROM sales "
                                "WHERE date >= ? AND date < ?",
                                {today.from, today.to})) {
        st.todayTotal = r->num("t");
        st.todayCount = r->integer("n");
    }
    st.todayQty =
        intOf(d,
              "SELECT IFNULL(SUM(i.qty), 0) AS v FROM sale_items i JOIN sales s ON s.id = i.sale_id "
              "WHERE s.date >= ? AND s.date < ?",
              {today.from, today.to});
    st.todayCollected =
        numOf(d, "SELECT IFNULL(SUM(amount), 0) AS v FROM payments WHERE date >= ? AND date < ?",
              {today.from, today.to});

    // The credit list's own sum and count.
    const UdhaarTotals owed = udhaarTotals();
    st.udhaarTotal = owed.total;
    st.udhaarCount = owed.count;
    // The shop's counts are kept by the triggers of the rows they count: counting a
    // million sales on every reload would grow with the shop.
    if (const auto r = firstRow(d, "SELECT sales, purchases, customers, held FROM shop_counts LIMIT 1")) {
        st.heldTotal = r->integer("held");
        st.customers = r->integer("customers");
        st.sales = r->integer("sales");
        st.purchases = r->integer("purchases");
    }
    st.types = types();
    st.recent = sales(QStringLiteral("0000"), QStringLiteral("9999"), 6);

    // Calendar days, six days ago to today: a day with a clock change is still one day,
    // so every entry's midnight carries its own day key.
    const QDate day0 = nowDt.date().addDays(-6);
    QMap<QString, double> byDay;
    for (const Row& r : rows(d,
                             "SELECT substr(date, 1, 10) AS day, SUM(total) AS t FROM sales WHERE date >= ? "
                             "GROUP BY substr(date, 1, 10)",
                             {fmt::toDb(day0.startOfDay())}))
        byDay.insert(r.text("day"), r.num("t"));
    for (int i = 0; i < 7; ++i) {
        const QDate day = day0.addDays(i);
        st.week.append({day.startOfDay(), byDay.value(fmt::dayKey(day), 0.0)});
    }

    for (const CylType& t : st.types) {
        st.fullTotal += t.fullQty;
        st.emptyTotal += t.emptyQty;
    }
    return st;
}

}  // namespace tankora
