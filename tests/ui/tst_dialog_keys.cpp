// The keys around the app's questions, prompts and file dialogs, on their real pages
// inside the shell: a held Enter answers no danger question (the records stay, to the
// last row), and after every dialog F2 opens a new sale and Escape goes back.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "services/platform.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/ui_test.h"
#include "ui/customers/customer_form_page.h"
#include "ui/desktop_shell.h"
#include "ui/payments/payment_sheet.h"
#include "ui/prices/special_prices_tab.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/settings/settings_page.h"
#include "ui/stock/type_form_page.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/async_view.h"
#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"
#include "widgets/platform_ui.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The shell over a small shop with one of each record: a customer with a sale, a
// payment and a special price, a supplier, the types; views reload after every write,
// and the system's dialogs are the desktop's own.
struct Window : testing::ShopWindow {
    DesktopShell* shell = nullptr;
    testing::Shop shop;
    qint64 customer = 0;
    qint64 sale = 0;
    qint64 payment = 0;
    std::shared_ptr<DialogPlatform> platform = std::make_shared<DialogPlatform>();

    explicit Window(const QString& mode = QString())
        : ShopWindow({{u"setup_done"_s, u"1"_s},
                      {u"shop_name"_s, u"Bismillah Gas"_s},
                      {u"owner_name"_s, u"Imran Khan"_s},
                      {u"sync_mode"_s, mode},
                      {u"sync_role"_s, mode.isEmpty() ? QString() : u"owner"_s}}) {
        shop = testing::addSmallShop();
        customer = testing::addCustomer(u"Ali Raza"_s, 0, u"retail"_s, u"03001234567"_s);
        testing::SaleOpts paid;
        paid.paid = 1000;
        sale = testing::sell(customer, {testing::cylLine(shop.cyl11, 1)}, paid);
        payment = testing::rawPayment(customer, u"2026-12-01 10:00:00"_s, 500);
        Repo::setCustomerPrice(customer, shop.cyl11, 3300);
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
        publish(&bus, nullptr);
        Platform::install(platform);
        shell = open(new DesktopShell(app.get()));
    }
    ~Window() override {
        Repo::installHook(&bus, {});
        Platform::install(nullptr);
    }
    Navigator* content() const { return shell->contentNavigator(); }
    // Opens `page` in the content area and waits until its control `name` can be
    // pressed; that control, or null (and the test failed).
    QWidget* openAt(QWidget* page, const QString& name) {
        content()->push(page);
        content()->finishTransition();
        return waitFor(page, name);
    }
    static QWidget* waitFor(QWidget* in, const QString& name) {
        QWidget* w = nullptr;
        const bool found = QTest::qWaitFor(
            [&] {
                w = in ? in->findChild<QWidget*>(name) : nullptr;
                return w && w->isVisible() && w->isEnabled();
            },
            5000);
        if (!found) qWarning("no %s to press", qPrintable(name));
        return found ? w : nullptr;
    }
    QWidget* modal() const { return root->topIsModal() ? root->top() : nullptr; }
    // The special prices' list with its first row's `spot` current (Right moves along).
    QWidget* priceSpot(int rights) {
        auto* tab = new SpecialPricesTab;
        content()->push(tab);
        content()->finishTransition();
        if (!QTest::qWaitFor([&] { return tab->list()->isVisible(); }, 5000)) return nullptr;
        tab->list()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < rights; ++i) QTest::keyClick(tab->list(), Qt::Key_Right);
        return tab->list();
    }
    // The first question of the settings page's tile `name`.
    QWidget* settingsTile(const QString& name) { return openAt(new SettingsPage, name); }

    DataBus bus;
};

QStringList dump() {
    return testing::shopDump(AppDb::filePath());
}

}  // namespace

