// The ten export column sets: their headers and what a record turns into, read
// through the CSV writer and, as XLSX, by Python's openpyxl (and a sample file of
// each format on request).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>

#include <sys/fsuid.h>
#include <unistd.h>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/fault.h"
#include "services/export_cols.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A column set over a row or two, with the row type erased.
using Build = std::function<exporter::Table()>;

// The data lines of a CSV file (header and BOM dropped, CR LF kept out).
QStringList dataLines(const QByteArray& csv) {
    // Splitting on CR LF leaves the header line first, with the BOM at its start, and an empty
    // string after the final CR LF. Both are removed, so only data lines remain.
    QStringList lines = QString::fromUtf8(csv).split(u"\r\n"_s);
    lines.removeFirst();  // header
    lines.removeLast();   // after the last CR LF
    return lines;
}

// Collects every column header in order, so a whole set can be compared against one expected list.
template <typename T>
QStringList headers(const QList<ExportCol<T>>& cols) {
    QStringList h;
    for (const auto& c : cols) h << c.header;
    return h;
}

// Every sale gets the same timestamp and item text, and subtotal starts equal to total. A phone is
// set only when the name is non-empty, so nameless sales export an empty Phone field.
Sale sale(std::optional<qint64> no, std::optional<qint64> customerId, const QString& name, double total,
          double paid) {
    Sale s;
    s.number = no;
    s.customerId = customerId;
    s.customerName = name;
    s.customerPhone = name.isEmpty() ? QString() : u"0300-1234567"_s;
    s.date = u"2026-03-05 14:07:09"_s;
    s.subtotal = total;
    s.total = total;
    s.paid = paid;
    s.itemsText = u"2 x 11.8kg, 1 x 45kg"_s;
    return s;
}

// Three sales. The first has subtotal, deposit and discount that add up to its total (4700 + 300 −
// 100.5 = 4899.5) and 4000 paid. The second is unnumbered, has no customer and is paid in full.
// The third has a customer id but no name and nothing paid.
QList<Sale> sampleSales() {
    Sale a = sale(12, 3, u"Ali Khan"_s, 4899.5, 4000);
    a.subtotal = 4700;
    a.deposit = 300;
    a.discount = 100.5;
    a.note = u"Deliver \"today\""_s;
    return {a, sale(std::nullopt, std::nullopt, QString(), 2500, 2500), sale(7, 9, QString(), 100, 0)};
}

// Reads an XLSX file with openpyxl: sheet names, frozen pane, filter, the header
// cells' style and, for every cell of the table's rows and columns, its value,
// the value's Python type and its number format (null for a missing cell).
const char* kOpenpyxl = R"PY(
import sys, json, openpyxl
path, nrows, ncols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wb = openpyxl.load_workbook(path)
ws = wb.active
rows = []
for row in ws.iter_rows(min_row=1, max_row=nrows + 1, max_col=ncols):
    rows.append([None if c.value is None else [c.value, type(c.value).__name__, c.number_format] for c in row])
h = [[bool(c.font.b), c.font.color.rgb, c.fill.patternType, c.fill.fgColor.rgb] for c in ws[1][:ncols]]
print(json.dumps({"sheets": wb.sheetnames, "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
                  "header": h, "rows": rows}))
)PY";

// Runs the script with the file path, the data row count and the column count; the script reads
// one extra row for the header. On a 60-second timeout or a non-zero exit, stderr goes to the log
// and an empty object is returned, which callers reject with isEmpty.
QJsonObject readXlsx(const QString& path, qsizetype rows, qsizetype cols) {
    QProcess py;
    py.start(u"/usr/bin/python3"_s,
             {u"-c"_s, QString::fromUtf8(kOpenpyxl), path, QString::number(rows), QString::number(cols)});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning("%s", py.readAllStandardError().constData());
        return {};
    }
    // The script prints a single JSON object on stdout, holding the keys sheets, freeze, filter,
    // header and rows.
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// `x` as a spreadsheet shows it through a format of the shape "#,##0" with an optional
// decimal part of zeros (always shown) and hashes (shown when not zero).
QString throughFormat(double x, const QString& format) {
    // The digits after the dot decide the decimals: each '0' is a place always shown, and each '#'
    // is a place shown only when it is not zero.
    const qsizetype dot = format.indexOf(u'.');
    const QString decimals = dot < 0 ? QString() : format.mid(dot + 1);
    const qsizetype least = decimals.count(u'0'), most = decimals.size();
    // Prints with the most places, then chops trailing zeros down to the least. For example,
    // "#,##0.0##" turns 11.8 into "11.800", then "11.8", and 42 into "42.000", then "42.0".
    QString text = QLocale::c().toString(x, 'f', int(most));
    if (most > least) {
        while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') - 1 > least) text.chop(1);
        // Reachable only when the format has no fixed decimal place, where chopping every zero
        // leaves a bare point.
        if (text.endsWith(u'.')) text.chop(1);
    }
    // Inserts commas every three digits leftward from the point. The loop stops before index 0, or
    // before index 1 after a minus sign, so 2298 becomes "2,298" and -123 gets no leading comma.
    if (format.contains(u',')) {
        const bool neg = text.startsWith(u'-');
        const qsizetype intEnd = text.contains(u'.') ? text.indexOf(u'.') : text.size();
        for (qsizetype i = intEnd - 3; i > (neg ? 1 : 0); i -= 3) text.insert(i, u',');
    }
    return text;
}

}  // namespace

