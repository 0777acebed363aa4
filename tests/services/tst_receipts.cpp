/*
 * Tests receipt output end to end: the exact share texts of sales and payments, the PDFs read back
 * through poppler's command-line tools (paper size, positions on the page, fonts, document
 * information, line order), and the print, save and clipboard hand-offs through a recording
 * platform. The helpers in the anonymous namespace build fixed sales and payments whose totals are
 * worked out by hand. They also squeeze extracted PDF text into lines that an order check scans.
 * Before every test function and every data row, init rewrites the shop settings and support info
 * and installs a fresh TestPlatform. cleanup removes the platform and resets the language, so
 * settings and language changed by one test are put back before the next.
 */
#include "support/test_env.h"

#include "core/fmt.h"
#include "core/strings.h"
#include "data/app_state.h"
#include "pdf_probe.h"
#include "services/platform.h"
#include "services/receipts.h"
#include "services/support_info.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Builds one sale line. amount is stored as given, not computed, so each caller works out qty or
// kg times price itself, e.g. 3 x 2800 = 8400; a line with qty, kg and amount all zero but
// emptyQty set stands for empties returned with nothing sold.
SaleItem item(const QString& name, qint64 qty, double kg, qint64 empties, double price, double amount) {
    SaleItem i;
    i.typeName = name;
    i.qty = qty;
    i.kg = kg;
    i.emptyQty = empties;
    i.price = price;
    i.amount = amount;
    return i;
}

// A sale with cylinders, loose gas, a line of empties only, a deposit and a discount.
Sale fullSale() {
    Sale s;
    s.id = 31;
    s.number = 31;
    s.customerId = 7;
    s.customerName = QStringLiteral("Ahmed Khan");
    s.customerPhone = QStringLiteral("0321-7654321");
    s.date = QStringLiteral("2025-03-05 15:07:00");
    // The third line sells nothing and only returns one empty, so the receipts list it with the
    // empties and never as a sold row, which saleReceiptTextsInOrder checks.
    s.items = {item(QStringLiteral("11.8 kg"), 3, 0, 2, 2800, 8400),
               item(QStringLiteral("Loose gas"), 0, 12.5, 0, 250.5, 3131.25),
               item(QStringLiteral("45.4 kg"), 0, 0, 1, 9500, 0)};
    // The figures agree by hand: subtotal 8400 + 3131.25 = 11531.25, total 11531.25 + 1500 deposit
    // − 50 discount = 12981.25, and paying 10000 leaves 2981.25 due on this bill.
    s.subtotal = 11531.25;
    s.deposit = 1500;
    s.discount = 50;
    s.total = 12981.25;
    s.paid = 10000;
    s.note = QStringLiteral("Deliver to the back door");
    return s;
}

// Has no customer id, name, phone, deposit, discount or note, and pays the total in full, so its
// receipts show the walk-in label and leave out the due, balance and note lines.
Sale walkInSale() {
    Sale s;
    s.id = 40;
    s.number = 40;
    s.date = QStringLiteral("2025-03-06 09:15:00");
    s.items = {item(QStringLiteral("11.8 kg"), 1, 0, 1, 2800, 2800)};
    // The chained assignment sets subtotal, total and paid all to 2800.
    s.subtotal = s.total = s.paid = 2800;
    return s;
}

// method is stored in lower case as "cash"; the receipts print it through a label, "Cash" in
// English.
Payment payment() {
    Payment p;
    p.id = 12;
    p.number = 12;
    p.customerId = 7;
    p.customerName = QStringLiteral("Ahmed Khan");
    p.date = QStringLiteral("2025-03-05 16:30:00");
    p.amount = 2000;
    p.method = QStringLiteral("cash");
    p.note = QStringLiteral("Paid at the counter");
    return p;
}

// The longest values a shop usually prints: five-digit numbers, a long name, a cylinder
// line in the thousands, loose gas with two decimals, amounts in the millions.
Sale longestSale() {
    // Starts from fullSale so the phone, note and other fields stay the same; only the fields
    // below are widened to their longest usual size.
    Sale s = fullSale();
    s.number = 12345;
    s.customerName = QStringLiteral("Muhammad Abdullah Farooqui");
    s.date = QStringLiteral("2025-12-28 12:59:00");
    s.items = {item(QStringLiteral("45.4 kg"), 400, 0, 25, 3125, 1250000),
               item(QStringLiteral("Loose gas"), 0, 125.75, 0, 250.5, 31500.38),
               item(QStringLiteral("Loose gas"), 0, 12.5, 0, 250.5, 3131.25)};
    // 125.75 kg x 250.5 = 31500.375, stored as 31500.38; subtotal 1250000 + 31500.38 + 3131.25 =
    // 1284631.63, total 1284631.63 + 125000 − 1500 = 1408131.63.
    s.subtotal = 1284631.63;
    s.deposit = 125000;
    s.discount = 1500;
    s.total = 1408131.63;
    s.paid = 1250000;
    return s;
}

// Payment counterpart of longestSale: a five-digit number, the long name, a seven-digit amount,
// and the bank method in place of cash.
Payment longestPayment() {
    Payment p = payment();
    p.number = 12345;
    p.customerName = QStringLiteral("Muhammad Abdullah Farooqui");
    p.date = QStringLiteral("2025-12-28 12:59:00");
    p.amount = 1250000;
    p.method = QStringLiteral("bank");
    return p;
}

// Blocks until the render finishes; an exception stored in the future is rethrown here, so a
// failed render fails the calling test instead of yielding empty bytes.
QByteArray bytesOf(QFuture<QByteArray> f) {
    f.waitForFinished();
    return f.result();
}

// The lines of a -layout text, each with its blanks squeezed, empty ones dropped.
QStringList visualLines(const QString& text) {
    // simplified() trims the ends and collapses the runs of blanks the layout mode uses to place
    // columns, so "Total      Rs 12,981.25" becomes "Total Rs 12,981.25" and can be matched word
    // for word.
    QStringList out;
    for (const QString& l : text.split(QLatin1Char('\n')))
        if (!l.simplified().isEmpty()) out << l.simplified();
    return out;
}

