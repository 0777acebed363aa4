// The desktop shell: the sections each role sees, the role checked when a section is
// pressed, the content stack on section changes, F2 and where it does nothing, the
// lock-now row, the language toggle and the names and version in the sidebar and top bar.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "core/version.h"
#include "data/db.h"
#include "services/support_info.h"
#include "support/online_shop.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "ui/desktop_shell.h"
#include "ui/lock_page.h"
#include "ui/pages.h"
#include "ui/sales/sale_tile.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form_page.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The shell on a root navigator filling a 1280 x 800 window, over settings saved now.
struct Window : testing::ShopWindow {
    DesktopShell* shell = nullptr;

    explicit Window(const AppState::Settings& settings = {}) : ShopWindow(withNames(settings)) {
        shell = open(new DesktopShell(app.get()));
    }
    static AppState::Settings withNames(const AppState::Settings& settings) {
        AppState::Settings s{{u"setup_done"_s, u"1"_s},
                             {u"shop_name"_s, u"Bismillah Gas"_s},
                             {u"owner_name"_s, u"Imran Khan"_s}};
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) s.insert(it.key(), it.value());
        return s;
    }

    Navigator* content() const { return shell->contentNavigator(); }
    QString topTitle() const {
        QWidget* top = content()->top();
        if (auto* tab = qobject_cast<desktop_shell::TabPage*>(top)) return tab->title();
        // Every section page has its title.
        if (auto* p = qobject_cast<SectionPage*>(top)) return p->title();
        if (auto* f = qobject_cast<FormPage*>(top)) return f->appBar()->title();
        auto* bar = top ? top->findChild<AppBar*>() : nullptr;
        return bar ? bar->title() : QString();
    }
    QStringList shownRows() const {
        QStringList out;
        for (const QString& key :
             {u"home"_s, u"customers"_s, u"sales"_s, u"udhaar"_s, u"stock"_s, u"purchases"_s, u"suppliers"_s,
              u"prices"_s, u"sync"_s, u"settings"_s, u"help"_s, u"lock"_s})
            if (shell->navRow(key)->isVisibleTo(shell)) out << key;
        return out;
    }
    // A text field inside the page on top of the content area.
    QLineEdit* fieldInContent() {
        auto* edit = new QLineEdit(content()->top());
        edit->setObjectName(u"probe"_s);
        edit->show();
        edit->setFocus();
        return edit;
    }
};

// The Tab stops of `page` in focus-chain order: shown, enabled controls that Tab visits.
QList<QWidget*> stopsOf(QWidget* page) {
    QList<QWidget*> out;
    QWidget* w = page;
    for (int i = 0; i < 5000; ++i) {
        w = w->nextInFocusChain();
        if (!w || w == page) break;
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            out << w;
    }
    return out;
}

const QStringList kAll{u"home"_s,      u"customers"_s, u"sales"_s, u"udhaar"_s,   u"stock"_s, u"purchases"_s,
                       u"suppliers"_s, u"prices"_s,    u"sync"_s,  u"settings"_s, u"help"_s};

}  // namespace

