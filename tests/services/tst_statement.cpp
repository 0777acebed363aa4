#include "support/test_env.h"

#include "core/strings.h"
#include "data/app_state.h"
#include "pdf_probe.h"
#include "services/platform.h"
#include "services/receipts.h"
#include "services/support_info.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

LedgerEntry entry(const QString& kind, const QString& date, const QString& ref, const QString& detail,
                  double debit, double credit, double balance) {
    LedgerEntry e;
    e.kind = kind;
    e.date = date;
    e.ref = ref;
    e.detail = detail;
    e.debit = debit;
    e.credit = credit;
    e.balance = balance;
    return e;
}

Customer customer(double balance) {
    Customer c;
    c.id = 7;
    c.name = QStringLiteral("Ahmed Khan");
    c.phone = QStringLiteral("0321-7654321");
    c.address = QStringLiteral("House 12, Street 5, Iqbal Town");
    c.balance = balance;
    return c;
}

// An opening line, then alternating sales and payments; the running balance as the
// repository would give it.
QList<LedgerEntry> longLedger(int lines) {
    QList<LedgerEntry> out;
    double bal = 1000;
    out << entry(QStringLiteral("opening"), QStringLiteral("2025-01-01 09:00:00"), QString(), QString(), 1000,
                 0, bal);
    const QDate start(2025, 1, 2);
    for (int i = 1; i < lines; ++i) {
        const QString date =
            start.addDays(i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00");
        if (i % 2) {
            bal += 2800;
            out << entry(QStringLiteral("sale"), date, QStringLiteral("S-%1").arg(i, 5, 10, QLatin1Char('0')),
                         QStringLiteral("1 x 11.8 kg"), 2800, 0, bal);
        } else {
            bal -= 2000;
            out << entry(QStringLiteral("payment"), date,
                         QStringLiteral("R-%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Cash"), 0,
                         2000, bal);
        }
    }
    return out;
}

QByteArray bytesOf(QFuture<QByteArray> f) {
    f.waitForFinished();
    return f.result();
}

QStringList visualLines(const QString& text) {
    QStringList out;
    for (const QString& l : text.split(QLatin1Char('\n')))
        if (!l.simplified().isEmpty()) out << l.simplified();
    return out;
}

const QDateTime kNow(QDate(2025, 3, 5), QTime(15, 7));

}  // namespace

// The customer statement: ledger titles, the A4 pages with their repeated heading,
// head row and numbered footers, and the closing line.
class TstStatement : public QObject {
    Q_OBJECT

    AppState app_;

    QByteArray statement(const Customer& c, const QList<LedgerEntry>& entries) {
        return bytesOf(Receipts::statementPdf(c, entries, app_, kNow));
    }

  private slots:
    void initTestCase() {
        if (!pdfprobe::toolsPresent()) QSKIP("poppler-utils (pdftotext, pdfinfo, pdffonts) are needed");
        strings::setLang(QStringLiteral("en"));
        app_.saveNow({{QStringLiteral("shop_name"), QStringLiteral("Bismillah Gas")},
                      {QStringLiteral("address"), QStringLiteral("Shop 4, Main Bazar, Lahore")},
                      {QStringLiteral("phone"), QStringLiteral("0300-1234567")},
                      {QStringLiteral("currency"), QStringLiteral("Rs")},
                      {QStringLiteral("print_paper"), QStringLiteral("58")}});
        SupportInfo::current().set(SupportInfo(QString(), QStringLiteral("0300-1112223"),
                                               QStringLiteral("923001112223"), QString(), QString()));
    }

    void cleanup() { app_.saveNow({{QStringLiteral("currency"), QStringLiteral("Rs")}}); }