// Makes the Build function type usable as a QTest data column.
Q_DECLARE_METATYPE(Build)

class TestExportCols : public QObject {
    Q_OBJECT

  private slots:
    // Every expected text below is English with the "Rs" symbol. initTestCase sets both once, and
    // cleanup puts them back after tests that switch the language or the symbol.
    void initTestCase() {
        strings::setLang(u"en"_s);
        fmt::setCurrencySymbol(u"Rs"_s);
    }
    void cleanup() {
        strings::setLang(u"en"_s);
        fmt::setCurrencySymbol(u"Rs"_s);
    }

    // Each got list is built here, when the data is set up, under the English language and "Rs"
    // symbol that initTestCase chose.
    void headersOfEverySet_data() {
        QTest::addColumn<QStringList>("got");
        QTest::addColumn<QStringList>("expected");
        // Money headers carry the current currency symbol in parentheses after their translated
        // name.
        QTest::newRow("sales") << headers(export_ui::saleCols())
                               << QStringList{u"Bill no."_s,      u"Date"_s,
                                              u"Time"_s,          u"Customer"_s,
                                              u"Phone"_s,         u"Cylinders"_s,
                                              u"Subtotal (Rs)"_s, u"Security deposit (Rs)"_s,
                                              u"Discount (Rs)"_s, u"Total (Rs)"_s,
                                              u"Paid (Rs)"_s,     u"Udhaar (Rs)"_s,
                                              u"Status"_s,        u"Note"_s};
        QTest::newRow("customers") << headers(export_ui::customerCols())
                                   << QStringList{u"Name"_s,
                                                  u"Phone"_s,
                                                  u"Address"_s,
                                                  u"Customer type"_s,
                                                  u"Cylinders with customer"_s,
                                                  u"Previous balance (udhaar) (Rs)"_s,
                                                  u"Balance (Rs)"_s,
                                                  u"Note"_s};
        QTest::newRow("payments") << headers(export_ui::paymentCols())
                                  << QStringList{u"Receipt #"_s,    u"Date"_s,        u"Time"_s,
                                                 u"Customer"_s,     u"Amount (Rs)"_s, u"Payment method"_s,
                                                 u"Against bill"_s, u"Note"_s};
        QTest::newRow("purchases") << headers(export_ui::purchaseCols())
                                   << QStringList{u"Purchase no."_s, u"Date"_s,       u"Supplier"_s,
                                                  u"Cylinders"_s,    u"Total (Rs)"_s, u"Paid (Rs)"_s,
                                                  u"Payable (Rs)"_s, u"Note"_s};
        QTest::newRow("suppliers") << headers(export_ui::supplierCols())
                                   << QStringList{u"Name"_s,         u"Phone"_s,
                                                  u"Address"_s,      u"Previous balance (udhaar) (Rs)"_s,
                                                  u"Payable (Rs)"_s, u"Note"_s};
        QTest::newRow("stock") << headers(export_ui::stockCols())
                               << QStringList{u"Cylinder type"_s,
                                              u"Weight (kg)"_s,
                                              u"Full"_s,
                                              u"Empty"_s,
                                              u"Gas (kg)"_s,
                                              u"Low stock alert at"_s,
                                              u"Status"_s,
                                              u"Sale price (Rs)"_s,
                                              u"Wholesale price (Rs)"_s,
                                              u"Purchase price (Rs)"_s,
                                              u"Security (Rs)"_s};
        QTest::newRow("moves") << headers(export_ui::moveCols())
                               << QStringList{u"Date"_s,         u"Time"_s,        u"Cylinder type"_s,
                                              u"Reason"_s,       u"Full change"_s, u"Gas (kg)"_s,
                                              u"Empty change"_s, u"Reference"_s};
        QTest::newRow("price history") << headers(export_ui::priceHistoryCols())
                                       << QStringList{u"Date"_s,           u"Cylinder type"_s,  u"Price"_s,
                                                      u"Old price (Rs)"_s, u"New price (Rs)"_s, u"Note"_s};
        QTest::newRow("ledger") << headers(export_ui::ledgerCols()) << QStringList{u"Date"_s,
                                                                                   u"Entry"_s,
                                                                                   u"Detail"_s,
                                                                                   u"Sale (debit) (Rs)"_s,
                                                                                   u"Paid (credit) (Rs)"_s,
                                                                                   u"Balance (Rs)"_s};
        QTest::newRow("special prices")
            << headers(export_ui::specialPriceCols())
            << QStringList{u"Customer"_s, u"Cylinder type"_s, u"Default (Rs)"_s, u"Special price (Rs)"_s};
    }
    void headersOfEverySet() {
        QFETCH(QStringList, got);
        QFETCH(QStringList, expected);
        QCOMPARE(got, expected);
    }

