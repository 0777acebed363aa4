// The dashboard on a shop: the figures in their places and moved by a sale saved
// elsewhere (keeping the scroll position), what a salesman does not see or cannot
// press, where the controls lead, the layout switch at 900 without a reload, the
// getting-started card following the records, the empty recent-sales text, and the
// page and the shell's date moving to the new day at midnight.
#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QWheelEvent>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/dashboard/dashboard_parts.h"
#include "ui/desktop_shell.h"
#include "ui/sales/sale_detail_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kNoon = QDateTime(QDate::currentDate(), QTime(12, 0));

// Dash is a ShopWindow with its own DataBus and a DashboardPage. The constructor's order matters:
// it publishes the bus, hooks Repo writes to bump it, runs the seed, and only then opens the page.
// The page's first load therefore already sees the seeded records.
struct Dash : testing::ShopWindow {
    DataBus bus;
    DashboardPage* page = nullptr;

    explicit Dash(const AppState::Settings& settings = {}, QSize size = testing::kWindowSize,
                  const std::function<void()>& seed = {})
        : ShopWindow(withNames(settings), size) {
        publish(&bus, nullptr);
        // Each Repo write from here on bumps this bus, which is what starts a page reload. The
        // hook captures this, so the destructor removes it before the bus goes away; otherwise a
        // later test's writes would reach a destroyed window.
        Repo::installHook(&bus, [this] { bus.bump(); });
        // The seed runs before the page exists, so its writes only bump the bus. The read-ahead
        // test also uses this point to queue worker jobs before the page is made.
        if (seed) seed();
        page = open(new DashboardPage);
    }
    ~Dash() override { Repo::installHook(&bus, {}); }
    // The base settings mark setup as done and give the owner name. Each caller key is inserted
    // over them, so passing {lang: ur} gives three keys, and passing owner_name would replace the
    // greeting's name.
    static AppState::Settings withNames(const AppState::Settings& settings) {
        AppState::Settings s{{u"setup_done"_s, u"1"_s}, {u"owner_name"_s, u"Imran Khan"_s}};
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) s.insert(it.key(), it.value());
        return s;
    }

    // Until the newest load has been applied.
    [[nodiscard]] bool settled() {
        // Settled means four things hold: the view is loaded, it has data, no load is newer than
        // the last applied one, and the scroll area's widget already holds the body of the current
        // layout. A layout switch therefore stays unsettled until its new body is built. This
        // needs follow() first, because applied starts at -1 and would otherwise never match a
        // serial.
        return QTest::qWaitFor([this] {
            return page->view()->isLoaded() && page->view()->data() && !pending() &&
                   page->scrollArea()->widget()->findChild<QWidget*>(page->wideShown() ? u"wideDash"_s
                                                                                       : u"narrowDash"_s);
        });
    }
    // This is true while the view has started a load whose result has not yet reached the page.
    bool pending() const { return page->view()->serial() != applied; }
    // Runs `write`, then waits for the reload it causes.
    [[nodiscard]] bool reloadAfter(const std::function<void()>& write) {
        // The serial is taken before the write, so any reload the write starts shows as a larger
        // serial. settled() then waits for that load to be applied, not merely started.
        const int before = page->view()->serial();
        write();
        return QTest::qWaitFor([&] { return page->view()->serial() > before; }) && settled();
    }
    QWidget* shown() const { return page->scrollArea()->widget(); }
    // A missing label yields an empty string, so the comparison fails on the text instead of
    // dereferencing null.
    QString fit(const QString& name) const {
        auto* l = testing::child<FitLabel>(shown(), name);
        return l ? l->text() : QString();
    }
    // Several figures reuse the child names "value" and "sub" (today's payments and total udhaar),
    // so the lookup first narrows to the named parent.
    QString fitIn(const QString& parent, const QString& name) const {
        auto* p = testing::child<QWidget>(shown(), parent);
        auto* l = p ? testing::child<FitLabel>(p, name) : nullptr;
        return l ? l->text() : QString();
    }
    QString tile(const char* key) const {
        auto* t = testing::child<StatTile>(shown(), u"tile_"_s + QLatin1String(key));
        return t ? t->value() : QString();
    }
    QStringList actionNames() const {
        QStringList out;
        for (auto* t : shown()->findChildren<dashboard::Tap*>())
            if (t->objectName().startsWith(u"action_"_s)) out << t->objectName().mid(7);
        return out;
    }
    // This counts every descendant widget with that object name, at any depth inside the shown
    // body.
    int count(const QString& name) const { return int(shown()->findChildren<QWidget*>(name).size()); }
    // The title of the screen on top of the root navigator, from its app bar.
    QString openedTitle() const {
        // It gives an empty title when the navigator has no top screen or that screen has no
        // AppBar.
        auto* bar = root->top() ? root->top()->findChild<AppBar*>() : nullptr;
        return bar ? bar->title() : QString();
    }
    void resizeTo(int width) {
        // Only the width changes. The wait's result is discarded, so a resize that never lands
        // shows up later through settled() or wideShown().
        win->resize(width, win->height());
        (void)QTest::qWaitFor([&] { return page->width() == width; });
    }

    // Whether every card of the layout shown has the height its content wants.
    [[nodiscard]] bool unsqueezed() const {
        // The body is the one of the layout now shown; without it the check fails outright.
        QWidget* body = shown()->findChild<QWidget*>(page->wideShown() ? u"wideDash"_s : u"narrowDash"_s);
        if (!body) return false;
        // A widget's wanted height is its heightForWidth at its current width when it has one,
        // otherwise its size hint height.
        const auto wants = [](const QWidget* c) {
            return c->hasHeightForWidth() ? c->heightForWidth(c->width()) : c->sizeHint().height();
        };
        bool ok = body->height() >= wants(body);
        if (!ok) qWarning("the body is %d high, its content wants %d", body->height(), wants(body));
        const QStringList names{u"hero"_s,     u"actions"_s,   u"weekCard"_s,      u"recentCard"_s,
                                u"lowStock"_s, u"typeCards"_s, u"gettingStarted"_s};
        // Every shortfall is warned about before returning, so one run names all the squeezed
        // cards, not just the first.
        for (const QString& name : names)
            for (const QWidget* c : body->findChildren<QWidget*>(name))
                if (c->height() < wants(c)) {
                    qWarning("%s is %d high, its content wants %d", qPrintable(name), c->height(), wants(c));
                    ok = false;
                }
        // Stock cards must be exactly 146 high, not merely at least their wanted height.
        for (const auto* card : body->findChildren<dashboard::TypeCard*>())
            if (card->height() != 146) {
                qWarning("a stock card is %d high", card->height());
                ok = false;
            }
        return ok;
    }

    // This holds the serial of the last load the view reported as applied, and stays -1 until
    // follow() sees one.
    int applied = -1;
    void follow() {
        QObject::connect(page->view(), &AsyncViewBase::applied, page,
                         [this] { applied = page->view()->serial(); });
        // A load already applied before the connection was made sent its signal too early to be
        // caught, so its serial is recorded here directly.
        if (page->view()->isLoaded()) applied = page->view()->serial();
    }
};