    // A shop whose currency is the rupee sign, a customer with an Urdu name, in either
    // language: the name reads right to left, the sign comes back as itself from its own
    // face (poppler's text holds it; NFKC reads it "Rs"), never a box or "?".
    // A long statement whose lines hold Urdu type names costs little more than its twin
    // in Latin letters: each glyph is drawn once in the document and placed where it
    // stands, not written out again on every line.
    void urduStatementStaysLight() {
        const QString urdu = u"\u06AF\u06BE\u0631\u06CC\u0644\u0648 \u0633\u0644\u0646\u0688\u0631"_s;
        QList<LedgerEntry> latin = longLedger(400), mixed = latin;
        for (LedgerEntry& e : mixed)
            if (e.kind == u"sale"_s) e.detail = u"1 x "_s + urdu;
        Customer c = customer(1800);
        const QByteArray plain = statement(c, latin);
        c.name = u"\u0634\u0627\u06C1\u062F \u0646\u0648\u0631\u06CC"_s;
        const QByteArray bytes = statement(c, mixed);
        QVERIFY2(bytes.size() <= 3 * plain.size(),
                 qPrintable(QString::number(bytes.size()) + u" / "_s + QString::number(plain.size())));
        const QString text = pdfprobe::withoutMarks(pdfprobe::text(bytes));
        QCOMPARE(int(text.count(u"1 x "_s + urdu)), int(latin.size() / 2));
    }