    // In the sales set, the first six columns are text, the six from Subtotal to Udhaar are money,
    // and Status and Note are text. In stock, weight and gas are kg, quantities and the alert
    // level are counts, and security is money.
    void kinds() {
        QList<ExportKind> sale;
        for (const auto& c : export_ui::saleCols()) sale << c.kind;
        QList<ExportKind> expected(6, ExportKind::text);
        expected << QList<ExportKind>(6, ExportKind::money) << ExportKind::text << ExportKind::text;
        QCOMPARE(sale, expected);
        const auto stock = export_ui::stockCols();
        QCOMPARE(stock[1].kind, ExportKind::kg);
        QCOMPARE(stock[2].kind, ExportKind::number);
        QCOMPARE(stock[4].kind, ExportKind::kg);
        QCOMPARE(stock[5].kind, ExportKind::number);
        QCOMPARE(export_ui::moveCols()[4].kind, ExportKind::number);
        QCOMPARE(export_ui::moveCols()[5].kind, ExportKind::kg);
        QCOMPARE(stock[6].kind, ExportKind::text);
        QCOMPARE(stock[10].kind, ExportKind::money);
        QCOMPARE(export_ui::customerCols()[4].kind, ExportKind::number);
    }

    // Each row holds a Build that makes a Table, plus the CSV data lines expected from it.
    // xlsxOfEverySet_data reuses these same rows.
    void rowsOfEverySet_data() {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QStringList>("lines");

        // Bill numbers are padded to five digits after "S-", and "S-pending" marks a missing
        // number. With no customer id the name shows as "Walk-in customer", but an id with an
        // empty name gives an empty field. Udhaar is total minus paid, and status is Partial, Paid
        // or Udhaar.
        QTest::newRow("sales: partial, walk-in paid, empty name udhaar")
            << Build([] { return exporter::table(export_ui::saleCols(), sampleSales()); })
            << QStringList{
                   u"S-00012,05 Mar 2026,02:07 PM,Ali Khan,0300-1234567,\"2 x 11.8kg, 1 x "
                   u"45kg\",4700,300,100.5,"
                   "4899.5,4000,899.5,Partial,\"Deliver \"\"today\"\"\""_s,
                   u"S-pending,05 Mar 2026,02:07 PM,Walk-in customer,,\"2 x 11.8kg, 1 x "
                   u"45kg\",2500,0,0,2500,2500,"
                   "0,Paid,"_s,
                   u"S-00007,05 Mar 2026,02:07 PM,,,\"2 x 11.8kg, 1 x 45kg\",100,0,0,100,0,100,Udhaar,"_s};

        // Paying 99.992 of 100 shows 99.99 paid and 0.01 udhaar, yet the status is Paid. Paying
        // 0.009 shows 0.01 and Udhaar. Overpaying shows zero udhaar rather than a negative amount.
        // A date with no time leaves Time empty.
        QTest::newRow("sales: status edges, overpaid, day without time")
            << Build([] {
                   Sale near = sale(1, std::nullopt, QString(), 100, 99.992);  // 0.008 short
                   Sale tiny = sale(2, std::nullopt, QString(), 100, 0.009);
                   Sale over = sale(3, std::nullopt, QString(), 100, 150);
                   over.date = u"2026-03-05"_s;
                   return exporter::table(export_ui::saleCols(), QList<Sale>{near, tiny, over});
               })
            << QStringList{
                   u"S-00001,05 Mar 2026,02:07 PM,Walk-in customer,,\"2 x 11.8kg, 1 x "
                   u"45kg\",100,0,0,100,99.99,"
                   "0.01,Paid,"_s,
                   u"S-00002,05 Mar 2026,02:07 PM,Walk-in customer,,\"2 x 11.8kg, 1 x "
                   u"45kg\",100,0,0,100,0.01,"
                   "99.99,Udhaar,"_s,
                   u"S-00003,05 Mar 2026,,Walk-in customer,,\"2 x 11.8kg, 1 x 45kg\",100,0,0,100,150,0,Paid,"_s};

        // A name with a comma and an address with a leading blank are quoted. The type "wholesale"
        // shows as "Wholesale", and an unset type as "Retail". A balance of 1234.567 rounds to
        // 1234.57. The bare Customer shows 0 for held, opening and balance.
        QTest::newRow("customers")
            << Build([] {
                   Customer c;
                   c.name = u"Bilal Gas, Sons"_s;
                   c.phone = u"0321"_s;
                   c.address = u" Main road"_s;
                   c.type = u"wholesale"_s;
                   c.held = 4;
                   c.openingBalance = -250;
                   c.balance = 1234.567;
                   Customer r;
                   r.name = u"Sana"_s;
                   return exporter::table(export_ui::customerCols(), QList<Customer>{c, r});
               })
            << QStringList{u"\"Bilal Gas, Sons\",0321,\" Main road\",Wholesale,4,-250,1234.57,"_s,
                           u"Sana,,,Retail,0,0,0,"_s};

        // Receipts take "R-" plus five digits, or "R-pending". saleNo 12 shows as "S-00012" under
        // Against bill. "jazzcash" shows as "JazzCash", an unset method as "Cash", a missing
        // customer as "Walk-in customer", and 0.125 as 0.13.
        QTest::newRow("payments")
            << Build([] {
                   Payment tied;
                   tied.number = 5;
                   tied.saleId = 40;
                   tied.saleNo = 12;
                   tied.customerName = u"Ali Khan"_s;
                   tied.date = u"2026-03-05 09:05:00"_s;
                   tied.amount = 500;
                   tied.method = u"jazzcash"_s;
                   Payment walkIn;
                   walkIn.date = u"2026-03-06 18:30:00"_s;
                   walkIn.amount = 0.125;
                   walkIn.note = u"on account"_s;
                   return exporter::table(export_ui::paymentCols(), QList<Payment>{tied, walkIn});
               })
            << QStringList{u"R-00005,05 Mar 2026,09:05 AM,Ali Khan,500,JazzCash,S-00012,"_s,
                           u"R-pending,06 Mar 2026,06:30 PM,Walk-in customer,0.13,Cash,,on account"_s};

        // A purchase with no supplier shows "No supplier". Payable is total minus paid, and shows
        // 0 when paying 120 of 100 rather than going negative. This set has no Time column.
        QTest::newRow("purchases") << Build([] {
            Purchase p;
            p.number = 3;
            p.supplierName = u"PSO Depot"_s;
            p.date = u"2026-03-01 10:00:00"_s;
            p.total = 12000;
            p.paid = 5000;
            p.itemsText = u"10 x 11.8kg"_s;
            Purchase none;
            none.number = 4;
            none.date = u"2026-03-02 10:00:00"_s;
            none.total = 100;
            none.paid = 120;
            return exporter::table(export_ui::purchaseCols(), QList<Purchase>{p, none});
        })
                                   << QStringList{
                                          u"P-00003,01 Mar 2026,PSO Depot,10 x 11.8kg,12000,5000,7000,"_s,
                                          u"P-00004,02 Mar 2026,No supplier,,100,120,0,"_s};

        // A balance of -49.999 rounds to -50, and a note holding an LF is quoted on a single
        // logical line.
        QTest::newRow("suppliers") << Build([] {
            Supplier s;
            s.name = u"PSO Depot"_s;
            s.phone = u"042"_s;
            s.openingBalance = 1000;
            s.balance = -49.999;
            s.note = u"line1\nline2"_s;
            return exporter::table(export_ui::supplierCols(), QList<Supplier>{s});
        }) << QStringList{u"PSO Depot,042,,1000,-50,\"line1\nline2\""_s};

        // The cylinder shows status OK with 10 full at an alert level of 5, and its negative empty
        // count of -2 passes through. Loose gas shows LOW with 35.5 kg below 40, and its weight,
        // empty count and other prices all show 0.
        QTest::newRow("stock: cylinder ok, loose gas low")
            << Build([] {
                   CylType c;
                   c.name = u"11.8kg"_s;
                   c.kg = 11.8;
                   c.fullQty = 10;
                   c.emptyQty = -2;
                   c.lowLevel = 5;
                   c.gasKg = 99;  // not a loose-gas type: its gas column shows 0
                   c.price = 3200;
                   c.wholesalePrice = 3100;
                   c.purchasePrice = 2900;
                   c.deposit = 2500;
                   CylType g;
                   g.name = u"Loose gas"_s;
                   g.unit = u"kg"_s;
                   g.gasKg = 35.5;
                   g.lowLevel = 40;
                   g.fullQty = 100;
                   g.price = 280;
                   return exporter::table(export_ui::stockCols(), QList<CylType>{c, g});
               })
            << QStringList{u"11.8kg,11.8,10,-2,0,5,OK,3200,3100,2900,2500"_s,
                           u"Loose gas,0,100,0,35.5,40,LOW,280,0,0,0"_s};

        // The reason "fill" shows as "Filled from cylinder" and "sale" as "Sale". A delta that was
        // never set shows 0, in both the count and the kg columns.
        QTest::newRow("stock moves")
            << Build([] {
                   StockMove m;
                   m.typeName = u"Loose gas"_s;
                   m.date = u"2026-03-05 14:07:09"_s;
                   m.reason = u"fill"_s;
                   m.kgDelta = 23.6;
                   m.ref = u"2 x 11.8kg"_s;
                   StockMove s;
                   s.typeName = u"11.8kg"_s;
                   s.date = u"2026-03-04 08:00:00"_s;
                   s.reason = u"sale"_s;
                   s.fullDelta = -2;
                   s.emptyDelta = 1;
                   s.ref = u"S-00012"_s;
                   return exporter::table(export_ui::moveCols(), QList<StockMove>{m, s});
               })
            << QStringList{u"05 Mar 2026,02:07 PM,Loose gas,Filled from cylinder,0,23.6,0,2 x 11.8kg"_s,
                           u"04 Mar 2026,08:00 AM,11.8kg,Sale,-2,0,1,S-00012"_s};

        // The kind "wholesale" shows as "Wholesale price". The first change has no old price and
        // shows 0. Only the date part of the timestamp appears.
        QTest::newRow("price history")
            << Build([] {
                   PriceChange open;
                   open.typeName = u"45kg"_s;
                   open.kind = u"wholesale"_s;
                   open.price = 12000;
                   open.date = u"2026-01-01 00:00:00"_s;
                   open.note = u"opening"_s;
                   PriceChange later = open;
                   later.oldPrice = 12000;
                   later.price = 12500.5;
                   later.note = u"OGRA rate"_s;
                   return exporter::table(export_ui::priceHistoryCols(), QList<PriceChange>{open, later});
               })
            << QStringList{u"01 Jan 2026,45kg,Wholesale price,0,12000,"_s,
                           u"01 Jan 2026,45kg,Wholesale price,12000,12500.5,OGRA rate"_s};

        // On a ledger line, a zero debit or credit prints as an empty field while a zero balance
        // prints as 0. The opening line shows no date even for the timestamp "0000", and the sale
        // and payment lines read "Sale S-00012" and "Payment received".
        QTest::newRow("ledger: opening zero, sale, payment")
            << Build([] {
                   LedgerEntry open{u"0000"_s, u"opening"_s, {}, {}, 0, 0, std::nullopt, 0};
                   LedgerEntry s{
                       u"2026-03-05 14:07:09"_s, u"sale"_s, u"S-00012"_s, u"2 x 11.8kg"_s, 6400, 0, 40, 6400};
                   LedgerEntry p{u"2026-03-06 10:00:00"_s,
                                 u"payment"_s,
                                 u"R-00005"_s,
                                 u"Cash · S-00012"_s,
                                 0,
                                 6400,
                                 7,
                                 0};
                   return exporter::table(export_ui::ledgerCols(), QList<LedgerEntry>{open, s, p});
               })
            << QStringList{u",Opening balance,,,,0"_s, u"05 Mar 2026,Sale S-00012,2 x 11.8kg,6400,,6400"_s,
                           u"06 Mar 2026,Payment received,Cash · S-00012,,6400,0"_s};

        // An opening credit of 500 with a balance of -500 appears as a credit and a negative
        // balance, again with an empty date although a full timestamp is set.
        QTest::newRow("ledger: advance stands as credit") << Build([] {
            LedgerEntry open{u"2026-01-01 09:00:00"_s, u"opening"_s, {}, {}, 0, 500, std::nullopt, -500};
            return exporter::table(export_ui::ledgerCols(), QList<LedgerEntry>{open});
        }) << QStringList{u",Opening balance,,,500,-500"_s};

        // The line shows the two prices in the reverse of their order in the initializer: 3200
        // under Default and 3000 under Special price.
        QTest::newRow("special prices") << Build([] {
            CustomerPriceRow r{3, u"Ali Khan"_s, 1, u"11.8kg"_s, 3000, 3200};
            return exporter::table(export_ui::specialPriceCols(), QList<CustomerPriceRow>{r});
        }) << QStringList{u"Ali Khan,11.8kg,3200,3000"_s};
    }
    void rowsOfEverySet() {
        QFETCH(Build, build);
        QFETCH(QStringList, lines);
        // Compares only the data lines, since the header lines are covered by headersOfEverySet.
        QCOMPARE(dataLines(exporter::toCsv(build())), lines);
    }