// Whether `lines` holds lines containing each of `wanted`, in that order.
bool inOrder(const QStringList& lines, const QStringList& wanted, QString* missing) {
    // at only moves forward and steps past each match, so each wanted piece must sit on a later
    // line than the one before and two pieces never share a line; with lines [A, B] and wanted [B,
    // A], B is found at index 1, the scan then runs off the end and A is reported.
    qsizetype at = 0;
    for (const QString& w : wanted) {
        while (at < lines.size() && !lines[at].contains(w)) ++at;
        if (at == lines.size()) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

}  // namespace

// Sale and payment receipts: their share texts byte for byte, and their PDFs read
// back (paper, fonts, document information, texts in order).
class TstReceipts : public QObject {
    Q_OBJECT

    AppState app_;
    // The recording platform installed in init; tests read its prints, clipboard and notices, and
    // set cancel, printFailure or saveFolder to steer the next call.
    std::shared_ptr<TestPlatform> platform_;

    // Saves the given settings right away, so the next receipt built from app_ sees them.
    void settings(const AppState::Settings& s) { app_.saveNow(s); }
    // Renders the sale PDF and waits for it; with a nullopt balance no udhaar or advance row
    // appears, as walkInReceiptWithoutExtras checks.
    QByteArray salePdf(const Sale& s, std::optional<double> balance) {
        return bytesOf(Receipts::salePdf(s, app_, balance));
    }

  private slots:
    void initTestCase() {
        // QSKIP here skips the whole class, the text-only tests included, when any of the three
        // tools is missing.
        if (!pdfprobe::toolsPresent()) QSKIP("poppler-utils (pdftotext, pdfinfo, pdffonts) are needed");
        strings::setLang(QStringLiteral("en"));
    }

    void init() {
        // Runs before each test function and each data row, so every row starts from these shop
        // settings and an empty print_paper, which gives the 80 mm roll, whatever the previous row
        // changed.
        settings({{QStringLiteral("shop_name"), QStringLiteral("Bismillah Gas")},
                  {QStringLiteral("address"), QStringLiteral("Shop 4, Main Bazar, Lahore")},
                  {QStringLiteral("phone"), QStringLiteral("0300-1234567")},
                  {QStringLiteral("receipt_note"), QStringLiteral("Check the seal before you leave")},
                  {QStringLiteral("currency"), QStringLiteral("Rs")},
                  {QStringLiteral("print_paper"), QString()},
                  {QStringLiteral("lang"), QStringLiteral("en")}});
        // Its name and phone make up the PDF's credit line; with SupportInfo::empty() the credit
        // line still ends with the maker's name but carries no phone, as
        // walkInReceiptWithoutExtras checks.
        SupportInfo::current().set(SupportInfo(QStringLiteral("Kelvaro Tech"), QStringLiteral("0300-1112223"),
                                               QStringLiteral("923001112223"), QString(), QString()));
        // A fresh platform per test keeps prints, clipboard entries and notices recorded by one
        // test out of the counts the next test compares.
        platform_ = std::make_shared<TestPlatform>();
        Platform::install(platform_);
    }

    void cleanup() {
        // Uninstalls the recording platform and switches back to English, so a test that fails
        // after switching to Urdu leaves no Urdu labels behind; linesStayWhole switches language
        // and relies on this to switch back.
        Platform::install(nullptr);
        strings::setLang(QStringLiteral("en"));
    }

    // ---- Share texts ---------------------------------------------------------------------

    void saleTextByteForByte() {
        // Traced from the fixture: 15:07 prints as 03:07 PM, the empties of both lines merge into
        // one "Empty received" line, the due is 12981.25 − 10000 = 2981.25, and the balance
        // argument 4500 becomes the starred total udhaar line.
        const QString expected = QStringLiteral(
            "*Bismillah Gas*\n"
            "Sale receipt S-00031\n"
            "05 Mar 2025, 03:07 PM\n"
            "Customer: Ahmed Khan\n"
            "------------------------\n"
            "11.8 kg  3 x 2,800 = 8,400\n"
            "Loose gas  12.5 kg x 250.5 = 3,131.25\n"
            "Empty received: 2 x 11.8 kg, 1 x 45.4 kg\n"
            "------------------------\n"
            "Security deposit: Rs 1,500\n"
            "Discount: -Rs 50\n"
            "*Total: Rs 12,981.25*\n"
            "Paid: Rs 10,000\n"
            "Due on this bill: Rs 2,981.25\n"
            "*Total udhaar: Rs 4,500*\n"
            "Check the seal before you leave\n"
            "Thank you!");
        QCOMPARE(Receipts::saleText(fullSale(), app_, 4500), expected);
    }

    void walkInSaleText() {
        // An empty shop_name makes the header fall back to the default name; an empty receipt_note
        // drops the note line above the thanks.
        settings({{QStringLiteral("receipt_note"), QString()}, {QStringLiteral("shop_name"), QString()}});
        const QString expected = QStringLiteral(
            "*Tankora*\n"
            "Sale receipt S-00040\n"
            "06 Mar 2025, 09:15 AM\n"
            "Customer: Walk-in customer\n"
            "------------------------\n"
            "11.8 kg  1 x 2,800 = 2,800\n"
            "Empty received: 1 x 11.8 kg\n"
            "------------------------\n"
            "*Total: Rs 2,800*\n"
            "Paid: Rs 2,800\n"
            "Thank you!");
        // With a nullopt balance and paid equal to total, neither the due line nor any balance
        // line appears.
        QCOMPARE(Receipts::saleText(walkInSale(), app_, std::nullopt), expected);
    }

    // The due line's tolerance, the balance labels and the pending reference.
    void saleTextLines_data() {
        QTest::addColumn<double>("paid");
        QTest::addColumn<std::optional<double>>("balance");
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<QString>("present");
        // Each row names one text that must appear and one that must not; an empty string skips
        // that check.
        QTest::addColumn<QString>("absent");
        // The total is 5000 in every row: paying 4999.995 leaves 0.005, below the tolerance, so no
        // due line; 4999.99 leaves 0.01, printed as Rs 0.01; overpaying by 200 prints a negative
        // due rather than hiding it.
        QTest::newRow("half a paisa short")
            << 4999.995 << std::optional<double>() << true << QString() << QStringLiteral("Due on this bill");
        QTest::newRow("one paisa short") << 4999.99 << std::optional<double>() << true
                                         << QStringLiteral("\nDue on this bill: Rs 0.01\n") << QString();
        QTest::newRow("paid over") << 5200.0 << std::optional<double>() << true
                                   << QStringLiteral("\nDue on this bill: Rs -200\n") << QString();
        // A zero balance still prints as udhaar Rs 0, a negative one as an advance of its absolute
        // value, and −0.004 counts as zero, so it shows Rs 0 under the udhaar label.
        QTest::newRow("balance 0") << 5000.0 << std::optional<double>(0.0) << true
                                   << QStringLiteral("\n*Total udhaar: Rs 0*\n") << QStringLiteral("Advance");
        QTest::newRow("advance") << 5000.0 << std::optional<double>(-500.0) << true
                                 << QStringLiteral("\n*Advance: Rs 500*\n") << QStringLiteral("udhaar");
        QTest::newRow("rounding crumb below 0 is no advance")
            << 5000.0 << std::optional<double>(-0.004) << true << QStringLiteral("\n*Total udhaar: Rs 0*\n")
            << QStringLiteral("Advance");
        // numbered false clears the sale number, and the reference prints as S-pending instead of
        // S-00040.
        QTest::newRow("pending number") << 5000.0 << std::optional<double>() << false
                                        << QStringLiteral("Sale receipt S-pending\n") << QString();
    }
    void saleTextLines() {
        QFETCH(double, paid);
        QFETCH(std::optional<double>, balance);
        QFETCH(bool, numbered);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        // Gives the walk-in fixture a customer and a 5000 total, so the rows vary only paid,
        // balance and the number.
        Sale s = walkInSale();
        s.customerId = 7;
        s.customerName = QStringLiteral("Ahmed Khan");
        s.subtotal = s.total = 5000;
        s.paid = paid;
        if (!numbered) s.number.reset();
        const QString text = Receipts::saleText(s, app_, balance);
        // qPrintable(text) puts the whole receipt in the failure message.
        if (!present.isEmpty()) QVERIFY2(text.contains(present), qPrintable(text));
        if (!absent.isEmpty()) QVERIFY2(!text.contains(absent), qPrintable(text));
    }

    void paymentTextByteForByte() {
        const QString expected = QStringLiteral(
            "*Bismillah Gas*\n"
            "Payment receipt R-00012\n"
            "05 Mar 2025, 04:30 PM\n"
            "Customer: Ahmed Khan\n"
            "*Amount received: Rs 2,000* (Cash)\n"
            "Remaining udhaar: Rs 2,500\n"
            "Thank you!");
        // A positive balance of 2500 prints as remaining udhaar, without the stars the sale's
        // total udhaar line gets.
        QCOMPARE(Receipts::paymentText(payment(), app_, 2500), expected);

        // Without a customer the walk-in label prints; the "bank" label is fetched through
        // strings::t, so the expected text follows the label table, and a balance of −500 prints
        // as an advance of 500.
        Payment walkIn = payment();
        walkIn.customerId.reset();
        walkIn.customerName.clear();
        walkIn.method = QStringLiteral("bank");
        QCOMPARE(Receipts::paymentText(walkIn, app_, -500),
                 QStringLiteral("*Bismillah Gas*\n"
                                "Payment receipt R-00012\n"
                                "05 Mar 2025, 04:30 PM\n"
                                "Customer: Walk-in customer\n"
                                "*Amount received: Rs 2,000* (%1)\n"
                                "Advance: Rs 500\n"
                                "Thank you!")
                     .arg(strings::t("pm_bank")));
    }

    // ---- PDFs ------------------------------------------------------------------------------

    // Paper by the exact value of print_paper; rolls one page as long as the content,
    // sheets with the receipt as a narrow column at the top centre.
    void paper_data() {
        // Sizes are in points: 80 mm is 226.77, 58 mm is 164.41, A5 is 419.53 x 595.28 and A4 is
        // 595.28 x 841.89; empty, "letter" and the upper-case "A4" all fall back to the 80 mm
        // roll, so only the exact lower-case names pick a sheet.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");  // 0: a roll
        QTest::addColumn<double>("columnLeft");
        QTest::newRow("empty") << QString() << 226.77 << 0.0 << 11.34;
        QTest::newRow("80") << QStringLiteral("80") << 226.77 << 0.0 << 11.34;
        QTest::newRow("A4 upper case") << QStringLiteral("A4") << 226.77 << 0.0 << 11.34;
        QTest::newRow("other") << QStringLiteral("letter") << 226.77 << 0.0 << 11.34;
        // Roll side margins are 11.34 (4 mm) and 8.50 (3 mm); on sheets the column is 260 points
        // wide on A5 and 300 on A4, centred, so its left edge is (419.53 − 260) / 2 = 79.765 on
        // A5.
        QTest::newRow("58") << QStringLiteral("58") << 164.41 << 0.0 << 8.50;
        QTest::newRow("a5") << QStringLiteral("a5") << 419.53 << 595.28 << (419.53 - 260) / 2;
        QTest::newRow("a4") << QStringLiteral("a4") << 595.28 << 841.89 << (595.28 - 300) / 2;
    }
    void paper() {
        QFETCH(QString, setting);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, columnLeft);
        // Only print_paper changes; the fullSale receipt is the same in every row.
        settings({{QStringLiteral("print_paper"), setting}});
        const QByteArray bytes = salePdf(fullSale(), 4500);
        const auto sizes = pdfprobe::pageSizes(bytes);
        QCOMPARE(sizes.size(), 1);
        // The sizes are given to the hundredth of a point.
        QVERIFY2(qAbs(sizes[0].width() - width) < 0.01, qPrintable(QString::number(sizes[0].width())));
        if (height > 0) QVERIFY(qAbs(sizes[0].height() - height) < 0.01);

        // The receipt-number row starts at the column's left edge, the date ends at its
        // right edge, and the title bar's text is centred on the column.
        const auto w = pdfprobe::words(bytes);
        // Column width from the margins: on 80 mm, 226.77 − 2 × 11.34 = 204.09, so the date's last
        // word "PM" must end at 11.34 + 204.09 = 215.43, within 0.05 points.
        const double colW = width - 2 * columnLeft;
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("Receipt")).xMin - columnLeft) < 0.05);
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("PM")).xMax - (columnLeft + colW)) < 0.05);
        const auto sale = pdfprobe::find(w, QStringLiteral("SALE"));
        const auto receipt = pdfprobe::find(w, QStringLiteral("RECEIPT"));
        // The midpoint between the start of the title's first word and the end of its last word
        // must sit at the page centre, which is also the column centre because the column is
        // centred.
        QVERIFY(qAbs((sale.xMin + receipt.xMax) / 2 - width / 2) < 0.05);

        // Only rolls are cut to their content; sheets keep their fixed height, checked above.
        if (height == 0) {
            // The roll is cut right after the credit line and the bottom margin.
            const auto maker = pdfprobe::find(w, QStringLiteral("Tech"));
            // The gap from the bottom of the credit line's last word to the page's foot must lie
            // between margin − 1 and margin + 4 points, 10.34 to 15.34 on 80 mm, so a roll cut too
            // early or trailing blank paper both fail.
            QVERIFY(sizes[0].height() - maker.yMax > columnLeft - 1);
            QVERIFY(sizes[0].height() - maker.yMax < columnLeft + 4);
        }
    }

    void rollGrowsWithLinesOnOnePage() {
        // The walk-in sale on the default roll is the baseline height.
        const auto small = pdfprobe::pageSizes(salePdf(walkInSale(), std::nullopt));
        Sale big = walkInSale();
        for (int i = 0; i < 40; ++i)
            big.items.append(item(QStringLiteral("Type %1").arg(i), 1, 0, 0, 100, 100));
        const auto large = pdfprobe::pageSizes(salePdf(big, std::nullopt));
        QCOMPARE(small.size(), 1);
        QCOMPARE(large.size(), 1);
        // Forty added rows must add more than 400 points, over 10 per row, while the roll stays a
        // single page.
        QVERIFY(large[0].height() > small[0].height() + 40 * 10);
    }

    // A receipt too long for its sheet goes on on a second sheet instead of losing
    // its last lines below the page's edge.
    void longReceiptOnSheetKeepsEveryLine() {
        // On A5, 46 item rows plus the header and totals don't fit in 595.28 points, so the
        // content must go on to a second page of the same A5 height rather than onto one longer
        // page.
        settings({{QStringLiteral("print_paper"), QStringLiteral("a5")}});
        Sale big = walkInSale();
        for (int i = 1; i <= 45; ++i)
            big.items.append(item(QStringLiteral("Type %1").arg(i), 1, 0, 0, 100, 100));
        const QByteArray bytes = salePdf(big, 1000);
        const auto sizes = pdfprobe::pageSizes(bytes);
        QCOMPARE(sizes.size(), 2);
        QVERIFY(qAbs(sizes[1].height() - 595.28) < 0.01);
        const QString all = pdfprobe::text(bytes, true);
        // The trailing space keeps "Type 1 " from matching inside "Type 10" to "Type 19", so each
        // of the 45 rows is checked on its own.
        for (int i = 1; i <= 45; ++i) QVERIFY(all.contains(QStringLiteral("Type %1 ").arg(i)));
        // The thanks line at the very end must be on page 2, so the overflow carries the whole
        // tail of the receipt, not just the items.
        QVERIFY(pdfprobe::pageText(bytes, 2).contains(QStringLiteral("Thank you!")));
    }

    void fontsAndInfo() {
        const QByteArray bytes = salePdf(fullSale(), 4500);
        // Every font of a receipt in Latin letters must be a Helvetica Type 1 face left
        // unembedded; with no fonts listed the loop checks nothing.
        for (const auto& f : pdfprobe::fonts(bytes)) {
            QVERIFY2(f.name.startsWith(QLatin1String("Helvetica")), qPrintable(f.name));
            QCOMPARE(f.type, QStringLiteral("Type 1"));
            QVERIFY(!f.embedded);
        }
        const auto info = pdfprobe::info(bytes);
        // Title is the sale reference and Author the shop name from settings; the full sale on the
        // default roll is one page.
        QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("S-00031"));
        QCOMPARE(info.value(QStringLiteral("Author")), QStringLiteral("Bismillah Gas"));
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("1"));

        // The payment PDF takes its title from its own R- reference.
        const auto pinfo = pdfprobe::info(bytesOf(Receipts::paymentPdf(payment(), app_, 2500)));
        QCOMPARE(pinfo.value(QStringLiteral("Title")), QStringLiteral("R-00012"));
        QCOMPARE(pinfo.value(QStringLiteral("Author")), QStringLiteral("Bismillah Gas"));
    }

    void saleReceiptTextsInOrder() {
        const QByteArray bytes = salePdf(fullSale(), 4500);
        const QStringList lines = visualLines(pdfprobe::text(bytes, true));
        QString missing;
        // Each expected piece must appear, in this order, within a squeezed line; on failure the
        // message shows the missing piece and every line. After this, a "45.4 kg 0" row would mean
        // the empties-only line was listed as sold with quantity 0.
        QVERIFY2(inOrder(lines,
                         {QStringLiteral("Bismillah Gas"),
                          QStringLiteral("Shop 4, Main Bazar, Lahore"),
                          QStringLiteral("Phone: 0300-1234567"),
                          QStringLiteral("SALE RECEIPT"),
                          QStringLiteral("Receipt #: S-00031 05 Mar 2025, 03:07 PM"),
                          QStringLiteral("Customer: Ahmed Khan"),
                          QStringLiteral("Phone: 0321-7654321"),
                          QStringLiteral("Item Qty Rate Amount"),
                          QStringLiteral("11.8 kg 3 2,800 8,400"),
                          QStringLiteral("Loose gas 12.5 kg 250.5 3,131.25"),
                          QStringLiteral("Empty received: 2 x 11.8 kg, 1 x 45.4 kg"),
                          QStringLiteral("Subtotal Rs 11,531.25"),
                          QStringLiteral("Security deposit Rs 1,500"),
                          QStringLiteral("Discount - Rs 50"),
                          QStringLiteral("Total Rs 12,981.25"),
                          QStringLiteral("Paid Rs 10,000"),
                          QStringLiteral("Due on this bill Rs 2,981.25"),
                          QStringLiteral("Total udhaar Rs 4,500"),
                          QStringLiteral("Note: Deliver to the back door"),
                          QStringLiteral("Check the seal before you leave"),
                          QStringLiteral("Thank you!"),
                          QStringLiteral("Software by Kelvaro Tech | 0300-1112223")},
                         &missing),
                 qPrintable(missing + QStringLiteral("\n---\n") + lines.join(QLatin1Char('\n'))));
        // The line of empties only is not listed as sold.
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("45.4 kg 0")));
    }

    void walkInReceiptWithoutExtras() {
        // Clears every optional shop field and the support info, so the receipt shows only what a
        // walk-in sale needs.
        settings({{QStringLiteral("address"), QString()},
                  {QStringLiteral("phone"), QString()},
                  {QStringLiteral("receipt_note"), QString()},
                  {QStringLiteral("shop_name"), QString()}});
        SupportInfo::current().set(SupportInfo::empty());
        const QStringList lines = visualLines(pdfprobe::text(salePdf(walkInSale(), std::nullopt), true));
        // Shop name, then the title bar straight away; no balance block, no note.
        QCOMPARE(lines.value(0), QStringLiteral("Tankora"));
        QCOMPARE(lines.value(1), QStringLiteral("SALE RECEIPT"));
        QVERIFY(lines.contains(QStringLiteral("Customer: Walk-in customer")));
        const QString all = lines.join(QLatin1Char('\n'));
        // The words are searched in the whole receipt text, so "Phone" rules out both the shop's
        // and the customer's phone lines.
        for (const char* absent :
             {"Phone", "udhaar", "Advance", "Due on this bill", "Note:", "Discount", "deposit"})
            QVERIFY2(!all.contains(QLatin1String(absent)), absent);
        // Thank-you right after the paid row; the credit line ends with the maker, no bar.
        QCOMPARE(lines.value(lines.size() - 3), QStringLiteral("Paid Rs 2,800"));
        // Counting from the end: the paid row, the thanks, then the credit line with the maker's
        // name and no " | phone" part.
        QCOMPARE(lines.value(lines.size() - 2), QStringLiteral("Thank you!"));
        QCOMPARE(lines.last(), QStringLiteral("Software by Kelvaro Tech"));
    }

    // The due line of the PDF follows the same tolerance as the text's.
    void dueLineInPdf_data() {
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("shown");
        // Same 5000 total as saleTextLines: a 0.005 shortfall hides the due line, 0.01 shows it.
        QTest::newRow("4,999.995") << 4999.995 << false;
        QTest::newRow("4,999.99") << 4999.99 << true;
    }
    void dueLineInPdf() {
        QFETCH(double, paid);
        QFETCH(bool, shown);
        Sale s = walkInSale();
        s.subtotal = s.total = 5000;
        s.paid = paid;
        const QStringList lines = visualLines(pdfprobe::text(salePdf(s, std::nullopt), true));
        // When shown is true the exact row must be there; when false, the second check also rules
        // out a due row with any other amount.
        QCOMPARE(lines.contains(QStringLiteral("Due on this bill Rs 0.01")), shown);
        QCOMPARE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Due on this bill")), shown);
    }

    void paymentReceiptTextsInOrder() {
        const QByteArray bytes = bytesOf(Receipts::paymentPdf(payment(), app_, -500));
        // keep stores a copy of the bytes under this name for looking at by hand.
        pdfprobe::keep(bytes, QStringLiteral("receipt-payment-80mm"));
        const QStringList lines = visualLines(pdfprobe::text(bytes, true));
        QString missing;
        // The −500 balance comes out as "Advance Rs 500" on the PDF too, and the note row here
        // reads "Note" plus the text, without the colon of the sale receipt's note line.
        QVERIFY2(
            inOrder(lines,
                    {QStringLiteral("Bismillah Gas"), QStringLiteral("PAYMENT RECEIPT"),
                     QStringLiteral("Receipt #: R-00012 05 Mar 2025, 04:30 PM"),
                     QStringLiteral("Customer: Ahmed Khan"), QStringLiteral("Amount received Rs 2,000"),
                     QStringLiteral("Payment method Cash"), QStringLiteral("Note Paid at the counter"),
                     QStringLiteral("Advance Rs 500"), QStringLiteral("Check the seal before you leave"),
                     QStringLiteral("Thank you!"), QStringLiteral("Software by Kelvaro Tech | 0300-1112223")},
                    &missing),
            qPrintable(missing + QStringLiteral("\n---\n") + lines.join(QLatin1Char('\n'))));
    }

    // A title in Roman Urdu is printed in capitals like the English one.
    void urduTitleInCapitals() {
        // The language switches before the title is looked up and the PDF is rendered, and
        // switches back before any check can return early.
        strings::setLang(QStringLiteral("ur"));
        const QString title = strings::t("sale_receipt").toUpper();
        const QString text = pdfprobe::text(salePdf(walkInSale(), std::nullopt), true);
        strings::setLang(QStringLiteral("en"));
        // Fails if the Urdu table gives the English title, which would let the next check pass
        // without testing the capitals.
        QVERIFY(title != QStringLiteral("SALE RECEIPT"));
        QVERIFY2(visualLines(text).contains(title), qPrintable(text));
    }

    // A name in Urdu letters prints as itself: Helvetica keeps the rest of the page, and
    // the rupee sign, which neither has, comes from Noto Sans; never a "?" or a box.
    void urduNamesPrintAsThemselves() {
        // The rupee sign is the currency for this render only and is put back right after.
        settings({{QStringLiteral("currency"), QStringLiteral("\u20a8")}});
        Sale s = fullSale();
        s.customerName = QStringLiteral("\u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan");
        const QByteArray bytes = salePdf(s, 4500);
        settings({{QStringLiteral("currency"), QStringLiteral("Rs")}});
        pdfprobe::keep(bytes, QStringLiteral("receipt_urdu_name"));
        const QStringList lines = pdfprobe::readingLines(bytes);
        // Right to left within the line: the name's second word stands left of its first.
        QVERIFY2(lines.contains(QStringLiteral("Customer: \u0646\u0648\u0631 \u0634\u0627\u06C1\u062F Khan")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // NFKC reads the sign as "Rs"; the page's own text holds the sign itself.
        QVERIFY2(lines.contains(QStringLiteral("Total Rs 12,981.25")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The raw text is read without the NFKC step, so it must hold the sign itself before the
        // total.
        const QString text = pdfprobe::text(bytes);
        QVERIFY2(text.contains(QStringLiteral("\u20a8 12,981.25")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1Char('?')));
        // Copied or searched, the name is as typed, its words in typed order.
        const QStringList copied = pdfprobe::copiedLines(pdfprobe::text(bytes, true));
        bool found = false;
        // The lines are compared after simplified(), so layout spacing can't hide the name.
        for (const QString& l : copied) found = found || l.simplified() == QStringLiteral("Customer: \u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan");
        QVERIFY2(found, qPrintable(copied.join(QLatin1Char('\n'))));
        QVERIFY(pdfprobe::withoutMarks(text).contains(QStringLiteral("\u0634\u0627\u06C1\u062F \u0646\u0648\u0631")));
        QStringList names;
        // Helvetica faces are skipped; every other face must also be unembedded, and its name up
        // to the first comma is collected.
        for (const auto& f : pdfprobe::fonts(bytes)) {
            if (f.name.startsWith(QLatin1String("Helvetica"))) continue;
            QVERIFY2(!f.embedded, qPrintable(f.name));
            names << f.name.section(QLatin1Char(','), 0, 0);
        }
        // Sorting makes the comparison independent of the order in which the fonts are listed.
        names.sort();
        // The name is in bold; the amounts in both weights.
        QCOMPARE(names, (QStringList{QStringLiteral("NotoNaskhArabic-Bold"), QStringLiteral("NotoSans-Bold"),
                                     QStringLiteral("NotoSans-Regular")}));
    }

    // A shop that types the rupee sign as its currency, or a customer with an Urdu name,
    // pays little for it: the receipt stays within three times the bytes of its twin in
    // Latin letters, on every paper.
    void signsAndUrduStayLight_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("name");
        const QString urdu = QStringLiteral("\u0634\u0627\u06C1\u062F \u0646\u0648\u0631\u06CC");
        // Two variants on three papers give six rows; A5 is not among them.
        for (const char* p : {"58", "80", "a4"}) {
            QTest::addRow("rupee sign, %s", p) << QString::fromLatin1(p) << QStringLiteral("\u20a8")
                                               << QStringLiteral("Ahmed Khan");
            QTest::addRow("urdu name, %s", p) << QString::fromLatin1(p) << QStringLiteral("Rs") << urdu;
        }
    }
    void signsAndUrduStayLight() {
        QFETCH(QString, paper);
        QFETCH(QString, currency);
        QFETCH(QString, name);
        settings({{QStringLiteral("print_paper"), paper}});
        // The plain twins are rendered on the same paper before the currency changes, so only the
        // sign or the name differs between each pair.
        const QByteArray plain = salePdf(fullSale(), 4500);
        const QByteArray plainPayment = bytesOf(Receipts::paymentPdf(payment(), app_, 2500));
        settings({{QStringLiteral("currency"), currency}});
        Sale s = fullSale();
        s.customerName = name;
        Payment p = payment();
        p.customerName = name;
        const QByteArray sale = salePdf(s, 4500);
        const QByteArray pay = bytesOf(Receipts::paymentPdf(p, app_, 2500));
        const QString seen = QStringLiteral("%1 / %2, %3 / %4")
                                 .arg(sale.size()).arg(plain.size()).arg(pay.size()).arg(plainPayment.size());
        // The factor of three bounds the bytes the added fonts cost; seen reports both pairs of
        // sizes on failure.
        QVERIFY2(sale.size() <= 3 * plain.size(), qPrintable(seen));
        QVERIFY2(pay.size() <= 3 * plainPayment.size(), qPrintable(seen));
        // And it is what it says: the sign or the name is on the page.
        const QString text = pdfprobe::withoutMarks(pdfprobe::text(sale));
        // Both rows pass the same check: in the rupee row the name is the Latin one, and in the
        // Urdu row the currency is "Rs".
        QVERIFY2(text.contains(name) && text.contains(currency + QStringLiteral(" 12,981.25")), qPrintable(text));
    }

    // The receipt note, typed in Urdu first with a sign, a number, an emoji and Latin
    // words, lies on the paper in the order the settings field shows it: right to left as
    // a whole. The emoji is drawn (DejaVu Sans has it), not a box.
    void mixedNoteInTheFieldsOrder() {
        const QString note = QStringLiteral("\u0634\u06A9\u0631\u06CC\u06C1 \u20A8 500 \U0001F600 Shop 7");
        // The mixed text becomes the receipt_note setting, printed near the foot of the sale PDF.
        settings({{QStringLiteral("receipt_note"), note}});
        const QByteArray bytes = salePdf(fullSale(), 4500);
        pdfprobe::keep(bytes, QStringLiteral("receipt_mixed_note"));
        // The words read left to right on the line holding the emoji must equal screenOrder(note),
        // the order the settings field shows.
        QCOMPARE(pdfprobe::wordsLeftToRight(bytes, QStringLiteral("\U0001F600")), pdfprobe::screenOrder(note));
        // The emoji itself is in the page's text, so it was written out and not dropped.
        QVERIFY(pdfprobe::text(bytes).contains(QStringLiteral("\U0001F600")));
    }

    // Every paper, for a person to look at (TANKORA_SHOTS).
    void keepReceiptsOnEveryPaper() {
        // On each paper the full sale must fit on one page before the copy is kept.
        for (const char* p : {"58", "80", "a5", "a4"}) {
            settings({{QStringLiteral("print_paper"), QLatin1String(p)}});
            const QByteArray bytes = salePdf(fullSale(), 4500);
            QCOMPARE(pdfprobe::info(bytes).value(QStringLiteral("Pages")), QStringLiteral("1"));
            pdfprobe::keep(bytes, QStringLiteral("receipt-sale-") + QLatin1String(p));
        }
        // The narrowest roll with the longer Roman Urdu labels.
        settings({{QStringLiteral("print_paper"), QStringLiteral("58")}});
        strings::setLang(QStringLiteral("ur"));
        // A balance of −500 brings the advance row in place of udhaar on the narrowest roll.
        const QByteArray urdu = salePdf(fullSale(), -500);
        strings::setLang(QStringLiteral("en"));
        QCOMPARE(pdfprobe::pageSizes(urdu).size(), 1);
        pdfprobe::keep(urdu, QStringLiteral("receipt-sale-58-ur"));
    }

    // Every label-value line and every item line stays on one line, on every paper and
    // in both languages, with usual and with the longest usual values: a row set a
    // little smaller rather than "Receipt #:" over "S-00031", "12.5" over "kg". The
    // currency "Rs" or the rupee sign (from a face of its own) reads back as itself.
    void linesStayWhole_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("longest");
        QTest::addColumn<QString>("currency");
        // 4 papers × 2 languages × 2 value sets × 2 currencies give 32 rows.
        for (const char* paper : {"58", "80", "a5", "a4"})
            for (const char* lang : {"en", "ur"})
                for (const bool longest : {false, true})
                    for (const QString& currency : {QStringLiteral("Rs"), QStringLiteral("\u20a8")})
                        QTest::addRow("%s %s %s %s", paper, lang, longest ? "longest" : "usual",
                                      currency == QLatin1String("Rs") ? "Rs" : "rupee sign")
                            << QString::fromLatin1(paper) << QString::fromLatin1(lang) << longest << currency;
    }
    void linesStayWhole() {
        QFETCH(QString, paper);
        QFETCH(QString, lang);
        QFETCH(bool, longest);
        QFETCH(QString, currency);
        // Paper, currency, shop name and language change only for this row; init and cleanup
        // restore them.
        settings({{QStringLiteral("print_paper"), paper}, {QStringLiteral("currency"), currency}});
        if (longest)
            settings({{QStringLiteral("shop_name"), QStringLiteral("Bismillah Gas & Welding Traders")}});
        strings::setLang(lang);
        const Sale sale = longest ? longestSale() : fullSale();
        const Payment pay = longest ? longestPayment() : payment();
        // One balance serves both receipts: 1250000 in the longest case, 4500 otherwise.
        const double balance = longest ? 1250000 : 4500;
        const QByteArray saleBytes = salePdf(sale, balance);
        const QByteArray payBytes = bytesOf(Receipts::paymentPdf(pay, app_, balance));
        // A suffix such as "-58-ur-longest-sign" keeps the kept files of each row apart.
        const QString name = QStringLiteral("-%1-%2%3%4")
                                 .arg(paper, lang, longest ? QStringLiteral("-longest") : QString(),
                                      currency == QLatin1String("Rs") ? QString() : QStringLiteral("-sign"));
        pdfprobe::keep(saleBytes, QStringLiteral("receipt-whole-sale") + name);
        pdfprobe::keep(payBytes, QStringLiteral("receipt-whole-payment") + name);

        const auto t = [](const char* key) { return strings::t(key); };
        const QString sp = QStringLiteral(" ");
        // Expected rows are built from the same label table and formatters the receipts use, so
        // they follow the current language and currency; the discount row has " - " between label
        // and money, as in "Discount - Rs 50".
        QStringList saleRows = {t("receipt_no") + QStringLiteral(": ") +
                                    fmt::docRef(QStringLiteral("S"), sale.number) + sp +
                                    fmt::fDateTime(sale.date),
                                t("customer") + QStringLiteral(": ") + sale.customerName,
                                t("phone") + QStringLiteral(": ") + sale.customerPhone,
                                t("item") + sp + t("qty") + sp + t("rate") + sp + t("amount"),
                                t("subtotal") + sp + fmt::money(sale.subtotal),
                                t("security_deposit") + sp + fmt::money(sale.deposit),
                                t("discount") + QStringLiteral(" - ") + fmt::money(sale.discount),
                                t("total") + sp + fmt::money(sale.total),
                                t("paid") + sp + fmt::money(sale.paid),
                                t("due_this_bill") + sp + fmt::money(sale.total - sale.paid),
                                t("total_outstanding") + sp + fmt::money(balance)};
        // Only lines Receipts::isSoldLine accepts get a row; loose gas shows its weight with " kg"
        // and cylinders their count, e.g. "12.5 kg" and "3".
        for (const SaleItem& i : sale.items) {
            if (!Receipts::isSoldLine(i)) continue;
            const QString qty = i.kg > 0 ? fmt::num0(i.kg) + QStringLiteral(" kg") : QString::number(i.qty);
            saleRows << i.typeName + sp + qty + sp + fmt::num0(i.price) + sp + fmt::num0(i.amount);
        }
        // The payment rows include the note as its label plus the text and the balance under the
        // remaining-balance label.
        const QStringList payRows = {t("receipt_no") + QStringLiteral(": ") +
                                         fmt::docRef(QStringLiteral("R"), pay.number) + sp +
                                         fmt::fDateTime(pay.date),
                                     t("customer") + QStringLiteral(": ") + pay.customerName,
                                     t("amount_received") + sp + fmt::money(pay.amount),
                                     t("payment_method") + sp + fmt::methodLabel(pay.method),
                                     t("note") + sp + pay.note,
                                     t("remaining_balance") + sp + fmt::money(balance)};

        // The line of empties may wrap, but only between its entries.
        QStringList empties;
        // Each empties entry such as "2 x 11.8 kg" must appear whole in some line, though
        // different entries may fall on different lines.
        for (const SaleItem& i : sale.items)
            if (Receipts::hasEmpties(i))
                empties << QString::number(i.emptyQty) + QStringLiteral(" x ") + i.typeName;
        const QStringList saleLines = visualLines(pdfprobe::text(saleBytes, true));
        for (const QString& entry : empties)
            QVERIFY2(std::any_of(saleLines.begin(), saleLines.end(),
                                 [&](const QString& l) { return l.contains(entry); }),
                     qPrintable(entry + QStringLiteral("\n---\n") + saleLines.join(QLatin1Char('\n'))));

        // Both receipts must fit on one page, and each expected row must equal a whole squeezed
        // line, since QStringList::contains compares full strings.
        for (const auto& [bytes, rows] : {std::pair{saleBytes, saleRows}, std::pair{payBytes, payRows}}) {
            QCOMPARE(pdfprobe::pageSizes(bytes).size(), 1);
            const QStringList lines = visualLines(pdfprobe::text(bytes, true));
            for (const QString& row : rows)
                QVERIFY2(lines.contains(row),
                         qPrintable(row + QStringLiteral("\n---\n") + lines.join(QLatin1Char('\n'))));
        }
    }

    // A type name that wraps in its narrow column keeps its number with its unit.
    void typeNameKeepsItsUnit() {
        // The 58 mm roll has the narrowest item column, so "Small 11.8 kg" has to wrap there.
        settings({{QStringLiteral("print_paper"), QStringLiteral("58")}});
        Sale s = walkInSale();
        s.items = {item(QStringLiteral("Small 11.8 kg"), 1, 0, 0, 2800, 2800)};
        const QStringList lines = visualLines(pdfprobe::text(salePdf(s, std::nullopt), true));
        QVERIFY2(
            std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains(u"11.8 kg"); }),
            qPrintable(lines.join(QLatin1Char('\n'))));
        // A line that is only "kg" would mean the unit broke away from its number.
        QVERIFY(std::none_of(lines.begin(), lines.end(), [](const QString& l) { return l == u"kg"; }));
    }

    // The async entry point makes the same document as the description rendered here.
    void asyncMatchesDescription() {
        // saleDoc builds the description and pdf::render turns it into bytes; the async salePdf
        // must give the same bytes for the same input.
        QCOMPARE(bytesOf(Receipts::salePdf(fullSale(), app_, 4500)),
                 pdf::render(Receipts::saleDoc(fullSale(), app_, 4500)));
    }

    // ---- Printing and sharing -----------------------------------------------------------

    void printHandsOverTheBytesUnchanged() {
        const QByteArray bytes = salePdf(fullSale(), 4500);
        // printPdf hands the bytes and job name to the installed platform; the future's result is
        // true when the print went through.
        auto done = Receipts::printPdf(bytes, QStringLiteral("S-00031"));
        QVERIFY(done.result());
        QCOMPARE(platform_->prints.size(), 1);
        QCOMPARE(platform_->prints[0].pdf, bytes);
        QCOMPARE(platform_->prints[0].jobName, QStringLiteral("S-00031"));

        // With cancel set the result is false and nothing is recorded, so the count stays at 1.
        platform_->cancel = true;
        QVERIFY(!Receipts::printPdf(bytes, QStringLiteral("S-00031")).result());
        QCOMPARE(platform_->prints.size(), 1);

        platform_->cancel = false;
        // A printFailure message makes the platform fail, and waitForFinished rethrows it as a
        // PrintError.
        platform_->printFailure = QStringLiteral("No printer is set up on this computer.");
        auto failed = Receipts::printPdf(bytes, QStringLiteral("S-00031"));
        QVERIFY_THROWS_EXCEPTION(PrintError, failed.waitForFinished());
    }

    // The CUPS library is opened by the first print, not at start; CUPS refusing (no
    // such printer here) is a PrintError with a reason, not a crash.
    void cupsRefusalIsAnError() {
        // This holds only while nothing run earlier in the process has printed through CUPS.
        QVERIFY(!testing::libraryLoaded(QStringLiteral("libcups.so")));
        try {
            // The printer name doesn't exist, so the call must throw, and the error text must
            // carry that name.
            platform::cupsPrint(QByteArrayLiteral("%PDF-1.3\n%%EOF\n"),
                                QStringLiteral("tankora-no-such-printer"), QStringLiteral("S-00031"), 2);
            QFAIL("printed on a printer that does not exist");
        } catch (const PrintError& e) {
            QVERIFY(QByteArray(e.what()).contains("tankora-no-such-printer"));
        }
        // The refused call still loaded the library, which shows it is opened on first use.
        QVERIFY(testing::libraryLoaded(QStringLiteral("libcups.so")));
    }

    // The default platform never writes over a copy saved before.
    void defaultSaveKeepsEarlierCopies() {
        QTemporaryDir out;
        // DefaultPlatform is used directly here, not the recording one installed in init.
        DefaultPlatform p;
        p.setFolder(out.path());
        QCOMPARE(p.saveCopy("one", QStringLiteral("S-00031.pdf")).result(),
                 QDir(out.path()).filePath(QStringLiteral("S-00031.pdf")));
        // A second save under the same name gets " (2)" before the extension, and the first file
        // still holds "one".
        QCOMPARE(p.saveCopy("two", QStringLiteral("S-00031.pdf")).result(),
                 QDir(out.path()).filePath(QStringLiteral("S-00031 (2).pdf")));
        QFile first(QDir(out.path()).filePath(QStringLiteral("S-00031.pdf")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));
    }

    void shareTextGoesToClipboard() {
        const QString text = Receipts::paymentText(payment(), app_, 2500);
        // shareText puts the exact text on the clipboard and posts the translated "text copied"
        // notice, once each.
        Receipts::shareText(text);
        QCOMPARE(platform_->clipboard, QStringList{text});
        QCOMPARE(platform_->notices, QStringList{strings::t("text_copied")});
    }

    void sharePdfSavesACopy() {
        QTemporaryDir out;
        // saveFolder tells the recording platform where to write the copy.
        platform_->saveFolder = out.path();
        const QByteArray bytes = salePdf(fullSale(), 4500);
        auto f = Receipts::sharePdf(bytes, QStringLiteral("S-00031"));
        // QTRY_VERIFY runs the event loop until the future finishes or the timeout runs out, since
        // the share finishes asynchronously.
        QTRY_VERIFY(f.isFinished());
        const QString path = QDir(out.path()).filePath(QStringLiteral("S-00031.pdf"));
        QCOMPARE(f.result(), path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        QCOMPARE(platform_->notices.size(), 1);
        // The single notice names the path of the saved copy.
        QVERIFY(platform_->notices[0].contains(path));

        // Cancelled: nothing written, nothing said.
        platform_->cancel = true;
        auto c = Receipts::sharePdf(bytes, QStringLiteral("S-00032"));
        QTRY_VERIFY(c.isFinished());
        // A cancelled share resolves to an empty path, and the notice count stays at one.
        QCOMPARE(c.result(), QString());
        QCOMPARE(platform_->notices.size(), 1);
    }
};

TANKORA_TEST_MAIN(TstReceipts)
#include "tst_receipts.moc"