class TstDesktopShell : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        testing::useAppStyle();
        strings::setLang(u"en"_s);
    }
    void init() { ui_clock::setManual(true); }
    void cleanup() { ui_clock::setManual(false); }

    void sectionsByRole_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("captions");
        const QStringList salesman{u"home"_s, u"customers"_s, u"sales"_s, u"udhaar"_s,
                                   u"sync"_s, u"settings"_s,  u"help"_s};
        const QStringList both{u"INVENTORY"_s, u"MORE"_s};
        QTest::newRow("offline") << QString() << QString() << kAll << both;
        QTest::newRow("offline, a stale salesman role") << QString() << u"salesman"_s << kAll << both;
        QTest::newRow("online owner") << u"online"_s << u"owner"_s << kAll << both;
        QTest::newRow("online manager") << u"online"_s << u"manager"_s << kAll << both;
        QTest::newRow("online salesman")
            << u"online"_s << u"salesman"_s << salesman << QStringList{u"MORE"_s};
    }
    void sectionsByRole() {
        QFETCH(QString, mode);
        QFETCH(QString, role);
        Window w({{u"sync_mode"_s, mode}, {u"sync_role"_s, role}});
        QTEST(w.shownRows(), "rows");
        QTEST(w.shell->groupCaptions(), "captions");
        QCOMPARE(w.shell->current(), u"home"_s);
        QCOMPARE(w.topTitle(), strings::t("dashboard"));
    }

    void salesmanLeavesManagerPagesAndIsRefusedWhenPressing() {
        Window w({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"owner"_s}});
        QTest::mouseClick(w.shell->navRow(u"stock"_s), Qt::LeftButton);
        QCOMPARE(w.shell->current(), u"stock"_s);
        QCOMPARE(w.topTitle(), strings::t("stock_cylinders"));

        // The server makes the user a salesman while the stock page is open.
        w.app->saveNow({{u"sync_role"_s, u"salesman"_s}});
        QCOMPARE(w.shell->current(), u"home"_s);
        QCOMPARE(w.topTitle(), strings::t("dashboard"));
        QCOMPARE(w.content()->depth(), 1);
        QVERIFY(!w.shell->navRow(u"stock"_s)->isVisibleTo(w.shell));

        // A press that was wired while the role still allowed it is checked now.
        w.shell->open(u"purchases"_s);
        QCOMPARE(w.shell->current(), u"home"_s);
        common::Toast* toast = w.toast();
        QVERIFY(toast);
        QCOMPARE(toast->text(), strings::t("not_for_role"));
        QVERIFY(toast->isError());
        w.snap(u"shell_not_for_role"_s);
    }

    void choosingTheSameSectionReturnsToItsFirstPage() {
        Window w;
        QTest::mouseClick(w.shell->navRow(u"customers"_s), Qt::LeftButton);
        auto* tab = qobject_cast<desktop_shell::TabPage*>(w.content()->top());
        QVERIFY(tab);
        QCOMPARE(tab->title(), strings::t("customers"));
        // The header button opens its screen inside the content area.
        QVERIFY(testing::click(tab, u"header_add_customer"_s));
        QCOMPARE(w.content()->depth(), 2);
        QCOMPARE(w.topTitle(), strings::t("add_customer"));
        QTest::mouseClick(w.shell->navRow(u"customers"_s), Qt::LeftButton);
        QCOMPARE(w.content()->depth(), 1);
        QCOMPARE(w.content()->top(), tab);
        QTest::mouseClick(w.shell->navRow(u"customers"_s), Qt::LeftButton);
        QCOMPARE(w.content()->top(), tab);
        QCOMPARE(w.shell->current(), u"customers"_s);
    }

    void anotherSectionDropsTheContentStack() {
        Window w;
        QVERIFY(testing::click(w.shell, u"newSaleButton"_s));
        QCOMPARE(w.topTitle(), strings::t("new_sale"));
        QTest::mouseClick(w.shell->navRow(u"sales"_s), Qt::LeftButton);
        QCOMPARE(w.content()->depth(), 1);
        QCOMPARE(w.topTitle(), strings::t("sales"));
        QCOMPARE(w.shell->current(), u"sales"_s);
    }

    void f2OpensNewSalesFromAnyField() {
        Window w;
        QLineEdit* edit = w.fieldInContent();
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_F2);
        QCOMPARE(w.content()->depth(), 2);
        QCOMPARE(w.topTitle(), strings::t("new_sale"));
        QCOMPARE(w.shell->current(), u"home"_s);
        // A second press stacks another one (typed while the first still loads, once that
        // one is ready); closing it shows the first.
        QWidget* first = w.content()->top();
        QTest::keyClick(w.content()->top(), Qt::Key_F2);
        QTRY_COMPARE(w.content()->depth(), 3);
        nav::pop(w.content()->top());
        QCOMPARE(w.content()->top(), first);
        // With a modifier F2 is not the shortcut.
        QTest::keyClick(w.content()->top(), Qt::Key_F2, Qt::ControlModifier);
        QTest::keyClick(w.content()->top(), Qt::Key_F2, Qt::ShiftModifier);
        QCOMPARE(w.content()->depth(), 2);
    }

    void f2DoesNothingUnderADialogOrTheLock_data() {
        QTest::addColumn<QString>("cover");
        QTest::newRow("dialog") << u"dialog"_s;
        QTest::newRow("support sheet") << u"help"_s;
        QTest::newRow("overlay lock") << u"lock"_s;
    }
    void f2DoesNothingUnderADialogOrTheLock() {
        QFETCH(QString, cover);
        Window w;
        QVERIFY(w.setPin(u"1234"_s));
        QLineEdit* edit = w.fieldInContent();
        if (cover == u"dialog"_s) common::confirmDialog(edit, u"Question"_s, u"Sure?"_s, [](bool) {});
        if (cover == u"help"_s) QTest::mouseClick(w.shell->navRow(u"help"_s), Qt::LeftButton);
        if (cover == u"lock"_s) QTest::mouseClick(w.shell->navRow(u"lock"_s), Qt::LeftButton);
        QCOMPARE(w.root->depth(), 2);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY(!w.shell->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_F2);
        QCOMPARE(w.content()->depth(), 1);
        if (cover == u"lock"_s) {
            QVERIFY(!w.shell->isVisible());
            // A second press of the row adds no second lock.
            LockScreen::show(w.root);
            QCOMPARE(w.root->depth(), 2);
        }
    }

    // Whatever takes the focus over an open page (the PIN lock, a question, a sheet, a
    // prompt) gives it back, once gone, to the page's control that had it; a toast never
    // takes it. The control is one inside the page, not its first, so a page that only
    // put its first focus again would fail.
    void focusComesBackToThePageAfterAnOverlay_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("overlay");
        for (const QString& page :
             {u"new sale"_s, u"new purchase"_s, u"payment"_s, u"sale detail"_s, u"customers"_s})
            for (const QString& overlay : {u"lock"_s, u"question"_s, u"sheet"_s, u"prompt"_s, u"toast"_s})
                QTest::newRow(qPrintable(page + u" / "_s + overlay)) << page << overlay;
    }
    void focusComesBackToThePageAfterAnOverlay() {
        QFETCH(QString, page);
        QFETCH(QString, overlay);
        Window w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        const qint64 customer = testing::addCustomer(u"Ali Raza"_s);
        const qint64 sale = testing::sell(customer, {testing::cylLine(cyl, 1)});
        if (overlay == u"lock"_s) QVERIFY(w.setPin(u"1234"_s));
        QWidget* open = nullptr;
        if (page == u"customers"_s) {
            w.shell->open(u"customers"_s);
            open = w.content()->top();
        } else {
            open = page == u"new sale"_s       ? pages::newSale()
                   : page == u"new purchase"_s ? pages::newPurchase()
                   : page == u"payment"_s      ? pages::receivePayment()
                                               : pages::saleDetail(sale);
            w.content()->push(open);
        }
        w.content()->finishTransition();
        QVERIFY(open);
        // Loaded and settled: its stops are there and stay.
        QTRY_VERIFY(stopsOf(open).size() >= 3);
        QTest::qWait(150);
        QWidget* target = stopsOf(open).value(2);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());

        if (overlay == u"lock"_s) {
            LockScreen::show(w.root);
            auto* lock = qobject_cast<LockPage*>(w.root->top());
            QVERIFY(lock);
            QVERIFY(!target->isVisible());
            for (int d : {1, 2, 3, 4}) QVERIFY(testing::click(lock, u"key%1"_s.arg(d)));
            QVERIFY(!LockScreen::showing());
        } else if (overlay == u"toast"_s) {
            common::showToast(target, u"Saved"_s);
            QTest::qWait(50);
        } else {
            if (overlay == u"question"_s)
                common::confirmDialog(target, u"Question"_s, u"Sure?"_s, [](bool) {});
            if (overlay == u"prompt"_s)
                common::promptNumber(target, u"Qty"_s, 1, common::PromptOptions{},
                                     [](std::optional<double>) {});
            if (overlay == u"sheet"_s) {
                auto* content = new QWidget;
                auto* lay = new QVBoxLayout(content);
                lay->addWidget(new QLineEdit);
                common::showAppSheet(content, target);
            }
            QVERIFY(w.root->topIsModal());
            QTRY_VERIFY(QApplication::focusWidget() &&
                        w.root->top()->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!w.root->topIsModal());
        }
        QCOMPARE(w.root->depth(), 1);
        QTRY_VERIFY(QApplication::focusWidget() == target);
        QTest::qWait(50);
        QCOMPARE(testing::namesOf({QApplication::focusWidget()}), testing::namesOf({target}));
    }

    // A recent sale opened from the dashboard with Enter or Space and left with Escape:
    // the row that has the focus again opens it again with the same key.
    void recentSaleRowAnswersAgainAfterTheDetail_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void recentSaleRowAnswersAgainAfterTheDetail() {
        QFETCH(int, key);
        Window w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        const qint64 sale = testing::sell(std::nullopt, {testing::cylLine(cyl, 1)});
        // The dashboard again, which reads the sale.
        w.shell->open(u"sales"_s);
        w.shell->open(u"home"_s);
        SaleTile* row = nullptr;
        QTRY_VERIFY((row = w.content()->top()->findChild<SaleTile*>()) && row->isVisible());
        QTest::qWait(150);
        row = w.content()->top()->findChild<SaleTile*>();
        QCOMPARE(row->sale().id, sale);
        row->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(row->hasFocus());
        for (int round = 0; round < 2; ++round) {
            QWidget* at = QApplication::focusWidget();
            QVERIFY2(qobject_cast<SaleTile*>(at), qPrintable(testing::namesOf({at}).join(u""_s)));
            QTest::keyClick(at, Qt::Key(key));
            QTRY_COMPARE(w.content()->depth(), 2);
            w.content()->finishTransition();
            QTRY_VERIFY(nav::isReady(w.content()->top()->findChild<AsyncViewBase*>()));
            QTest::qWait(100);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(w.content()->depth(), 1);
            w.content()->finishTransition();
            QTest::qWait(100);
        }
    }

    void sidebarFromTheKeyboard() {
        Window w;
        // Tab walks into the list; Up and Down move between the shown rows; Enter opens.
        QAbstractButton* home = w.shell->navRow(u"home"_s);
        home->setFocus(Qt::TabFocusReason);
        QVERIFY(home->hasFocus());
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QVERIFY(w.shell->navRow(u"customers"_s)->hasFocus());
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QVERIFY(w.shell->navRow(u"udhaar"_s)->hasFocus());
        QVERIFY(testing::pressKey(Qt::Key_Down));  // over the INVENTORY caption
        QVERIFY(w.shell->navRow(u"stock"_s)->hasFocus());
        QVERIFY(testing::pressKey(Qt::Key_Up));
        QVERIFY(w.shell->navRow(u"udhaar"_s)->hasFocus());
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QCOMPARE(w.shell->current(), u"udhaar"_s);
        w.shell->navRow(u"udhaar"_s)->setFocus(Qt::TabFocusReason);  // the new page may take the focus
        QVERIFY(testing::pressKey(Qt::Key_Up));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QCOMPARE(w.shell->current(), u"sales"_s);
        // Up on the first row stays there; a click gives no keyboard focus to a row.
        home->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Up));
        QVERIFY(home->hasFocus());
        QCOMPARE(w.shell->navRow(u"stock"_s)->focusPolicy(), Qt::TabFocus);
    }

    void sidebarSaysWhenRowsLieBelow() {
        Window w;
        w.win->resize(1100, 680);  // the window's smallest size
        QTest::qWait(20);
        auto* more = w.shell->findChild<QWidget*>(u"sidebarMore"_s);
        QVERIFY(more);
        QVERIFY(more->isVisible());
        // The last row reached from the keyboard scrolls into view, and the hint goes.
        QAbstractButton* help = w.shell->navRow(u"help"_s);
        help->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QAbstractButton* last = w.shell->navRow(u"lock"_s)->isVisibleTo(w.shell) ? w.shell->navRow(u"lock"_s) : help;
        QVERIFY(last->hasFocus());
        QTest::qWait(20);
        QVERIFY(!more->isVisible());
        w.win->resize(1280, 1000);
        QTest::qWait(20);
        QVERIFY(!more->isVisible());
    }

    void lockRowFollowsThePin() {
        Window w;
        QVERIFY(!w.shell->navRow(u"lock"_s)->isVisibleTo(w.shell));
        QVERIFY(w.setPin(u"1234"_s));
        QVERIFY(w.shell->navRow(u"lock"_s)->isVisibleTo(w.shell));
        QTest::mouseClick(w.shell->navRow(u"lock"_s), Qt::LeftButton);
        auto* lock = qobject_cast<LockPage*>(w.root->top());
        QVERIFY(lock && !lock->isStart());
        for (int d : {1, 2, 3, 4}) QVERIFY(testing::click(lock, u"key%1"_s.arg(d)));
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(w.clearPin());
        QVERIFY(!w.shell->navRow(u"lock"_s)->isVisibleTo(w.shell));
    }

    void languageToggleStoresTheOtherLanguage() {
        Window w;
        auto* toggle = testing::child<QAbstractButton>(w.shell, u"languageToggle"_s);
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), u"English"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(w.app->lang(), u"ur"_s);
        QCOMPARE(w.app->setting(u"lang"_s), u"ur"_s);
        QCOMPARE(strings::currentLang(), u"ur"_s);
        QCOMPARE(toggle->text(), u"Roman Urdu"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(w.app->lang(), u"en"_s);
    }

    void namesAndInitials_data() {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("initials");
        QTest::newRow("both") << u"Bismillah Gas"_s << u"Imran Khan"_s << u"Bismillah Gas"_s << u"IK"_s;
        QTest::newRow("no shop") << QString() << u"Imran Khan"_s << u"Tankora"_s << u"IK"_s;
        QTest::newRow("no shop, no owner") << QString() << QString() << u"Tankora"_s << u"T"_s;
        QTest::newRow("no owner") << u"Bismillah Gas"_s << QString() << u"Bismillah Gas"_s << u"BG"_s;
        const QString longName = u"Al-Madina Bismillah LPG Gas Cylinder and Loose Gas Traders of Gulberg"_s;
        QTest::newRow("long name") << longName << u"Imran Khan"_s << longName << u"IK"_s;
    }
    void longShopNameEndsWithAnEllipsis() {
        const QString longName =
            u"Al-Madina Bismillah LPG Gas Cylinder and Loose Gas Traders of Gulberg Lahore Pakistan"_s.repeated(2);
        Window w({{u"shop_name"_s, longName}});
        for (const char* name : {"topShop", "sidebarShop"}) {
            auto* l = testing::child<QLabel>(w.shell, QString::fromLatin1(name));
            QVERIFY(l);
            QCOMPARE(l->text(), longName);  // whole, for the tool tip and a wider window
            // Painted on one line inside the label, cut with an ellipsis.
            QVERIFY(l->width() < l->fontMetrics().horizontalAdvance(longName));
            QVERIFY(l->height() < 2 * l->fontMetrics().height());
            QCOMPARE(l->toolTip(), longName);
        }
        w.snap(u"shell_long_name"_s);
    }

    void namesAndInitials() {
        QFETCH(QString, shop);
        QFETCH(QString, owner);
        Window w({{u"shop_name"_s, shop}, {u"owner_name"_s, owner}});
        QTEST(w.shell->shopText(), "shown");
        QTEST(w.shell->initials(), "initials");
        QCOMPARE(testing::textOf(w.shell, u"versionText"_s), u"v"_s + QLatin1StringView(version::name()));
        QCOMPARE(testing::textOf(w.shell, u"topDate"_s), fmt::fDay(QDateTime::currentDateTime()));
        auto* newSale = testing::child<QAbstractButton>(w.shell, u"newSaleButton"_s);
        QVERIFY(newSale);
        QCOMPARE(newSale->text(), strings::t("new_sale") + u"  (F2)"_s);
        // A new name shows at once, the content stack unchanged.
        QTest::mouseClick(w.shell->navRow(u"sales"_s), Qt::LeftButton);
        w.app->saveNow({{u"shop_name"_s, u"Madina Gas"_s}});
        QCOMPARE(w.shell->shopText(), u"Madina Gas"_s);
        QCOMPARE(w.shell->current(), u"sales"_s);
    }

    // The support contact cached by an earlier run is there as the shell is made; the
    // service is asked for it only 2 s after the shell has shown, so its request (with
    // the setup of the TLS library) never holds the first frame back.
    void supportContactIsAskedForAfterTheShellShows() {
        testing::TestServer server;
        QVERIFY(server.start());
        const QByteArray before = qgetenv("TANKORA_SERVICE_URL");
        const auto restore = qScopeGuard([&] { qputenv("TANKORA_SERVICE_URL", before); });
        qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
        const auto asked = [&] { return int(server.accessLog().count("/public/config")); };
        SupportInfo::forgetRefreshForTest();
        QVERIFY(QDir().mkpath(AppDb::folder()));
        const SupportInfo cached(u"Kelvaro Tech"_s, u"0300-1112223"_s, u"923001112223"_s, QString(), QString());
        SupportInfo::writeCache(cached);
        SupportInfo::current().set(SupportInfo::empty());

        Window w;
        QCOMPARE(SupportInfo::current().value(), cached);
        QTest::qWait(100);
        QCOMPARE(asked(), 0);
        ui_clock::advance(1999);
        QTest::qWait(100);
        QCOMPARE(asked(), 0);
        ui_clock::advance(1);
        QTRY_COMPARE(asked(), 1);
    }

    // A download join: from the moment the shop goes online until its first sync has
    // ended, the shell says the shop is being downloaded and never shows the dashboard
    // of the empty shop it is for those seconds; then the dashboard with the shop's
    // records, in both languages.
    void downloadJoinShowsTheDownloadUntilItEnds_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void downloadJoinShowsTheDownloadUntilItEnds() {
        QFETCH(QString, lang);
        testing::TestServer server;
        const QByteArray before = qgetenv("TANKORA_SERVICE_URL");
        const auto restore = qScopeGuard([&] { qputenv("TANKORA_SERVICE_URL", before); });
        QVERIFY(testing::startOnline(server));
        SyncService& engine = SyncService::instance();
        // The engine's own timers stay still: the test runs the syncs it means.
        engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
        Window w({{u"lang"_s, lang}});
        QVERIFY(testing::finished(engine.init(w.app.get()), testing::kOnlineWaitMs));
        // The online shop holds a customer from another computer's join.
        const OnlineAccount owner = testing::signUpShop("03001234567");
        testing::addCustomer(u"Online Customer"_s, 500);
        QCOMPARE(testing::failureOf(engine.goOnline(owner, JoinMode::merge)), QString());
        QCOMPARE(testing::failureOf(engine.goOffline()), QString());
        SyncService::wipeLocal();

        auto* panel = w.shell->findChild<QWidget*>(u"downloadingPanel"_s);
        QVERIFY(panel && !panel->isVisible());
        int whileDownloading = 0, dashboardShown = 0;
        const auto watch = connect(&engine, &SyncService::updated, this, [&] {
            if (!engine.downloading()) return;
            ++whileDownloading;
            if (!panel->isVisible() || w.content()->isVisible()) ++dashboardShown;
            if (whileDownloading == 1) {
                QCOMPARE(testing::textOf(w.shell, u"downloadingText"_s), strings::t("working_download"));
                w.snap(u"shell_downloading_"_s + lang);
            }
        });
        // Going offline logged that sign-in out: the owner logs in again to download.
        const OnlineAccount again = testing::valueOf(engine.login(u"03001234567"_s, u"secret1"_s));
        QCOMPARE(testing::failureOf(engine.goOnline(again, JoinMode::download)), QString());
        disconnect(watch);
        QVERIFY(whileDownloading > 0);
        QCOMPARE(dashboardShown, 0);
        QVERIFY(!engine.downloading());
        QVERIFY(!panel->isVisible());
        QVERIFY(w.content()->isVisible());
        QCOMPARE(testing::failureOf(engine.goOffline()), QString());
    }

    // A download join whose first sync stops (the service is out of reach): the panel
    // stays over whatever part of the shop came, with why and Try again; with the service
    // back, Try again brings the shop and the dashboard shows it.
    void downloadThatStopsKeepsThePanel_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void downloadThatStopsKeepsThePanel() {
        QFETCH(QString, lang);
        testing::TestServer server;
        const QByteArray before = qgetenv("TANKORA_SERVICE_URL");
        const auto restore = qScopeGuard([&] { qputenv("TANKORA_SERVICE_URL", before); });
        QVERIFY(testing::startOnline(server));
        SyncService& engine = SyncService::instance();
        engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
        Window w({{u"lang"_s, lang}});
        QVERIFY(testing::finished(engine.init(w.app.get()), testing::kOnlineWaitMs));
        const OnlineAccount owner = testing::signUpShop("03001234567");
        testing::addCustomer(u"Online Customer"_s, 500);
        QCOMPARE(testing::failureOf(engine.goOnline(owner, JoinMode::merge)), QString());
        QCOMPARE(testing::failureOf(engine.goOffline()), QString());
        SyncService::wipeLocal();
        const OnlineAccount again = testing::valueOf(engine.login(u"03001234567"_s, u"secret1"_s));
        // The customers' list open, the keys on one of its controls inside: the panel takes
        // the area over it, and gives the keys back there once the shop is whole.
        w.shell->open(u"customers"_s);
        w.content()->finishTransition();
        QWidget* list = w.content()->top();
        QTRY_VERIFY(stopsOf(list).size() >= 2);
        QTest::qWait(100);
        QWidget* had = stopsOf(list).value(1);
        had->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(had->hasFocus());
        const QStringList hadNames = testing::namesOf({had});

        server.stop();
        QCOMPARE(testing::failureOf(engine.goOnline(again, JoinMode::download)), ApiClient::kConnectMessage);
        QVERIFY(engine.downloading());
        auto* panel = w.shell->findChild<QWidget*>(u"downloadingPanel"_s);
        QVERIFY(panel && panel->isVisible());
        QVERIFY(!w.content()->isVisible());
        QCOMPARE(testing::textOf(w.shell, u"downloadingText"_s), strings::t("working_download"));
        QCOMPARE(testing::textOf(w.shell, u"downloadingReason"_s), ApiClient::kConnectMessage);
        auto* retry = testing::child<Button>(w.shell, u"downloadRetry"_s);
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), strings::t("try_again"));
        w.snap(u"shell_download_stopped_"_s + lang);
        // No new sale into part of a shop either.
        QTest::keyClick(w.shell, Qt::Key_F2);
        QVERIFY(!w.content()->isVisible());

        QVERIFY(server.restart());
        qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.downloading(), testing::kOnlineWaitMs);
        QTRY_VERIFY(w.content()->isVisible());
        QVERIFY(!panel->isVisible());
        const auto focusNames = [] {
            QWidget* f = QApplication::focusWidget();
            return f ? testing::namesOf({f}) : QStringList{u"(nothing)"_s};
        };
        QTRY_VERIFY2(w.content()->top() == list && focusNames() == hadNames,
                     qPrintable(focusNames().join(u""_s) + u" instead of "_s + hadNames.join(u""_s) +
                                (w.content()->top() == list ? u""_s : u", another page open"_s)));
        QTRY_COMPARE(engine.state(), SyncState::idle);
        QCOMPARE(testing::failureOf(engine.goOffline()), QString());
    }

    // A service days ahead of this computer's clock: the first sync of the day says so in a
    // toast, later syncs that day say nothing, and the next day's first sync says it again.
    void clockFarOffToastOnceADay_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void clockFarOffToastOnceADay() {
        QFETCH(QString, lang);
        testing::TestServer server;
        const QByteArray before = qgetenv("TANKORA_SERVICE_URL");
        const auto restore = qScopeGuard([&] { qputenv("TANKORA_SERVICE_URL", before); });
        QVERIFY(server.start(nlohmann::ordered_json{{"test_clock_skew_ms", 3 * 86400000LL}}));
        qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
        SyncService& engine = SyncService::instance();
        engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
        ui_clock::setWall(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
        Window w({{u"lang"_s, lang}});
        QVERIFY(testing::finished(engine.init(w.app.get()), testing::kOnlineWaitMs));
        const OnlineAccount owner = testing::signUpShop("03001234567");
        QCOMPARE(testing::failureOf(engine.goOnline(owner, JoinMode::merge)), QString());
        const QString words = strings::t("clock_behind", {{"gap", strings::t("gap_days", {{"count", u"3"_s}})}});
        common::Toast* toast = common::currentToast(w.shell);
        QVERIFY(toast);
        QCOMPARE(toast->text(), words);
        QCOMPARE(toast->look(), common::ToastLook::notice);
        w.snap(u"shell_clock_off_"_s + lang);
        ui_clock::advance(common::Toast::kDurationMs + 1000);
        QTRY_VERIFY(!common::currentToast(w.shell));

        QCOMPARE(testing::failureOf(engine.sync(true)), QString());
        QVERIFY(!common::currentToast(w.shell));
        ui_clock::setWall(QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
        QCOMPARE(testing::failureOf(engine.sync(true)), QString());
        toast = common::currentToast(w.shell);
        QVERIFY(toast);
        QCOMPARE(toast->text(), words);
        QCOMPARE(testing::failureOf(engine.goOffline()), QString());
    }

    // The product's name: "Tank" in white and "ora" in the accent orange, whole.
    void productNameInItsTwoColours() {
        Window w;
        auto* mark = testing::child<QWidget>(w.shell, u"sidebarProduct"_s);
        QVERIFY(mark);
        QVERIFY(mark->width() >= mark->sizeHint().width());
        // From the sidebar as painted, navy behind the letters.
        auto* side = testing::child<QWidget>(w.shell, u"sidebar"_s);
        QVERIFY(side);
        const QImage img =
            side->grab(QRect(mark->mapTo(side, QPoint(0, 0)), mark->size())).toImage();
        const QColor orange = theme::color(theme::accentOrange);
        const auto found = [&](int from, int to, auto is) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < img.height(); ++y)
                    if (is(img.pixelColor(x, y))) return true;
            return false;
        };
        const int split = QFontMetrics(theme::font(18, QFont::Black)).horizontalAdvance(u"Tank"_s);
        const auto white = [](const QColor& c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
        const auto accent = [&](const QColor& c) {
            return std::abs(c.red() - orange.red()) < 20 && std::abs(c.green() - orange.green()) < 20 &&
                   std::abs(c.blue() - orange.blue()) < 20;
        };
        QVERIFY(found(0, split - 2, white));
        QVERIFY(!found(0, split - 2, accent));
        QVERIFY(found(split + 2, mark->sizeHint().width(), accent));
        QVERIFY(!found(split + 2, mark->sizeHint().width(), white));
    }

    void shot() {
        Window w({{u"sync_mode"_s, QString()}});
        QVERIFY(w.setPin(u"1234"_s));
        QTest::mouseClick(w.shell->navRow(u"customers"_s), Qt::LeftButton);
        QCOMPARE(w.shell->current(), u"customers"_s);
        w.snap(u"shell_customers"_s);
    }
};

TANKORA_TEST_MAIN(TstDesktopShell)
#include "tst_desktop_shell.moc"