    void rupeeSignBesideAnUrduName_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("closing");
        QTest::newRow("en") << u"en"_s << u"Total udhaar: Rs 1,800"_s;
        QTest::newRow("ur") << u"ur"_s << u"Kul udhaar: Rs 1,800"_s;
    }
    void rupeeSignBesideAnUrduName() {
        QFETCH(QString, lang);
        QFETCH(QString, closing);
        strings::LangScope scope(lang);
        app_.saveNow({{QStringLiteral("currency"), QStringLiteral("\u20a8")}});
        Customer c = customer(1800);
        c.name = QStringLiteral("\u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan");
        const QByteArray bytes = statement(
            c, {entry(u"opening"_s, u"0000"_s, QString(), QString(), 1000, 0, 1000),
                entry(u"sale"_s, u"2025-03-01 11:00:00"_s, u"S-00031"_s, u"1 x 11.8 kg"_s, 2800, 0, 3800),
                entry(u"payment"_s, u"2025-03-02 12:00:00"_s, u"R-00012"_s, strings::t("pm_cash"), 0, 2000,
                      1800)});
        pdfprobe::keep(bytes, u"statement-rupee-sign-"_s + lang);
        const QStringList lines = pdfprobe::readingLines(bytes);
        QVERIFY2(lines.contains(u"\u0646\u0648\u0631 \u0634\u0627\u06C1\u062F Khan | 0321-7654321"_s),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.contains(closing), qPrintable(lines.join(u'\n')));
        const QString text = pdfprobe::text(bytes);
        QVERIFY2(text.contains(u"\u20a8 1,800"_s), qPrintable(text));
        QVERIFY(!text.contains(u'?'));
        // Searched or copied, the name is as typed, its words in typed order.
        QVERIFY2(pdfprobe::withoutMarks(text).contains(u"\u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan | 0321-7654321"_s),
                 qPrintable(text));
        QCOMPARE(pdfprobe::pageSizes(bytes).size(), 1);
        QStringList faces;
        for (const auto& f : pdfprobe::fonts(bytes)) {
            QVERIFY2(!f.embedded, qPrintable(f.name));
            faces << f.name.section(u'-', 0, 0);
        }
        faces.removeDuplicates();
        faces.sort();
        QCOMPARE(faces, (QStringList{u"Helvetica"_s, u"NotoNaskhArabic"_s, u"NotoSans"_s}));
    }

    void ledgerTitle_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("title");
        QTest::newRow("opening") << QStringLiteral("opening") << QString() << QStringLiteral("ignored")
                                 << QStringLiteral("Opening balance");
        QTest::newRow("sale") << QStringLiteral("sale") << QStringLiteral("S-00031")
                              << QStringLiteral("2 x 11.8 kg, 12.5 kg Loose gas")
                              << QStringLiteral("Sale S-00031 - 2 x 11.8 kg, 12.5 kg Loose gas");
        QTest::newRow("sale without detail") << QStringLiteral("sale") << QStringLiteral("S-00031")
                                             << QString() << QStringLiteral("Sale S-00031");
        QTest::newRow("purchase") << QStringLiteral("purchase") << QStringLiteral("P-00004")
                                  << QStringLiteral("10 x 11.8 kg")
                                  << QStringLiteral("Purchase P-00004 - 10 x 11.8 kg");
        QTest::newRow("payment tied to a sale")
            << QStringLiteral("payment") << QStringLiteral("R-00012") << QStringLiteral("Cash \u00b7 S-00031")
            << QStringLiteral("Payment R-00012 - Cash \u00b7 S-00031");
        QTest::newRow("payment without detail") << QStringLiteral("payment") << QStringLiteral("R-00012")
                                                << QString() << QStringLiteral("Payment R-00012 -");
    }
    void ledgerTitle() {
        QFETCH(QString, kind);
        QFETCH(QString, ref);
        QFETCH(QString, detail);
        QFETCH(QString, title);
        QCOMPARE(
            Receipts::ledgerTitle(entry(kind, QStringLiteral("2025-03-05 10:00:00"), ref, detail, 0, 0, 0)),
            title);
    }

    // Only the opening line: a one-row table, an empty date cell although the line
    // has a date, and the closing line from the customer's balance as loaded (here
    // moved on since the ledger was read), not the table's last running balance.
    void openingOnly() {
        const QByteArray bytes =
            statement(customer(1250), {entry(QStringLiteral("opening"), QStringLiteral("2025-01-01 09:00:00"),
                                             QString(), QString(), 1000, 0, 1000)});
        const QStringList lines = visualLines(pdfprobe::text(bytes, true));
        QCOMPARE(pdfprobe::pageSizes(bytes).size(), 1);
        QVERIFY2(lines.contains(QStringLiteral("Opening balance 1,000 1,000")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(!lines.join(u'\n').contains(QStringLiteral("01 Jan 2025")));
        const qsizetype closing = lines.indexOf(QStringLiteral("Total udhaar: Rs 1,250"));
        QVERIFY(closing > lines.indexOf(QStringLiteral("Opening balance 1,000 1,000")));
        QCOMPARE(lines.last(), QStringLiteral("Software by Kelvaro Tech | 0300-1112223 1/1"));
    }

    // Heading, table head and cells: empty debit/credit cells, a 0 balance as 0, an
    // advance with its minus in the table but "Advance" and no sign at the close.
    void cellsAndClosing() {
        Customer c = customer(-500);
        const QList<LedgerEntry> ledger = {
            entry(QStringLiteral("opening"), QStringLiteral("0000"), QString(), QString(), 0, 0, 0),
            entry(QStringLiteral("sale"), QStringLiteral("2025-03-01 11:00:00"), QStringLiteral("S-00031"),
                  QStringLiteral("1 x 11.8 kg"), 2800, 0, 2800),
            entry(QStringLiteral("payment"), QStringLiteral("2025-03-02 12:00:00"), QStringLiteral("R-00012"),
                  QStringLiteral("Cash \u00b7 S-00031"), 0, 3300, -500)};
        const QByteArray bytes = statement(c, ledger);
        const auto info = pdfprobe::info(bytes);
        QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("Statement - Ahmed Khan"));
        QCOMPARE(info.value(QStringLiteral("Author")), QStringLiteral("Bismillah Gas"));
        const auto sizes = pdfprobe::pageSizes(bytes);
        QCOMPARE(sizes.size(), 1);
        QVERIFY(qAbs(sizes[0].width() - 595.28) < 0.01 && qAbs(sizes[0].height() - 841.89) < 0.01);

        const QStringList lines = visualLines(pdfprobe::text(bytes, true));
        const QString all = lines.join(u'\n');
        QVERIFY2(
            all.startsWith(QStringLiteral("Bismillah Gas STATEMENT\n"
                                          "Shop 4, Main Bazar, Lahore 05 Mar 2025, 03:07 PM\n"
                                          "0300-1234567\n"
                                          "Ahmed Khan | 0321-7654321\n"
                                          "House 12, Street 5, Iqbal Town\n"
                                          "Date Detail Debit Credit Balance\n"
                                          "Opening balance 0\n"
                                          "01 Mar 2025 Sale S-00031 - 1 x 11.8 kg 2,800 2,800\n"
                                          "02 Mar 2025 Payment R-00012 - Cash \u00b7 S-00031 3,300 -500\n"
                                          "Advance: Rs 500\n")),
            qPrintable(all));
        // The statement is always A4, whatever the receipt paper, in standard fonts only.
        for (const auto& f : pdfprobe::fonts(bytes)) {
            QVERIFY(f.name.startsWith(QLatin1String("Helvetica")));
            QVERIFY(!f.embedded);
        }

        // The cells take their column's alignment: the date at the table's left, the
        // balance flush right inside the 5 pt cell space and the 1 pt line.
        const auto w = pdfprobe::words(bytes);
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("Date")).xMin - (28 + 5)) < 0.05);
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("-500")).xMax - (595.28 - 28 - 5)) < 0.05);
    }

    // The table's words in each language, read back from the page. In Roman Urdu the
    // column of payments is "Wusool" (received), not the "Udhaar" of buying on credit.
    void wordsInEachLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("onCredit");
        QTest::newRow("en") << u"en"_s << u"Bismillah Gas STATEMENT"_s
                            << u"Date Detail Debit Credit Balance"_s
                            << u"02 Mar 2025 Payment R-00012 - Cash 2,000 1,800"_s
                            << u"Total udhaar: Rs 1,800"_s << u"Credit"_s;
        QTest::newRow("ur") << u"ur"_s << u"Bismillah Gas HISAAB"_s << u"Tareekh Tafseel Bill Wusool Baqaya"_s
                            << u"02 Mar 2025 Adaigi R-00012 - Naqd 2,000 1,800"_s << u"Kul udhaar: Rs 1,800"_s
                            << u"Udhaar"_s;
    }
    void wordsInEachLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, heading);
        QFETCH(QString, head);
        QFETCH(QString, payment);
        QFETCH(QString, closing);
        QFETCH(QString, onCredit);
        strings::LangScope scope(lang);
        const QList<LedgerEntry> ledger = {
            entry(u"opening"_s, u"0000"_s, QString(), QString(), 1000, 0, 1000),
            entry(u"sale"_s, u"2025-03-01 11:00:00"_s, u"S-00031"_s, u"1 x 11.8 kg"_s, 2800, 0, 3800),
            entry(u"payment"_s, u"2025-03-02 12:00:00"_s, u"R-00012"_s, strings::t("pm_cash"), 0, 2000,
                  1800)};
        const QByteArray bytes = statement(customer(1800), ledger);
        pdfprobe::keep(bytes, u"statement-a4-"_s + lang);
        const QStringList lines = visualLines(pdfprobe::text(bytes, true));
        QCOMPARE(lines.value(0), heading);
        QCOMPARE(lines.value(5), head);
        QVERIFY2(lines.contains(payment), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.value(lines.size() - 2), closing);
        // Buying on credit keeps its own word.
        QCOMPARE(strings::t("credit"), onCredit);
    }

    void customerWithoutPhoneOrAddress() {
        Customer c = customer(0);
        c.phone.clear();
        c.address.clear();
        const QStringList lines = visualLines(pdfprobe::text(
            statement(
                c, {entry(QStringLiteral("opening"), QStringLiteral("0000"), QString(), QString(), 0, 0, 0)}),
            true));
        QCOMPARE(lines.value(3), QStringLiteral("Ahmed Khan"));
        QCOMPARE(lines.value(4), QStringLiteral("Date Detail Debit Credit Balance"));
        QVERIFY(lines.contains(QStringLiteral("Total udhaar: Rs 0")));
    }

    // Three pages: each with the heading, the table's head row and the footer n/3;
    // every ledger line once, in order; the closing line after the last row.
    void threePages() {
        const QList<LedgerEntry> ledger = longLedger(80);
        const QByteArray bytes = statement(customer(ledger.last().balance), ledger);
        pdfprobe::keep(bytes, QStringLiteral("statement-3-pages"));
        const auto sizes = pdfprobe::pageSizes(bytes);
        QCOMPARE(sizes.size(), 3);
        QStringList rows;
        for (int p = 1; p <= 3; ++p) {
            const QStringList lines = visualLines(pdfprobe::pageText(bytes, p, true));
            QCOMPARE(lines.value(0), QStringLiteral("Bismillah Gas STATEMENT"));
            QCOMPARE(lines.value(5), QStringLiteral("Date Detail Debit Credit Balance"));
            QCOMPARE(lines.last(), QStringLiteral("Software by Kelvaro Tech | 0300-1112223 %1/3").arg(p));
            for (const QString& l : lines)
                if (l.contains(QLatin1String("Sale S-")) || l.contains(QLatin1String("Payment R-")) ||
                    l.startsWith(QLatin1String("Opening balance")))
                    rows << l;
            if (p == 3) {
                QCOMPARE(lines.value(lines.size() - 2),
                         QStringLiteral("Total udhaar: Rs ") +
                             QLocale(QLocale::English).toString(ledger.last().balance, 'f', 0));
            }
        }
        // Every ledger line exactly once, in the order given, none lost at a page break.
        QCOMPARE(rows.size(), ledger.size());
        QCOMPARE(rows.first(), QStringLiteral("Opening balance 1,000 1,000"));
        for (qsizetype i = 1; i < ledger.size(); ++i)
            QVERIFY2(rows[i].contains(QLatin1Char(' ') + ledger[i].ref + QLatin1Char(' ')),
                     qPrintable(rows[i]));
    }

    // An Arabic-script name prints as itself in the page and in the title;
    // the shared file name is cleaned like an export's, so "/" makes no folder.
    void nameThatFontsCannotShowOrFilesCannotHold() {
        Customer c = customer(0);
        c.name = QStringLiteral("\u0627\u062d\u0645\u062f / Ali: Traders");
        const QByteArray bytes = statement(
            c, {entry(QStringLiteral("opening"), QStringLiteral("0000"), QString(), QString(), 0, 0, 0)});
        QCOMPARE(pdfprobe::info(bytes).value(QStringLiteral("Title")),
                 QStringLiteral("Statement - ") + c.name);
        const QStringList lines = pdfprobe::readingLines(bytes);
        QVERIFY2(lines.contains(QStringLiteral("\u0627\u062d\u0645\u062f / Ali: Traders | 0321-7654321")),
                 qPrintable(lines.join(QLatin1Char('\n'))));

        QCOMPARE(Receipts::statementName(c), QStringLiteral("Statement-") + c.name);
        auto platform = std::make_shared<TestPlatform>();
        QTemporaryDir out;
        platform->saveFolder = out.path();
        Platform::install(platform);
        auto f = Receipts::sharePdf(bytes, Receipts::statementName(c));
        QTRY_VERIFY(f.isFinished());
        Platform::install(nullptr);
        QCOMPARE(platform->saves.size(), 1);
        QCOMPARE(platform->saves[0].fileName,
                 QStringLiteral("Statement-\u0627\u062d\u0645\u062f Ali Traders.pdf"));
        QCOMPARE(QFileInfo(f.result()).absolutePath(), QDir(out.path()).absolutePath());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Statement-\u0627\u062d\u0645\u062f Ali Traders.pdf")});
    }
};

TANKORA_TEST_MAIN(TstStatement)
#include "tst_statement.moc"