    // The same rows as XLSX, read back by openpyxl: every number a number in the
    // format of its kind, every text a text, an empty value no cell at all, and
    // the title (the row's tag here) as the sheet's name.
    void xlsxOfEverySet_data() { rowsOfEverySet_data(); }
    void xlsxOfEverySet() {
        QFETCH(Build, build);
        const exporter::Table t = build();
        // The data tags hold ':' and ',', so the expected sheet name is exporter::sheetName of the
        // tag, not the tag itself.
        const QString title = QString::fromUtf8(QTest::currentDataTag());
        QTemporaryDir dir;
        const QString path = dir.filePath(u"set.xlsx"_s);
        exporter::writeFile(path, exporter::toXlsx(title, t));

        const qsizetype ncols = t.headers.size();
        // Asks for t.rows data rows; the script adds the header row on top.
        const QJsonObject o = readXlsx(path, t.rows, ncols);
        QVERIFY(!o.isEmpty());
        QCOMPARE(o[u"sheets"_s].toArray().toVariantList(), QVariantList{exporter::sheetName(title)});
        // The frozen pane at A2 keeps the header row in view, and the auto filter spans from A1 to
        // the last column, with ncols - 1 as a zero-based index, and the last data row, t.rows +
        // 1.
        QCOMPARE(o[u"freeze"_s].toString(), u"A2"_s);
        QCOMPARE(o[u"filter"_s].toString(),
                 u"A1:"_s + exporter::col(ncols - 1) + QString::number(t.rows + 1));

        const QJsonArray rows = o[u"rows"_s].toArray();
        QCOMPARE(rows.size(), t.rows + 1);
        const QJsonArray header = rows[0].toArray();
        for (qsizetype c = 0; c < ncols; ++c) {
            QCOMPARE(header[c].toArray()[0].toString(), t.headers[c]);
            // Every header cell must come back bold, with the font colour and the solid fill
            // colour given here.
            QCOMPARE(o[u"header"_s].toArray()[c].toArray().toVariantList(),
                     QVariantList({true, u"FFFFFFFF"_s, u"solid"_s, u"FF020033"_s}));
        }
        for (qsizetype r = 0; r < t.rows; ++r) {
            const QJsonArray got = rows[r + 1].toArray();
            QCOMPARE(got.size(), ncols);
            for (qsizetype c = 0; c < ncols; ++c) {
                const ExportCell want = t.cell(r, c);
                const QJsonValue cell = got[c];
                const QByteArray where = (exporter::col(c) + QString::number(r + 2)).toUtf8();
                // A double must come back as a Python int or float with exactly the same value.
                // Its number format depends on its kind: two fixed decimals for money, one fixed
                // plus two optional decimals for kg, and a whole number with grouping for all
                // else.
                if (const double* d = std::get_if<double>(&want)) {
                    const QJsonArray v = cell.toArray();
                    QVERIFY2(v[1].toString() == u"int"_s || v[1].toString() == u"float"_s, where);
                    QCOMPARE(v[0].toDouble(), *d);
                    const QString format = t.kinds[c] == ExportKind::money ? u"#,##0.00"_s
                                           : t.kinds[c] == ExportKind::kg  ? u"#,##0.0##"_s
                                                                           : u"#,##0"_s;
                    QCOMPARE(v[2].toString(), format);
                } else if (std::get<QString>(want).isEmpty()) {
                    QVERIFY2(cell.isNull(), where);
                } else {
                    // Non-empty text must come back as a Python str with the General format, never
                    // converted to a number.
                    const QJsonArray v = cell.toArray();
                    QCOMPARE(v.toVariantList(),
                             QVariantList({std::get<QString>(want), u"str"_s, u"General"_s}));
                }
            }
        }
    }