// A busy little shop: two types with stock, two customers, two sales today, one sale
// last week.
struct Busy {
    // These are row ids filled in by seed(); tests use them to add further sales of the same
    // types.
    qint64 cyl11 = 0, cyl45 = 0, gas = 0, ali = 0, bilal = 0;
    void seed() {
        // The stock arguments of the two cylinder types feed the stock tiles. The first sale takes
        // two of the first type and returns one; the second takes one of the other type and
        // returns one. That is how 43 full and 6 empty become the tiles' 40 full, 8 empty and 1
        // with customers.
        cyl11 = testing::addCylType(u"Shop 11.8"_s, 11.8, 3000, 2700, 40, 6);
        cyl45 = testing::addCylType(u"Shop 45.4"_s, 45.4, 12000, 11000, 3, 0);
        gas = testing::addGasType(u"Loose gas"_s, 290, 120);
        ali = testing::addCustomer(u"Ali Raza"_s);
        bilal = testing::addCustomer(u"Bilal Hotel"_s, 0, u"wholesale"_s);
        // The first customer pays 6000 in full, while the wholesale customer pays nothing on
        // 12000. Today's total is therefore 18000, payments are 6000, and udhaar is 12000 across
        // one customer.
        testing::SaleOpts a;
        a.paid = 6000;
        a.date = kNoon;
        a.chargeDeposit = false;
        testing::sell(ali, {testing::cylLine(cyl11, 2, 1)}, a);
        testing::SaleOpts b;
        // Ten minutes later than the first sale, this becomes the newest, so it heads the
        // recent-sales list that aSaleRowOpensThatSale clicks.
        b.date = kNoon.addSecs(600);
        b.chargeDeposit = false;
        testing::sell(bilal, {testing::cylLine(cyl45, 1, 1)}, b);
        testing::SaleOpts old;
        old.paid = 1450;
        // Three days back keeps this 1450 gas sale out of today's figures, but it still counts in
        // the week bars' total of 19450 and is the third recent row.
        old.date = kNoon.addDays(-3);
        testing::sell(std::nullopt, {testing::gasLine(gas, 5)}, old);
    }
};

}  // namespace

class TstDashboardPage : public QObject {
    Q_OBJECT
  private slots:
    // A fixed style, English strings and the Rs symbol make the fmt::money and label comparisons
    // deterministic.
    void initTestCase() {
        testing::useAppStyle();
        strings::setLang(u"en"_s);
        fmt::setCurrencySymbol(u"Rs"_s);
    }
    // Each test starts on the manual clock, so setWall and advance decide what "now" is. cleanup
    // returns to the real clock and resets the language, since some tests switch it through their
    // settings.
    void init() { ui_clock::setManual(true); }
    void cleanup() {
        ui_clock::setManual(false);
        strings::setLang(u"en"_s);
    }