class TstDialogKeys : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        testing::useAppStyle();
        strings::setLang(u"en"_s);
    }

    // Enter held down on the control that asks (about half a second of repeats) leaves
    // every danger question open with the focus on its safe choice; one more Enter then
    // keeps the records. Going offline deletes nothing: its question opens on OK, and
    // the held key answers it no more than the others.
    void heldEnterKeepsTheRecords_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("focus");  // the button the question opens on
        for (const char* what : {"delete-all", "sale", "payment", "customer", "supplier", "cylinder type",
                                 "special price", "restore"})
            QTest::newRow(what) << QString::fromLatin1(what) << u"cancelButton"_s;
        QTest::newRow("going offline") << u"going offline"_s << u"okButton"_s;
    }
    void heldEnterKeepsTheRecords() {
        QFETCH(QString, what);
        QFETCH(QString, focus);
        Window w(what == u"going offline"_s ? u"online"_s : QString());
        QWidget* asks = nullptr;
        if (what == u"delete-all"_s) asks = w.settingsTile(u"deleteAllTile"_s);
        if (what == u"restore"_s) asks = w.settingsTile(u"restoreTile"_s);
        if (what == u"going offline"_s) asks = w.settingsTile(u"onlineTile"_s);
        if (what == u"sale"_s) asks = w.openAt(new SaleDetailPage(w.sale), u"deleteAction"_s);
        if (what == u"customer"_s)
            asks = w.openAt(new CustomerFormPage(Repo::customer(w.customer)), u"deleteAction"_s);
        if (what == u"supplier"_s)
            asks = w.openAt(new SupplierFormPage(Repo::supplier(w.shop.supplier)), u"deleteAction"_s);
        if (what == u"cylinder type"_s)
            asks = w.openAt(new TypeFormPage(testing::typeOf(w.shop.cyl11)), u"deleteAction"_s);
        if (what == u"special price"_s) asks = w.priceSpot(2);
        if (what == u"payment"_s) {
            payments::showPaymentSheet(w.content()->top(), w.payment);
            asks = Window::waitFor(w.root, u"deleteButton"_s);
        }
        QVERIFY(asks);
        // The page settles first (a settings page builds its tiles anew as the shop loads).
        const QString name = asks->objectName();
        QTest::qWait(200);
        if (what != u"special price"_s) asks = Window::waitFor(w.win.get(), name);
        QVERIFY(asks);
        asks->setFocus(Qt::TabFocusReason);
        if (!w.win->isActiveWindow()) {
            // The offscreen platform lets the window go inactive while the settings page
            // loads; a person's window is active when they press a key.
            w.win->activateWindow();
            QTRY_VERIFY(w.win->isActiveWindow());
            asks->setFocus(Qt::TabFocusReason);
        }
        QTRY_VERIFY(asks->hasFocus());
        const QStringList before = dump();
        QVERIFY(testing::holdKey(Qt::Key_Return, 20));
        QWidget* question = w.modal();
        QVERIFY2(question && question->objectName() == u"confirmDialog"_s,
                 "the held Enter answered the question");
        auto* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), focus);
        QVERIFY(focus_look::showRing(focused));
        w.snap(u"held_enter_"_s + QString(what).replace(u' ', u'_'));
        if (what == u"going offline"_s) {
            QVERIFY(testing::pressKey(Qt::Key_Escape));
            QTRY_VERIFY(!w.modal());
            QVERIFY(w.app->isOnline());
        } else {
            QVERIFY(testing::pressKey(Qt::Key_Return));
            QTRY_VERIFY(!w.modal() || w.modal() != question);
            QVERIFY(!w.modal() || w.modal()->objectName() != u"confirmDialog"_s);
        }
        QTest::qWait(50);
        QCOMPARE(dump(), before);
    }

    // After each dialog a page opens (a prompt, a question, a form, the system's file
    // dialog) and closes, with a key as a person would, the keys work at once: F2 opens a
    // new sale over the page, and Escape closes it, then goes back from the page.
    void f2AndEscapeAfterEveryDialog_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("special price prompt, Enter") << u"price prompt"_s;
        QTest::newRow("special price remove, Cancel") << u"price remove, cancel"_s;
        QTest::newRow("special price remove, OK") << u"price remove, ok"_s;
        QTest::newRow("supplier pay, Save") << u"supplier pay"_s;
        QTest::newRow("supplier pay, Escape") << u"supplier pay, escape"_s;
        QTest::newRow("backup now, save dialog") << u"backup"_s;
        QTest::newRow("sale PDF, save dialog") << u"sale pdf"_s;
        QTest::newRow("sale delete, Cancel") << u"sale delete"_s;
    }
    void f2AndEscapeAfterEveryDialog() {
        QFETCH(QString, what);
        Window w;
        QWidget* asks = nullptr;
        if (what == u"price prompt"_s) asks = w.priceSpot(1);
        if (what.startsWith(u"price remove"_s)) asks = w.priceSpot(2);
        if (what.startsWith(u"supplier pay"_s))
            asks = w.openAt(new SupplierDetailPage(w.shop.supplier), u"payButton"_s);
        if (what == u"backup"_s) asks = w.settingsTile(u"backupTile"_s);
        if (what == u"sale pdf"_s) asks = w.openAt(new SaleDetailPage(w.sale), u"pdfButton"_s);
        if (what == u"sale delete"_s) asks = w.openAt(new SaleDetailPage(w.sale), u"deleteAction"_s);
        QVERIFY(asks);
        const int depth = w.content()->depth();
        QCOMPARE(depth, 2);
        asks->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        if (what == u"backup"_s || what == u"sale pdf"_s) {
            QFileDialog* dlg = nullptr;
            QTRY_VERIFY((dlg = qobject_cast<QFileDialog*>(w.platform->openDialog())) && dlg->isVisible());
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dlg);
            QVERIFY(testing::pressKey(Qt::Key_Escape));
            QTRY_VERIFY(!w.platform->openDialog());
        } else {
            QTRY_VERIFY(w.modal());
            QWidget* d = w.modal();
            if (what == u"price prompt"_s) {
                auto* field = testing::child<TxtField>(d, u"priceField"_s);
                QVERIFY(field);
                field->setText(QString());
                testing::typeInto(field, u"3400"_s);
                QVERIFY(testing::pressKey(Qt::Key_Return));
            } else if (what == u"price remove, ok"_s) {
                QVERIFY(testing::pressKey(Qt::Key_Tab));
                QCOMPARE(QApplication::focusWidget()->objectName(), u"okButton"_s);
                QVERIFY(testing::pressKey(Qt::Key_Return));
            } else if (what == u"supplier pay"_s) {
                auto* amount = testing::child<TxtField>(d, u"payAmount"_s);
                QVERIFY(amount);
                amount->setText(QString());
                testing::typeInto(amount, u"200"_s);
                QVERIFY(testing::pressKey(Qt::Key_Return));
            } else if (what == u"supplier pay, escape"_s) {
                QVERIFY(testing::pressKey(Qt::Key_Escape));
            } else {
                QVERIFY(testing::pressKey(Qt::Key_Return));  // on Cancel
            }
            QTRY_VERIFY(!w.modal());
        }
        // Whatever the page did with the answer (a reload, a rebuilt card) is done.
        QTRY_VERIFY(!w.root->topIsModal());
        QTest::qWait(100);
        QTRY_VERIFY(QApplication::focusWidget() && w.content()->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(testing::pressKey(Qt::Key_F2));
        QTRY_COMPARE(w.content()->depth(), depth + 1);
        w.content()->finishTransition();
        QTRY_VERIFY(QApplication::focusWidget() &&
                    w.content()->top()->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QTRY_COMPARE(w.content()->depth(), depth);
        w.content()->finishTransition();
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QTRY_COMPARE(w.content()->depth(), depth - 1);
    }

    // Tab on a new sale opened with F2 takes the same path every time for the same
    // screen and data, stays on the screen up to "Save sale", and every stop shows that
    // it has the focus (the picture of the screen changes when the stop loses it).
    void tabPathIsStableAndEveryStopShows() {
        Window w;
        QWidget* home = w.content()->top();
        QList<QStringList> walks;
        for (int round = 0; round < 2; ++round) {
            home->setFocus(Qt::OtherFocusReason);
            QVERIFY(testing::pressKey(Qt::Key_F2));
            QTRY_COMPARE(w.content()->depth(), 2);
            w.content()->finishTransition();
            QWidget* page = w.content()->top();
            QWidget* save = Window::waitFor(page, u"saveButton"_s);
            QVERIFY(save);
            QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
            // Each stop is looked at where Tab brought it (scrolled into view).
            QList<QWidget*> stops;
            for (int i = 0; i < 60 && !stops.contains(save); ++i) {
                if (i > 0) QVERIFY(testing::pressKey(Qt::Key_Tab));
                QWidget* stop = QApplication::focusWidget();
                QVERIFY(stop);
                stops << stop;
                QVERIFY2(page->isAncestorOf(stop), qPrintable(testing::namesOf({stop}).join(u"")));
                stop->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                const QImage focused = page->grab().toImage();
                stop->clearFocus();
                const QImage plain = page->grab().toImage();
                stop->setFocus(Qt::TabFocusReason);
                QVERIFY2(focused != plain,
                         qPrintable(u"no focus look on "_s + testing::namesOf({stop}).join(u"")));
            }
            QCOMPARE(stops.last(), save);
            walks << testing::namesOf(stops);
            QVERIFY(testing::pressKey(Qt::Key_Escape));
            QTRY_COMPARE(w.content()->depth(), 1);
            w.content()->finishTransition();
        }
        QCOMPARE(walks[1], walks[0]);
    }
};

TANKORA_TEST_MAIN(TstDialogKeys)
#include "tst_dialog_keys.moc"