    // What a spreadsheet shows of a number cell is its value through the cell's format:
    // kilograms keep their decimals, counts stay whole. The format is read back from the
    // file by openpyxl and applied the way a spreadsheet applies "#,##0[.0…#…]".
    void kilogramsShowTheirDecimals_data() {
        // col is a zero-based column in the first data row, and shown is the text a spreadsheet
        // displays for that cell.
        QTest::addColumn<Build>("build");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("shown");
        CylType c;
        c.name = u"11.8kg"_s;
        c.kg = 11.8;
        c.fullQty = 2298;
        CylType g;
        g.name = u"Loose gas"_s;
        g.unit = u"kg"_s;
        g.gasKg = 42.9;
        StockMove m;
        m.typeName = u"Loose gas"_s;
        m.date = u"2026-03-05 14:07:09"_s;
        m.reason = u"sale"_s;
        m.kgDelta = -2.5;
        m.fullDelta = -1;
        const Build stock = [c, g] { return exporter::table(export_ui::stockCols(), QList<CylType>{c, g}); };
        const Build moves = [m] { return exporter::table(export_ui::moveCols(), QList<StockMove>{m}); };
        // 11.8 through "#,##0.0##" shows as "11.8", while 2298 full cylinders through "#,##0" show
        // as "2,298".
        QTest::newRow("stock: a cylinder's weight") << stock << 1 << u"11.8"_s;
        QTest::newRow("stock: full cylinders, a count") << stock << 2 << u"2,298"_s;
        // Only the first data row is read back, so the loose gas row gets a set of its own to come
        // first.
        QTest::newRow("stock: loose gas in kg") << Build([g] {
            return exporter::table(export_ui::stockCols(), QList<CylType>{g});
        }) << 4 << u"42.9"_s;
        QTest::newRow("history: kg taken out") << moves << 5 << u"-2.5"_s;
        QTest::newRow("history: cylinders taken out, a count") << moves << 4 << u"-1"_s;
    }
    void kilogramsShowTheirDecimals() {
        QFETCH(Build, build);
        QFETCH(int, col);
        QFETCH(QString, shown);
        const exporter::Table t = build();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"kg.xlsx"_s);
        exporter::writeFile(path, exporter::toXlsx(u"Stock"_s, t));
        // Reads just the header and the first data row.
        const QJsonObject o = readXlsx(path, 1, t.headers.size());
        QVERIFY(!o.isEmpty());
        const QJsonArray cell = o[u"rows"_s].toArray()[1].toArray()[col].toArray();
        // Three items means a cell exists, holding its value, type name and number format.
        QCOMPARE(cell.size(), 3);
        QCOMPARE(throughFormat(cell[0].toDouble(), cell[2].toString()), shown);
    }

    // A folder this user may not write, or one that is gone, is named with its own reason
    // in the user's language (not "restart the app", not the system's English), and
    // nothing is left in it. As root, the writing thread acts as another user.
    void aFolderThatCannotTakeTheFileIsNamed_data() {
        // missing picks a folder that does not exist over one without owner write permission, and
        // lang is the interface language for the message.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("lang");
        QTest::newRow("may not be written") << false << u"en"_s;
        QTest::newRow("may not be written, Roman Urdu") << false << u"ur"_s;
        QTest::newRow("not there") << true << u"en"_s;
        QTest::newRow("not there, Roman Urdu") << true << u"ur"_s;
    }
    void aFolderThatCannotTakeTheFileIsNamed() {
        QFETCH(bool, missing);
        QFETCH(QString, lang);
        // Switches the language for this scope, so the error text is produced in lang.
        strings::LangScope scope(lang);
        QTemporaryDir dir;
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
        // Gives owner, group and others read and search rights on the parent, so a thread acting
        // as another user can still reach "out" or find it absent.
        QFile::setPermissions(dir.path(), open);
        const QString folder = dir.filePath(u"out"_s);
        if (!missing) {
            QVERIFY(QDir().mkpath(folder));
            // Takes away only owner write permission on "out", so creating a file in it fails.
            QFile::setPermissions(folder, open & ~QFile::Permissions(QFile::WriteOwner));
        }
        // Root ignores permission bits, so as root the thread's filesystem group and user IDs are
        // switched for the write and switched back to 0 afterwards.
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        QString said;
        try {
            // writeFile reports failure by throwing, and fault::userText turns the exception into
            // the message a user would see.
            exporter::writeFile(QDir(folder).filePath(u"sales.csv"_s), "a,b\r\n");
        } catch (const std::exception& e) {
            said = fault::userText(e);
        }
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        // Gives write permission back so that QTemporaryDir can delete the folder.
        QFile::setPermissions(folder, open);
        const QString shown = QDir::toNativeSeparators(folder);
        // The message must be the translated text with the folder's native path filled in. The
        // checks on its opening words make sure each language's own wording is used.
        QCOMPARE(said, missing ? strings::t("export_folder_missing", {{"folder", shown}})
                               : strings::t("export_folder_read_only", {{"folder", shown}}));
        QVERIFY(said.contains(shown));
        QVERIFY(said.startsWith(lang == u"en"_s ? (missing ? u"The folder "_s : u"The app may not write"_s)
                                                : (missing ? u"Folder "_s : u"App folder "_s)));
        // No partial or temporary file may be left in the folder after the failed write.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The file is built on a worker thread; the texts its values look up there
    // (a move's reason) are in the language of the moment the export started.
    void workerTextsFollowTheExportsLanguage() {
        StockMove m;
        m.typeName = u"11.8kg"_s;
        m.date = u"2026-03-05 14:07:09"_s;
        m.reason = u"purchase"_s;
        m.fullDelta = 10;
        QString reasonText;
        QTemporaryDir dir;
        {
            strings::LangScope urdu(u"ur"_s);  // this thread only: a worker would still see English
            reasonText = strings::t("mv_purchase");
            QObject context;
            // The target writes to this fixed path instead of asking the user where to save.
            auto target = std::make_shared<exporter::FixedPathTarget>(dir.filePath(u"moves.csv"_s));
            QFuture<bool> saved =
                exporter::saveExport(&context, strings::t("stock_history"), export_ui::moveCols(),
                                     QList<StockMove>{m}, false, target);
            // Spins the event loop until the export's future finishes, failing if it times out.
            QTRY_VERIFY(saved.isFinished());
            QVERIFY(saved.result());
        }
        // Once the scope has ended the language is English again, so a matching reason in the file
        // can only have come from the Urdu of the moment the export started.
        QVERIFY(reasonText != strings::t("mv_purchase"));
        QFile f(dir.filePath(u"moves.csv"_s));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = dataLines(f.readAll());
        QCOMPARE(lines.size(), 1);
        // Reason is the fourth column (index 3), after Date, Time and Cylinder type.
        QCOMPARE(lines[0].split(u',').value(3), reasonText);
    }

    void headersFollowLanguageAndCurrency() {
        // Under the English and "Rs" set by initTestCase, Subtotal is column 6 of the sales set.
        QCOMPARE(export_ui::saleCols()[6].header, u"Subtotal (Rs)"_s);
        fmt::setCurrencySymbol(u"PKR"_s);
        strings::setLang(u"ur"_s);
        const auto cols = export_ui::saleCols();
        // A set built after the change takes both the new language and the new symbol for its
        // headers.
        QCOMPARE(cols[6].header, strings::t("subtotal") + u" (PKR)"_s);
        QCOMPARE(cols[0].header, strings::t("col_bill_no"));
        QVERIFY(cols[0].header != u"Bill no."_s);
        // Texts of values are those of the moment the set was built.
        QCOMPARE(exporter::cellText(exporter::cell(cols[3], sampleSales()[1])), strings::t("walk_in"));
        QCOMPARE(exporter::cellText(exporter::cell(cols[12], sampleSales()[0])), strings::t("partial"));
        QVERIFY(strings::t("partial") != u"Partial"_s);
    }

    // With TANKORA_SHOTS set, leaves a sample of each format of the sales set there.
    void sampleFiles() {
        // The test is skipped unless this environment variable names a folder, which is created if
        // needed.
        const QString folder = qEnvironmentVariable("TANKORA_SHOTS");
        if (folder.isEmpty()) QSKIP("TANKORA_SHOTS is not set");
        QDir().mkpath(folder);
        const auto cols = export_ui::saleCols();
        const QList<Sale> rows = sampleSales();
        // exportFileName is given an empty extension, and "csv" and "xlsx" are appended to its
        // result.
        const QString base = QDir(folder).filePath(exporter::exportFileName(u"Sales"_s, QString()));
        exporter::writeFile(base + u"csv"_s, exporter::toCsv(cols, rows));
        exporter::writeFile(base + u"xlsx"_s, exporter::toXlsx(u"Sales"_s, cols, rows));
        // Only a rough size check: a workbook for three sales should be larger than 1000 bytes.
        QVERIFY(QFileInfo(base + u"xlsx"_s).size() > 1000);
    }
};

TANKORA_TEST_MAIN(TestExportCols)
#include "tst_export_cols.moc"