    void figuresStandInTheirPlaces() {
        Busy shop;
        // A 1280 width is at or above the 900 switch, so the wide layout shows.
        Dash w({}, {1280, 640}, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        QVERIFY(w.page->wideShown());
        QCOMPARE(w.fit(u"greeting"_s), u"Assalam-o-Alaikum, Imran Khan"_s);
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(18000));
        // "2 bills" counts today's two sales; "3 cyl" counts the two plus one cylinders sold.
        QCOMPARE(testing::textOf(w.shown(), u"todayLine"_s), u"2 bills \u00b7 3 cyl"_s);
        QCOMPARE(w.fitIn(u"todayPayments"_s, u"value"_s), fmt::money(6000));
        QCOMPARE(w.fitIn(u"totalUdhaar"_s, u"value"_s), fmt::money(12000));
        QCOMPARE(w.fitIn(u"totalUdhaar"_s, u"sub"_s), u"1 Customer"_s);
        // Stock after the sales: 38 + 2 full, 7 + 1 empty of the active types; one cylinder
        // of 11.8 kg stays with Ali. The four factory types are empty and so low.
        QCOMPARE(w.tile("full"), u"40"_s);
        QCOMPARE(w.tile("empty"), u"8"_s);
        QCOMPARE(w.tile("with_customers"), u"1"_s);
        // Seven cards: the three seeded types plus the four factory types.
        QCOMPARE(w.count(u"typeCard"_s), 7);
        QVERIFY(testing::textOf(w.shown(), u"lowStockLine"_s).contains(u"Shop 45.4: 2 Full"_s));
        QCOMPARE(w.count(u"saleRow"_s), 3);
        auto* week = testing::child<dashboard::WeekBars>(w.shown(), u"weekBars"_s);
        QVERIFY(week);
        QCOMPARE(week->week().total, 18000 + 1450.0);
        // Today is the last bar and the week's largest amount, so it reaches the full bar height
        // and reads "18k".
        QCOMPARE(week->week().bars.last().height, dashboard::kBarMax);
        QCOMPARE(week->week().bars.last().amount, u"18k"_s);
        // The getting-started card is absent once the shop has records.
        QCOMPARE(w.count(u"gettingStarted"_s), 0);

        // Scrolled down, a sale saved elsewhere moves the figures in place.
        QScrollBar* bar = w.page->scrollArea()->verticalScrollBar();
        // The scroll range is waited for first, because setValue(120) would clamp to a smaller
        // maximum.
        QTRY_VERIFY(bar->maximum() > 120);
        bar->setValue(120);
        // A 3000 cash sale of one cylinder raises today to 21000, the bills to 3, the cylinders to
        // 4 and payments to 9000. It takes the full tile from 40 to 39 and adds a fourth recent
        // row.
        QVERIFY(w.reloadAfter([&] {
            testing::SaleOpts c;
            c.paid = 3000;
            c.date = kNoon.addSecs(1200);
            c.chargeDeposit = false;
            testing::sell(std::nullopt, {testing::cylLine(shop.cyl11, 1, 1)}, c);
        }));
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(21000));
        QCOMPARE(testing::textOf(w.shown(), u"todayLine"_s), u"3 bills \u00b7 4 cyl"_s);
        QCOMPARE(w.fitIn(u"todayPayments"_s, u"value"_s), fmt::money(9000));
        QCOMPARE(w.tile("full"), u"39"_s);
        QCOMPARE(w.count(u"saleRow"_s), 4);
        // The short wait lets any deferred layout or scroll adjustment run before the position is
        // checked.
        QTest::qWait(20);
        QCOMPARE(bar->value(), 120);
        w.snap(u"dashboard_wide_busy_en"_s);
    }

    // On a window too short for it, each layout scrolls: every card keeps the height its
    // content wants, and a sale saved elsewhere while scrolled to the end leaves the view
    // there.
    void bothLayoutsScrollInsteadOfSqueezing_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 860;
    }
    void bothLayoutsScrollInsteadOfSqueezing() {
        QFETCH(int, width);
        Busy shop;
        Dash w({}, {width, 800}, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        // The layout is wide exactly when the width is at least 900, so 860 gives the narrow one.
        QCOMPARE(w.page->wideShown(), width >= 900);
        QScrollArea* area = w.page->scrollArea();
        QVERIFY(w.unsqueezed());
        QScrollBar* bar = area->verticalScrollBar();
        // The scroll maximum equals the content height minus the viewport height. The content
        // therefore keeps its full height and the extra height scrolls instead of shrinking the
        // cards.
        QCOMPARE(bar->maximum(), w.shown()->height() - area->viewport()->height());
        QVERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum());
        const int end = bar->value();
        QVERIFY(w.reloadAfter([&] {
            testing::SaleOpts o;
            o.paid = 3000;
            o.date = kNoon.addSecs(1800);
            o.chargeDeposit = false;
            testing::sell(std::nullopt, {testing::cylLine(shop.cyl11, 1, 1)}, o);
        }));
        QTest::qWait(20);
        QCOMPARE(w.count(u"saleRow"_s), 4);
        // The new sale adds a row, so the content can grow. The check allows a larger value while
        // still requiring that the view was not pulled back above the end.
        QVERIFY(bar->value() >= end);
        w.snap(u"dashboard_%1_scrolled_en"_s.arg(w.page->wideShown() ? u"wide"_s : u"narrow"_s));
    }

    void controlsOpenTheirScreens_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Columns: the control's object name, the strings key of the expected screen title, and
        // optionally a property of the opened screen with its value. The "tab" value separates the
        // payments tab from the udhaar tab of the same screen.
        QTest::newRow("today's figure") << u"todayFigure"_s << u"sales"_s << QString() << QVariant();
        QTest::newRow("today's payments")
            << u"todayPayments"_s << u"udhaar_payments"_s << u"tab"_s << QVariant(1);
        QTest::newRow("total udhaar") << u"totalUdhaar"_s << u"udhaar_payments"_s << u"tab"_s << QVariant(0);
        QTest::newRow("new sale") << u"action_new_sale"_s << u"new_sale"_s << QString() << QVariant();
        QTest::newRow("receive") << u"action_receive_payment"_s << u"receive_payment"_s << QString()
                                 << QVariant();
        QTest::newRow("new purchase")
            << u"action_new_purchase"_s << u"new_purchase"_s << QString() << QVariant();
        QTest::newRow("add customer")
            << u"action_add_customer"_s << u"add_customer"_s << QString() << QVariant();
        QTest::newRow("prices") << u"action_prices"_s << u"prices"_s << QString() << QVariant();
        QTest::newRow("stock view all")
            << u"stockViewAll"_s << u"stock_cylinders"_s << QString() << QVariant();
        QTest::newRow("sales view all") << u"salesViewAll"_s << u"sales"_s << QString() << QVariant();
        QTest::newRow("low stock purchase")
            << u"lowStockPurchase"_s << u"new_purchase"_s << QString() << QVariant();
    }
    void controlsOpenTheirScreens() {
        QFETCH(QString, control);
        QFETCH(QString, property);
        Busy shop;
        Dash w({}, testing::kWindowSize, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        QVERIFY(testing::click(w.shown(), control));
        QFETCH(QString, title);
        QCOMPARE(w.openedTitle(), strings::t(title));
        // QTEST compares the opened screen's property with this row's "value" column, and is only
        // checked for rows that name a property.
        if (!property.isEmpty()) QTEST(w.root->top()->property(qPrintable(property)), "value");
        // A screen opened over the dashboard leads back to it by its bar's arrow.
        QWidget* opened = w.root->top();
        auto* bar = opened->findChild<AppBar*>();
        QVERIFY(bar);
        QVERIFY(bar->backButton());
        QVERIFY(bar->backButton()->isVisible());
        // Clicking the back arrow must pop the screen and leave only the dashboard, so the depth
        // returns to one.
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QTRY_VERIFY(w.root->top() != opened);
        QCOMPARE(w.root->depth(), 1);
    }

    // From the keyboard: an action takes the focus from the keys and Enter presses it.
    void theKeyboardReachesTheActions() {
        Dash w;
        w.follow();
        QVERIFY(w.settled());
        auto* first = testing::child<dashboard::Tap>(w.shown(), u"action_new_sale"_s);
        QVERIFY(first);
        // TabFocus means the action is reached by the keyboard, but a mouse press does not move
        // focus to it.
        QCOMPARE(first->focusPolicy(), Qt::TabFocus);
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QCOMPARE(w.openedTitle(), strings::t("new_sale"));
    }

    // Tab visits the controls in reading order (the header with, when narrow, its sync
    // chip first, the actions, the stock column, then the recent sales) and the page scrolls to each one it
    // reaches.
    void tabGoesThroughTheControlsInReadingOrder_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("order");
        // Each of the seven stock cards and the three recent sale rows is one tab stop, in the
        // order shown.
        const QStringList cards(7, u"typeCard"_s);
        const QStringList rows(3, u"saleRow"_s);
        QTest::newRow("wide") << 1280
                              << (QStringList{u"todayFigure"_s, u"todayPayments"_s, u"totalUdhaar"_s,
                                              u"action_new_sale"_s, u"action_receive_payment"_s,
                                              u"action_new_purchase"_s, u"action_add_customer"_s,
                                              u"action_prices"_s, u"stockViewAll"_s, u"lowStockPurchase"_s}
                                  << cards << u"salesViewAll"_s << rows);
        // Narrow lacks action_new_sale among the actions, starts with the sync chip, and reaches
        // low stock through lowStockTap instead of lowStockPurchase.
        QTest::newRow("narrow") << 860
                                << (QStringList{u"syncChip"_s, u"todayFigure"_s, u"todayPayments"_s,
                                                u"totalUdhaar"_s, u"action_receive_payment"_s,
                                                u"action_new_purchase"_s, u"action_add_customer"_s,
                                                u"action_prices"_s, u"stockViewAll"_s, u"lowStockTap"_s}
                                    << cards << u"salesViewAll"_s << rows);
    }
    void tabGoesThroughTheControlsInReadingOrder() {
        QFETCH(int, width);
        QFETCH(QStringList, order);
        Busy shop;
        // A 600 height is short enough that later controls sit below the viewport, so the
        // visibility check really tests the scrolling.
        Dash w({}, {width, 600}, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        QWidget* first = testing::child<QWidget>(w.shown(), order.first());
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        QStringList seen;
        QScrollArea* area = w.page->scrollArea();
        for (int i = 0; i < order.size(); ++i) {
            QWidget* at = QApplication::focusWidget();
            QVERIFY(at && w.shown()->isAncestorOf(at));
            seen << at->objectName();
            // Wholly inside the viewport once the focus is there.
            const QRect r(at->mapTo(area->viewport(), QPoint(0, 0)), at->size());
            QVERIFY2(area->viewport()->rect().contains(r), qPrintable(at->objectName()));
            QTest::keyClick(at, Qt::Key_Tab);
        }
        QCOMPARE(seen, order);
        // Round again: back to the first.
        QCOMPARE(QApplication::focusWidget(), first);
    }

    // The wheel turned on upwards three notches at the top of the narrow layout reads the
    // figures again (the desktop's pull to refresh); further down it only scrolls, and the
    // wide layout has no pull.
    void pullingAtTheTopReadsAgain() {
        Busy shop;
        Dash w({}, {860, 600}, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        QScrollArea* area = w.page->scrollArea();
        QWidget* vp = area->viewport();
        // angleDelta (0, 120) is one wheel notch upward, sent at 40 px below the viewport's top.
        // The lambda captures vp by reference, so reassigning vp later redirects the events.
        const auto wheelUp = [&vp] {
            const QPointF at(vp->width() / 2.0, 40);
            QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &e);
        };
        auto* spinner = testing::child<QWidget>(area, u"pullSpinner"_s);
        QVERIFY(spinner);
        const int loads = w.page->view()->serial();
        wheelUp();
        wheelUp();
        // Two notches are not enough to start a read; the third bumps the serial by exactly one.
        QCOMPARE(w.page->view()->serial(), loads);
        wheelUp();
        QCOMPARE(w.page->view()->serial(), loads + 1);
        QVERIFY(spinner->isVisible());
        {
            // It stands on the navy band and must show there: white around the arc.
            const QRect at(spinner->mapTo(w.win.get(), QPoint(0, 0)), spinner->size());
            const QImage img = w.win->grab(at).toImage();
            int white = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) > 235) ++white;
            QVERIFY2(white > img.width() * img.height() / 3, qPrintable(QString::number(white)));
        }
        QVERIFY(w.settled());
        QVERIFY(!spinner->isVisible());

        // Scrolled down, the wheel scrolls and reads nothing.
        QScrollBar* bar = area->verticalScrollBar();
        // Away from the top, the three notches must move the scroll bar up and leave the serial
        // where the pull left it.
        bar->setValue(300);
        for (int i = 0; i < 3; ++i) wheelUp();
        QVERIFY(bar->value() < 300);
        QCOMPARE(w.page->view()->serial(), loads + 1);

        w.resizeTo(1280);
        QVERIFY(w.settled());
        QVERIFY(w.page->wideShown());
        // The layout switch may have replaced the viewport, so vp is taken again before the wide
        // layout's wheel events.
        vp = w.page->scrollArea()->viewport();
        for (int i = 0; i < 3; ++i) wheelUp();
        QTest::qWait(20);
        QCOMPARE(w.page->view()->serial(), loads + 1);
    }

    void aSaleRowOpensThatSale() {
        Busy shop;
        Dash w({}, testing::kWindowSize, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        const QList<QWidget*> rows = w.shown()->findChildren<QWidget*>(u"saleRow"_s);
        QCOMPARE(rows.size(), 3);
        const QList<Sale> recent = Repo::sales(u"0000"_s, u"9999"_s, 6);
        // Newest first: the later sale of today heads the list.
        QCOMPARE(testing::textOf(rows.first(), u"saleName"_s), u"Bilal Hotel"_s);
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        auto* detail = qobject_cast<SaleDetailPage*>(w.root->top());
        QVERIFY(detail);
        // The clicked top row must open the sale that Repo::sales lists first for this range, so
        // row order and sale order agree.
        QCOMPARE(detail->saleId(), recent.first().id);
    }

    void aSalesmanSeesLessAndCannotPress() {
        Busy shop;
        // Sync mode online with role salesman is the setting pair that limits what the page
        // offers.
        Dash w({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}}, testing::kWindowSize,
               [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        QVERIFY(w.page->wideShown());
        // In the wide layout a salesman gets three actions only, with no purchase and no prices.
        QCOMPARE(w.actionNames(), (QStringList{u"new_sale"_s, u"receive_payment"_s, u"add_customer"_s}));
        QCOMPARE(w.count(u"stockViewAll"_s), 0);
        QCOMPARE(w.count(u"lowStockPurchase"_s), 0);
        // Still shown to him: the counts, the low-stock warning and the stock cards.
        QCOMPARE(w.tile("full"), u"40"_s);
        QCOMPARE(w.count(u"lowStock"_s), 1);
        const QList<dashboard::TypeCard*> cards = w.shown()->findChildren<dashboard::TypeCard*>();
        QCOMPARE(cards.size(), 7);
        for (auto* c : cards) QVERIFY(!c->tappable());
        // Tiles and stock cards still take clicks but open nothing; depth staying at one proves no
        // screen was pushed.
        QVERIFY(testing::click(w.shown(), u"tile_full"_s));
        QTest::mouseClick(cards.first(), Qt::LeftButton);
        QCOMPARE(w.root->depth(), 1);

        w.resizeTo(860);
        QVERIFY(w.settled());
        QVERIFY(!w.page->wideShown());
        // The narrow layout gives a salesman a different set of four, including sales and udhaar
        // shortcuts.
        QCOMPARE(w.actionNames(),
                 (QStringList{u"receive_payment"_s, u"sales"_s, u"add_customer"_s, u"udhaar"_s}));
        QVERIFY(testing::click(w.shown(), u"lowStockTap"_s));
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(testing::click(w.shown(), u"action_udhaar"_s));
        QCOMPARE(w.openedTitle(), strings::t("udhaar_payments"));
    }

    void resizingSwitchesLayoutsWithoutReloading() {
        Busy shop;
        Dash w({}, {1000, 700}, [&] { shop.seed(); });
        w.follow();
        QVERIFY(w.settled());
        const int loads = w.page->view()->serial();
        QVERIFY(w.page->wideShown());
        // 899 is one below the switch, so the narrow body must be built from the same data.
        w.resizeTo(899);
        QVERIFY(w.settled());
        QVERIFY(!w.page->wideShown());
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(18000));
        QCOMPARE(testing::textOf(w.shown(), u"heroDate"_s), fmt::fDay(QDateTime::currentDateTime()));
        w.snap(u"dashboard_narrow_busy_en"_s);
        w.resizeTo(900);
        QVERIFY(w.settled());
        QVERIFY(w.page->wideShown());
        // An unchanged serial after two switches means a layout change rebuilds from the loaded
        // data without reading again.
        QCOMPARE(w.page->view()->serial(), loads);
    }

    void gettingStartedFollowsTheRecords() {
        Dash w;
        w.follow();
        QVERIFY(w.settled());
        auto progress = [&] { return testing::textOf(w.shown(), u"gsProgress"_s); };
        auto done = [&](int n) {
            auto* row = testing::child<QWidget>(w.shown(), u"gsStep"_s + QString::number(n));
            return row && row->property("done").toBool();
        };
        // A shop with no records starts with all three steps open, each with its own button.
        QCOMPARE(progress(), u"0 / 3 steps done"_s);
        QCOMPARE(w.shown()->findChildren<QWidget*>(u"gsButton"_s).size(), 3);
        // A new shop: no sales, and the recent-sales card points to the New Sale button.
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(0));
        auto* empty = testing::child<EmptyState>(w.shown(), u"noSalesYet"_s);
        QVERIFY(empty);
        QCOMPARE(empty->text(), strings::t("no_sales_yet"));
        w.snap(u"dashboard_wide_new_en"_s);

        QVERIFY(w.reloadAfter([] { testing::addCustomer(u"Ali Raza"_s); }));
        QCOMPARE(progress(), u"1 / 3 steps done"_s);
        // Adding a customer completes step 2 alone, and its button disappears.
        QVERIFY(!done(1) && done(2) && !done(3));
        QCOMPARE(w.shown()->findChildren<QWidget*>(u"gsButton"_s).size(), 2);
        qint64 type = 0;
        // A type with no stock does not complete a step; the progress stays at one of three.
        QVERIFY(w.reloadAfter([&] { type = testing::addCylType(u"Shop 11.8"_s, 11.8, 3000, 2700); }));
        QCOMPARE(progress(), u"1 / 3 steps done"_s);
        // Buying five of the type (13500, five at 2700) completes step 1.
        QVERIFY(w.reloadAfter([&] { testing::buy(std::nullopt, {testing::buyLine(type, 5)}, 13500); }));
        QCOMPARE(progress(), u"2 / 3 steps done"_s);
        QVERIFY(done(1) && done(2) && !done(3));
        QVERIFY(w.reloadAfter([&] {
            testing::SaleOpts o;
            o.paid = 3000;
            testing::sell(std::nullopt, {testing::cylLine(type, 1, 1)}, o);
        }));
        // The first sale finishes the last step, and the card is removed.
        QCOMPARE(w.count(u"gettingStarted"_s), 0);
    }

    void gettingStartedStockStepRefusesASalesman() {
        Dash w({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}});
        w.follow();
        QVERIFY(w.settled());
        // A new shop shown to a salesman still lists all three step buttons; the first one is
        // refused on press.
        const QList<QWidget*> buttons = w.shown()->findChildren<QWidget*>(u"gsButton"_s);
        QCOMPARE(buttons.size(), 3);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QCOMPARE(w.root->depth(), 1);
        QCOMPARE(w.toastText(), strings::t("not_for_role"));
        // The calm navy toast, not the red one of a failed action, and never with the
        // tick of a success: its icon is not the one a success toast of the same text
        // shows.
        common::Toast* toast = w.toast();
        const QImage shot = toast->grab().toImage();
        // A pixel eight in from the right edge, at mid height, must carry the theme's navy, which
        // marks the notice look.
        QCOMPARE(shot.pixelColor(shot.width() - 8, shot.height() / 2 - 1), theme::color(theme::navy));
        QCOMPARE(toast->look(), common::ToastLook::notice);
        // The icon area runs from x 12 across the icon size plus 8, over the toast's full height.
        const QRect icon(12, 0, common::Toast::kIconSize + 8, shot.height());
        common::showToast(w.root, strings::t("not_for_role"));
        const QImage success = w.toast()->grab().toImage();
        QCOMPARE(success.size(), shot.size());
        // A success toast of the same text must differ in the icon area, and showNotice must
        // reproduce the refusal's icon exactly.
        QVERIFY(shot.copy(icon) != success.copy(icon));
        common::showNotice(w.root, strings::t("not_for_role"));
        QCOMPARE(w.toast()->grab().toImage().copy(icon), shot.copy(icon));
        w.snap(u"dashboard_salesman_stock_step"_s);
        // The last step button is not refused for a salesman and opens the new sale screen.
        QTest::mouseClick(buttons.last(), Qt::LeftButton);
        QCOMPARE(w.openedTitle(), strings::t("new_sale"));
    }

    void noSalesYetPointsToTheNewSaleButton_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("button");
        QTest::newRow("en") << u"en"_s << u"New Sale (F2)"_s;
        QTest::newRow("ur") << u"ur"_s << u"Nayi sale (F2)"_s;
    }
    void noSalesYetPointsToTheNewSaleButton() {
        QFETCH(QString, lang);
        QFETCH(QString, button);
        // 860 wide gives the narrow layout, where the empty-state text refers to the top bar's
        // button.
        Dash w({{u"lang"_s, lang}}, {860, 800});
        const QString text = strings::t("no_sales_yet");
        QVERIFY2(text.contains(button), qPrintable(text));
        // The button it names is the top bar's, as that bar labels it.
        QVERIFY(button.startsWith(strings::t("new_sale")));
        // The text must not use words for a round or tapped phone button, in either language,
        // case-insensitively.
        for (const QString& phone : {u"round"_s, u"Tap"_s, u"Gol"_s})
            QVERIFY2(!text.contains(phone, Qt::CaseInsensitive), qPrintable(text));
        w.follow();
        QVERIFY(w.settled());
        QVERIFY(!w.page->wideShown());
        QCOMPARE(testing::child<EmptyState>(w.shown(), u"noSalesYet"_s)->text(), text);
        QVERIFY(testing::click(w.shown(), u"emptyNewSale"_s));
        QCOMPARE(w.openedTitle(), strings::t("new_sale"));
    }

    // Start-up's read ahead runs before the jobs already waiting on the worker, and the
    // first page shows it without reading again; a page made after the records moved, or
    // on another day, reads for itself. Either way the page follows later changes.
    void firstFiguresComeFromTheReadAhead_data() {
        // "change" bumps the bus after the read ahead and "midnight" moves the clock to the next
        // day. Either one must make the page read for itself and see the waiting customer.
        QTest::addColumn<QString>("between");  // what happens after the read ahead, before the page
        QTest::addColumn<qint64>("first");     // customers in the first figures shown
        QTest::newRow("nothing") << QString() << qint64(0);
        QTest::newRow("the records moved") << u"change"_s << qint64(1);
        QTest::newRow("the day turned") << u"midnight"_s << qint64(1);
    }

    void firstFiguresComeFromTheReadAhead() {
        QFETCH(QString, between);
        QFETCH(qint64, first);
        const QDate day = QDate::currentDate();
        // At 23:59 one minute remains, so the "midnight" row can move the wall clock to 00:01 of
        // the next day.
        ui_clock::setWall(QDateTime(day, QTime(23, 59)));
        QSemaphore held;
        bool released = false;
        // The guard releases the held job if a check returns early, which would otherwise leave
        // the worker blocked. It also drops any unused read ahead so it cannot reach a later test.
        const auto letGo = qScopeGuard([&] {
            if (!released) held.release();
            DashboardPage::dropReadAhead();
        });
        QFuture<void> write;
        Dash w({}, testing::kWindowSize, [&] {
            (void)AppDb::run([&held] { held.acquire(); });
            // A write already waiting, which tells no screen: only the order of the two
            // jobs decides whether the figures count it.
            write = Repo::run([] {
                // The change hook is removed for the write and put back afterwards, so this
                // customer never bumps the bus.
                const auto hook = std::exchange(Repo::changeHook, nullptr);
                testing::addCustomer(u"Waiting"_s);
                Repo::changeHook = hook;
            });
            // Queued after both jobs, the read ahead is expected to run before them. In the
            // "nothing" row it therefore sees no customers.
            DashboardPage::readAhead(&w.bus);
            if (between == u"change"_s) w.bus.bump();
            if (between == u"midnight"_s) ui_clock::setWall(QDateTime(day.addDays(1), QTime(0, 1)));
        });
        held.release();
        released = true;
        w.follow();
        QVERIFY(w.settled());
        // The figures may be on screen before the write behind them is done.
        QTRY_VERIFY(write.isFinished());
        // Serial 1 means the page made exactly one load: either it took the read ahead, or it made
        // its own single read.
        QCOMPARE(w.page->view()->serial(), 1);
        QCOMPARE(w.page->view()->data()->customers, first);
        // Taken once: the next page reads for itself.
        DashboardPage second;
        QTRY_VERIFY(second.view()->isLoaded());
        QCOMPARE(second.view()->data()->customers, qint64(1));
        QVERIFY(w.reloadAfter([&] { w.bus.bump(); }));
        QCOMPARE(w.page->view()->data()->customers, qint64(1));
    }

    void midnightMovesTodayOn() {
        const QDate day = QDate::currentDate();
        // Ten seconds before midnight: five seconds later it is still today, and fifteen seconds
        // later it is the next day.
        ui_clock::setWall(QDateTime(day, QTime(23, 59, 50)));
        Dash w({}, testing::kWindowSize, [&] {
            const qint64 t = testing::addCylType(u"Shop 11.8"_s, 11.8, 3000, 2700, 10);
            testing::SaleOpts o;
            o.paid = 3000;
            o.date = QDateTime(day, QTime(9, 0));
            o.chargeDeposit = false;
            testing::sell(std::nullopt, {testing::cylLine(t, 1, 1)}, o);
        });
        w.follow();
        QVERIFY(w.settled());
        QCOMPARE(w.page->today(), day);
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(3000));
        const int loads = w.page->view()->serial();
        ui_clock::advance(5000);
        // At 23:59:55 nothing has reloaded; the next ten seconds cross midnight and start a read.
        QCOMPARE(w.page->view()->serial(), loads);
        ui_clock::advance(10000);
        QVERIFY(w.settled());
        QVERIFY(w.page->view()->serial() > loads);
        QCOMPARE(w.page->today(), day.addDays(1));
        QCOMPARE(w.fit(u"todayTotal"_s), fmt::money(0));
        auto* week = testing::child<dashboard::WeekBars>(w.shown(), u"weekBars"_s);
        QVERIFY(week);
        // Yesterday's sale is now the sixth column, not today's.
        QCOMPARE(week->week().bars[5].amount, u"3.0k"_s);
        QCOMPARE(week->week().bars[6].amount, QString());
    }

    void theShellsDateMovesOnAtMidnight() {
        const QDate day = QDate::currentDate();
        ui_clock::setWall(QDateTime(day, QTime(23, 59, 30)));
        // Only setup is marked as done here; the shell is opened without a dashboard wrapper.
        testing::ShopWindow w({{u"setup_done"_s, u"1"_s}});
        auto* shell = w.open(new DesktopShell(w.app.get()));
        // Each expected date is formatted from noon of its day, so only the date part is compared.
        QCOMPARE(testing::textOf(shell, u"topDate"_s), fmt::fDay(QDateTime(day, QTime(12, 0))));
        ui_clock::advance(20000);
        // Twenty seconds on, it is 23:59:50 and the date has not moved; another twenty seconds
        // passes midnight.
        QCOMPARE(testing::textOf(shell, u"topDate"_s), fmt::fDay(QDateTime(day, QTime(12, 0))));
        ui_clock::advance(20000);
        QCOMPARE(testing::textOf(shell, u"topDate"_s), fmt::fDay(QDateTime(day.addDays(1), QTime(12, 0))));
        // And the next night too.
        ui_clock::advance(24LL * 3600 * 1000);
        QCOMPARE(testing::textOf(shell, u"topDate"_s), fmt::fDay(QDateTime(day.addDays(2), QTime(12, 0))));
    }

    // Many low types make a line longer than the card: it stays one line, cut with an
    // ellipsis, the whole list kept in the label and its tool tip.
    void aLongLowStockLineIsCutOnOneLine_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        QTest::newRow("en wide") << u"en"_s << 1280;
        QTest::newRow("en narrow") << u"en"_s << 860;
        QTest::newRow("ur wide") << u"ur"_s << 1280;
        QTest::newRow("ur narrow") << u"ur"_s << 860;
    }
    void aLongLowStockLineIsCutOnOneLine() {
        QFETCH(QString, lang);
        QFETCH(int, width);
        Dash w({{u"lang"_s, lang}}, {width, 800}, [] {
            // Eight types added with no stock arguments are all low, giving a line with eight
            // entries.
            for (int i = 1; i <= 8; ++i) testing::addCylType(u"Commercial %1"_s.arg(i), 45.4, 12000, 11000);
        });
        w.follow();
        QVERIFY(w.settled());
        QCOMPARE(w.page->wideShown(), width >= 900);
        // Posted layout requests are flushed first, so the label has its final width before the
        // elision check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* line = testing::child<QLabel>(w.shown(), u"lowStockLine"_s);
        QVERIFY(line);
        QVERIFY(line->text().contains(u"Commercial 8: 0 "_s + strings::t("full")));
        QVERIFY(testing::showsOneElidedLine(line));
        // The tool tip equals the label's text, which holds the whole list, even though only part
        // of it is painted.
        QCOMPARE(line->toolTip(), line->text());
        QVERIFY(w.unsqueezed());
        testing::snap(testing::child<QWidget>(w.shown(), u"lowStock"_s),
                      u"dashboard_low_stock_long_%1_%2"_s.arg(width >= 900 ? u"wide"_s : u"narrow"_s, lang));
    }

    // A stock card's line is shrunk to the card, not cut at its edge, and the getting-
    // started buttons keep their labels at full size, in both languages.
    void stockLineAndStepButtonsFit_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void stockLineAndStepButtonsFit() {
        QFETCH(QString, lang);
        Dash w({{u"lang"_s, lang}}, testing::kWindowSize,
               [] { testing::addCylType(u"Big 11.8"_s, 11.8, 3000, 2700, 1250, 340); });
        w.follow();
        QVERIFY(w.settled());
        dashboard::TypeCard* card = nullptr;
        for (dashboard::TypeCard* c : w.shown()->findChildren<dashboard::TypeCard*>())
            if (c->type().name == u"Big 11.8"_s) card = c;
        QVERIFY(card);
        // The amber "empty" part is painted, and ends inside the card's right margin.
        const QImage img = card->grab().toImage();
        int right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // A pixel counts as amber when red exceeds blue by more than 80 and exceeds green
                // by between 30 and 110. right keeps the largest such x.
                const int rb = c.red() - c.blue(), rg = c.red() - c.green();
                if (rb > 80 && rg > 30 && rg < 110) right = std::max(right, x);
            }
        // The amber part must reach past the card's middle yet end at least 12 px before its right
        // edge.
        QVERIFY2(right > card->width() / 2 && right < card->width() - 12,
                 qPrintable(u"amber up to %1 of %2"_s.arg(right).arg(card->width())));
        const QList<Button*> buttons = w.shown()->findChildren<Button*>(u"gsButton"_s);
        // With this seed two step buttons remain, and each must be at least its size hint and 112
        // px wide and lie wholly inside the window.
        QCOMPARE(buttons.size(), 2);
        for (Button* b : buttons) {
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
            QVERIFY(b->width() >= 112);
            const QRect r(b->mapTo(w.win.get(), QPoint(0, 0)), b->size());
            QVERIFY(w.win->rect().contains(r));
        }
        w.snap(u"dashboard_stock_line_"_s + lang);
    }

    // Both layouts, a new and a busy shop, in both languages, for a person to look at.
    void screenshots_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("width");
        // Two languages, new or busy, and two widths give eight rows.
        for (const QString& lang : {u"en"_s, u"ur"_s})
            for (bool busy : {false, true})
                for (int width : {1280, 860})
                    QTest::addRow("%s %s %d", qPrintable(lang), busy ? "busy" : "new", width)
                        << lang << busy << width;
    }
    void screenshots() {
        QFETCH(QString, lang);
        QFETCH(bool, busy);
        QFETCH(int, width);
        Busy shop;
        Dash w({{u"lang"_s, lang}}, {width, 800}, [&] {
            if (busy) shop.seed();
        });
        w.follow();
        QVERIFY(w.settled());
        QCOMPARE(w.page->wideShown(), width >= 900);
        QCOMPARE(w.fit(u"greeting"_s), strings::t("greeting") + u", Imran Khan"_s);
        // Only the new shop, with no records, shows the getting-started card.
        QCOMPARE(w.count(u"gettingStarted"_s), busy ? 0 : 1);
        QVERIFY(w.unsqueezed());
        w.snap(u"dashboard_%1_%2_%3"_s.arg(width >= 900 ? u"wide"_s : u"narrow"_s,
                                           busy ? u"busy"_s : u"new"_s, lang));
    }
};

TANKORA_TEST_MAIN(TstDashboardPage)
#include "tst_dashboard_page.moc"
