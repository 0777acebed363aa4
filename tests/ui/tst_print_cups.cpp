#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_cups.h"
#include "support/ui_test.h"

#include "ui/sales/sale_detail_page.h"
#include "widgets/nav.h"
#include "widgets/platform_ui.h"
#include "widgets/toast.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The text of a PDF as poppler reads it, "" when it cannot.
QString pdfText(const QByteArray& pdf) {
    QTemporaryDir dir;
    QFile f(dir.filePath(u"printed.pdf"_s));
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return {};
    f.close();
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, f.fileName(), u"-"_s});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The document a PDF printer received: the driver wraps it in printer commands (PJL),
// so the PDF is what lies between its header and its last end marker; empty until the
// whole of it has arrived.
QByteArray printedPdf(const QByteArray& job) {
    const qsizetype from = job.indexOf("%PDF-");
    const qsizetype end = job.lastIndexOf("%%EOF");
    if (from < 0 || end < from) return {};
    return job.mid(from, end + 5 - from);
}

}  // namespace

// A sale's receipt printed from its screen through the desktop's print dialog to a real
// print server: a private cupsd with a PDF queue, whose output is read back.
class TstPrintCups : public QObject {
    Q_OBJECT

    testing::TestCups cups_;
    std::shared_ptr<DialogPlatform> platform_ = std::make_shared<DialogPlatform>();

    // The print dialog the receipt's print button opened, once it shows.
    QPrintDialog* printFrom(SaleDetailPage* page) {
        if (!testing::click(page, u"printButton"_s)) return nullptr;
        QPrintDialog* dlg = nullptr;
        return QTest::qWaitFor([&] { return (dlg = qobject_cast<QPrintDialog*>(platform_->openDialog())); },
                               10000)
                   ? dlg
                   : nullptr;
    }

    SaleDetailPage* openSale(testing::ShopWindow& w) {
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s);
        testing::SaleOpts o;
        o.paid = 3400;
        const qint64 id = testing::sell(ali, {testing::cylLine(cyl, 1, 1)}, o);
        auto* home = w.open(new QWidget);
        auto* page = new SaleDetailPage(id);
        nav::push(home, page);
        return QTest::qWaitFor([&] { return page->record().has_value(); }, 5000) ? page : nullptr;
    }

  private slots:
    void initTestCase() {
        // The queue must be the server's before the CUPS client is first asked anything.
        QString why;
        if (!cups_.start(&why)) QSKIP(qPrintable(u"no private print server: "_s + why));
        Platform::install(platform_);
    }
    void cleanupTestCase() {
        Platform::install(nullptr);
        cups_.stop();
    }

    void receiptReachesThePrinter() {
        testing::ShopWindow w({{u"lang"_s, u"en"_s}, {u"shop_name"_s, u"Madina Gas"_s}});
        SaleDetailPage* page = openSale(w);
        QVERIFY(page);
        const QString no = page->record()->sale.no();
        QPrintDialog* dlg = printFrom(page);
        QVERIFY(dlg);
        // The server's default queue is what the dialog offers.
        QCOMPARE(dlg->printer()->printerName(), testing::TestCups::queue());
        QCOMPARE(dlg->printer()->docName(), no);
        dlg->accept();
        if (!QTest::qWaitFor([&] { return !printedPdf(cups_.printed()).isEmpty(); }, 30000)) {
            qWarning().noquote() << cups_.log();
            QFAIL("the queue printed nothing");
        }
        const QString text = pdfText(printedPdf(cups_.printed()));
        QVERIFY2(text.contains(no), qPrintable(text));
        QVERIFY2(text.contains(u"Madina Gas"_s), qPrintable(text));
        QVERIFY2(text.contains(u"Ali Raza"_s), qPrintable(text));
        QVERIFY(!w.toast() || !w.toast()->isError());
    }

    void aQueueGoneBeforeThePrintIsAnErrorToast() {
        testing::ShopWindow w({{u"lang"_s, u"en"_s}});
        SaleDetailPage* page = openSale(w);
        QVERIFY(page);
        QPrintDialog* dlg = printFrom(page);
        QVERIFY(dlg);
        QCOMPARE(dlg->printer()->printerName(), testing::TestCups::queue());
        QString out;
        QVERIFY2(cups_.admin(u"lpadmin"_s, {u"-x"_s, testing::TestCups::queue()}, &out), qPrintable(out));
        dlg->accept();
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), u"The printer tankora-pdf is not available."_s, 20000);
        QVERIFY(w.toast() && w.toast()->isError());
    }
};

TANKORA_TEST_MAIN(TstPrintCups)
#include "tst_print_cups.moc"
