// The keys as a person sends them, through a real X server (a private Xvfb, Qt on xcb):
// the program's real start on a shop, keys typed by XTEST and the screen's own pixels.
// Tab on a new sale opened with F2 takes the same path every time, stays on the screen
// and shows each stop; a held Enter, repeated by the server itself, answers no danger
// question. Screenshots in English and Roman Urdu with TANKORA_SHOTS.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTableView>

#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/app_test.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/x_server.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/desktop_shell.h"
#include "ui/lock_page.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/purchases/purchases_page.h"
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sale_tile.h"
#include "ui/sales/sales_page.h"
#include "ui/settings/settings_page.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/desk_table.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The program's start; the X server's keys then go to its window.
struct Running : testing::MainWindow {
    Running() { focused = testing::xserver::focusWindow(&window); }
    bool focused = false;
    DesktopShell* shell() const { return screen<DesktopShell>(); }
    Navigator* content() const { return shell() ? shell()->contentNavigator() : nullptr; }
    QWidget* modal() const { return nav() && nav()->topIsModal() ? nav()->top() : nullptr; }
    // Opens `page` in the content area and waits until its control `name` can be
    // pressed; that control, or null.
    QWidget* openAt(QWidget* page, const QString& name) {
        content()->push(page);
        content()->finishTransition();
        QWidget* w = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                w = page->findChild<QWidget*>(name);
                return w && w->isVisible() && w->isEnabled();
            },
            5000);
        return w && w->isVisible() ? w : nullptr;
    }
};

// The focus moves away from `from` (a key was handled); the widget that has it now.
QWidget* focusAfter(const QWidget* from) {
    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() != from; },
                          3000);
    return QApplication::focusWidget();
}

// Where a stop shows its focus: a field's frame around its editor, else the stop itself.
QWidget* lookOf(QWidget* stop) {
    if (qobject_cast<QLineEdit*>(stop) || qobject_cast<QComboBox*>(stop))
        if (QWidget* frame = stop->parentWidget(); frame && frame->objectName() == u"fieldFrame"_s)
            return frame;
    return stop;
}

QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The pixels near the edge of `look` (5 wide, where a ring or a field's border lies)
// that changed between the two pictures of it.
int edgeChange(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool edge = x < 5 || y < 5 || x >= a.width() - 5 || y >= a.height() - 5;
            if (!edge) continue;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                60)
                ++n;
        }
    return n;
}

// Every Return the application gets, as "press"/"release" with "rep" for the repeats the
// X server marked, and the control it went to.
struct KeyLog : QObject {
    KeyLog() { qApp->installEventFilter(this); }
    ~KeyLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && o->isWidgetType()) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return && (o == QApplication::focusWidget()))
                seen << QString::fromLatin1(e->type() == QEvent::KeyPress ? "press" : "release") +
                            (k->isAutoRepeat() ? u" rep "_s : u" "_s) + o->objectName();
        }
        return false;
    }
    QStringList seen;
};

int lineOf(const NewSalePage* page, qint64 typeId) {
    const QList<SaleLine> lines = page->draft().lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].type.id == typeId) return i;
    return -1;
}

QStringList dump() {
    return testing::shopDump(AppDb::filePath());
}

// One text per stored row of `sql` (its column "row"), read on the database worker.
QStringList rowsOf(const QString& sql) {
    auto f = Repo::run([sql] {
        QStringList out;
        for (const Row& r : testing::query(sql.toStdString())) out << r.text("row");
        return out;
    });
    return testing::finished(f) ? f.result() : QStringList{u"(no answer)"_s};
}

// The rows of `sql` once `count` are stored, or once nothing more came for `idleMs`
// while no key waits for a screen (a burst lost waits no longer than that), at most 3 min.
QStringList rowsWhenStored(const QString& sql, int count, int idleMs = 8000) {
    QStringList rows = rowsOf(sql);
    QElapsedTimer still, all;
    still.start();
    all.start();
    while (rows.size() < count && (nav::heldKeys() > 0 || still.elapsed() < idleMs) && all.elapsed() < 180000) {
        QTest::qWait(100);
        const QStringList now = rowsOf(sql);
        if (now != rows || nav::heldKeys() > 0) still.restart();
        rows = now;
    }
    return rows;
}

// The keys of `bursts` typed as one stream, without a pause between keys or bursts.
bool typeAhead(const QList<QStringList>& bursts) {
    QStringList all{u"key"_s, u"--delay"_s, u"0"_s};
    for (const QStringList& b : bursts) all << b;
    return testing::xserver::xdotool(all, 60000);
}

// Whether `w` lies inside a control named `name`.
bool inside(const QWidget* w, const QString& name) {
    for (; w; w = w->parentWidget())
        if (w->objectName() == name) return true;
    return false;
}

// The Tabs from the focus of a screen just shown to the first stop that `is` accepts, as
// the X server's keys walk them; -1 when 80 find none.
int tabsTo(const std::function<bool(QWidget*)>& is) {
    for (int n = 0; n <= 80; ++n) {
        QWidget* at = QApplication::focusWidget();
        if (at && is(at)) return n;
        if (!testing::xserver::keys({u"Tab"_s})) return -1;
        if (focusAfter(at) == at) {
            qWarning("Tab stays on %s", qPrintable(testing::namesOf({at}).join(u""_s)));
            return -1;
        }
    }
    return -1;
}

// A click of the X server's pointer on the middle of `w` (or of `local` inside it).
bool clickOn(const QWidget* w, std::optional<QPoint> local = std::nullopt) {
    const QPoint at = w->mapToGlobal(local.value_or(w->rect().center()));
    return testing::xserver::xdotool(
        {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
}

// The window away long enough to lock (hidden 130 s), shown and given the keys again,
// and the PIN 1234 clicked on the lock's keypad, as a cashier comes back.
bool awayAndBack(Running& r) {
    // The absence on the test's clock, so that nothing waits 130 s.
    ui_clock::setManual(true);
    const auto back = qScopeGuard([] { ui_clock::setManual(false); });
    r.window.hide();
    ui_clock::advance(130000);
    r.window.show();
    // Mapped first (the server refuses the keys' focus to a window not shown yet), and
    // the window's own going away handled, as a window manager would have it.
    if (!QTest::qWaitForWindowExposed(&r.window)) return false;
    QTest::qWait(500);
    if (!testing::xserver::focusWindow(&r.window)) return false;
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &r.window; })) return false;
    LockPage* lock = nullptr;
    if (!QTest::qWaitFor([&] { return (lock = qobject_cast<LockPage*>(r.nav()->top())) && lock->isVisible(); }))
        return false;
    r.nav()->finishTransition();
    for (const QString& d : {u"1"_s, u"2"_s, u"3"_s, u"4"_s}) {
        auto* key = lock->findChild<QWidget*>(u"key"_s + d);
        if (!key || !clickOn(key)) return false;
        QTest::qWait(50);
    }
    return QTest::qWaitFor([&] { return !LockScreen::showing() && !qobject_cast<LockPage*>(r.nav()->top()); });
}

// A shown sale row of the dashboard for `sale`, or null.
SaleTile* tileOf(QWidget* page, qint64 sale) {
    for (SaleTile* t : page->findChildren<SaleTile*>())
        if (t->isVisible() && t->sale().id == sale) return t;
    return nullptr;
}

QString focusText() {
    QWidget* f = QApplication::focusWidget();
    QString out = f ? testing::namesOf({f}).join(u""_s) : u"(nothing)"_s;
    if (auto* t = qobject_cast<SaleTile*>(f)) out += u" sale "_s + QString::number(t->sale().id);
    // Where the window would give it when active again, and whether it is.
    if (QWidget* top = QApplication::topLevelWidgets().value(0); top && !f) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->focusWidget()) top = w;
        out += u"; window's "_s + (top->focusWidget() ? testing::namesOf({top->focusWidget()}).join(u""_s) : u"none"_s) +
               (QApplication::activeWindow() ? u", active"_s : u", no active window"_s);
    }
    return out;
}

}  // namespace

class TstX11Keys : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        testing::useAppStyle();
        // The pointer out of the window: nothing shows a hover look meanwhile.
        QVERIFY(testing::xserver::xdotool({u"mousemove"_s, u"1390"_s, u"890"_s}));
    }
    void init() {
        AppDb::setWorkerOnly(false);
        testing::freshShop();
        Repo::saveSettings({{u"shop_name"_s, u"Bismillah Gas"_s},
                            {u"owner_name"_s, u"Imran Khan"_s},
                            {u"lang"_s, u"en"_s},
                            {u"setup_done"_s, u"1"_s}});
        shop_ = testing::addSmallShop();
        customer_ = testing::addCustomer(u"Ali Raza"_s, 0, u"retail"_s, u"03001234567"_s);
        testing::SaleOpts paid;
        paid.paid = 1000;
        sale_ = testing::sell(customer_, {testing::cylLine(shop_.cyl11, 1)}, paid);
        AppDb::close();
    }
    void cleanup() { nav::setFirstLoadDelay(0); }

    // F2, the kilograms of loose gas typed, then Tab round the whole screen: the same
    // stops both times, in the same order, "Save sale" among them and every one on the
    // new sale (past "Save sale" Tab comes round to the screen's first stop, never to the
    // sidebar), each showing that it has the focus (the screen's pixels at its edge
    // change when it loses it).
    void tabPathFromF2IsStableAndEveryStopShows_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void tabPathFromF2IsStableAndEveryStopShows() {
        QFETCH(QString, lang);
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        if (lang != u"en"_s) QVERIFY(r.save({{u"lang"_s, lang}}));
        QVERIFY(r.shell());
        QList<QStringList> walks;
        for (int round = 0; round < 2; ++round) {
            QTRY_VERIFY(QApplication::focusWidget() && r.shell()->isAncestorOf(QApplication::focusWidget()));
            QVERIFY(testing::xserver::keys({u"F2"_s}));
            QTRY_COMPARE(r.content()->depth(), 2);
            auto* page = qobject_cast<NewSalePage*>(r.content()->top());
            QVERIFY(page);
            QTRY_VERIFY(page->loaded());
            r.content()->finishTransition();
            QWidget* save = page->saveButton();
            QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
            QWidget* first = QApplication::focusWidget();
            QStringList walk{testing::namesOf({first})};
            QWidget* at = first;
            bool typed = false;
            bool saved = false;
            // Once round and one stop on, so that the first stop is looked at as Tab brings it.
            for (int i = 0; i < 60 && (i < 2 || walk[walk.size() - 2] != walk.first()); ++i) {
                if (!typed && testing::namesOf({at}).join(u""_s).endsWith(u"kgField"_s)) {
                    QVERIFY(testing::xserver::keys({u"2"_s, u"period"_s, u"5"_s}));
                    QTRY_COMPARE(page->draft().lines[lineOf(page, shop_.gas)].kg, 2.5);
                    typed = true;
                }
                // The stop as the screen shows it with the focus, then once Tab took it on.
                QWidget* look = lookOf(at);
                const QImage focused = testing::xserver::screenPixels(onScreen(look));
                QVERIFY(testing::xserver::keys({u"Tab"_s}));
                QWidget* next = focusAfter(at);
                QVERIFY(next);
                walk << testing::namesOf({next});
                QVERIFY2(page->isAncestorOf(next),
                         qPrintable(u"Tab left the screen: "_s + walk.join(u", "_s)));
                saved = saved || next == save;
                QTest::qWait(150);
                if (i > 0) {
                    const QImage plain = testing::xserver::screenPixels(onScreen(look));
                    const int need = std::max(24, std::min(look->width(), look->height()));
                    QVERIFY2(edgeChange(focused, plain) >= need,
                             qPrintable(u"no focus look on "_s + walk[walk.size() - 2] + u" in "_s +
                                        walk.join(u", "_s)));
                }
                if (round == 0 && next == save) testing::snap(&r.window, u"x11_new_sale_"_s + lang);
                if (round == 0 && next == first) testing::snap(&r.window, u"x11_new_sale_round_"_s + lang);
                at = next;
            }
            QVERIFY(typed);
            QVERIFY2(saved, qPrintable(walk.join(u", "_s)));
            QCOMPARE(walk[walk.size() - 2], walk.first());
            walks << walk;
            r.content()->popToFirst();
            r.content()->finishTransition();
        }
        QCOMPARE(walks[1], walks[0]);
    }

    // Enter held down for two seconds (the X server repeats it) on what asks: each danger
    // question stays open on its safe choice, and the records stay, to the last row. The
    // deletion of all data asks twice: the held key answers neither.
    void heldEnterAnswersNoQuestion_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("yesFirst");  // questions answered Delete by a plain press first
        QTest::newRow("delete all data") << u"delete-all"_s << 0;
        QTest::newRow("delete all data, sure?") << u"delete-all"_s << 1;
        QTest::newRow("sale delete") << u"sale"_s << 0;
    }
    void heldEnterAnswersNoQuestion() {
        QFETCH(QString, what);
        QFETCH(int, yesFirst);
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        QWidget* asks = what == u"sale"_s ? r.openAt(new SaleDetailPage(sale_), u"deleteAction"_s)
                                          : r.openAt(new SettingsPage, u"deleteAllTile"_s);
        QVERIFY(asks);
        // The page settles first (a settings page builds its tiles anew as the shop loads).
        const QString name = asks->objectName();
        QTest::qWait(300);
        QTRY_VERIFY((asks = r.content()->top()->findChild<QWidget*>(name)) && asks->isVisible());
        asks->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(asks->hasFocus());
        const QStringList before = dump();
        QVERIFY(!before.isEmpty());
        if (yesFirst) {
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Tab"_s}));
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), u"okButton"_s);
            asks = QApplication::focusWidget();
        }
        const QPointer<QWidget> earlier = r.modal();
        KeyLog log;
        QVERIFY(testing::xserver::hold(u"Return"_s, 2000));
        QTest::qWait(300);
        QWidget* question = r.modal();
        QVERIFY2(question && question != earlier.data() && question->objectName() == u"confirmDialog"_s,
                 qPrintable(u"the held Enter answered the question: on top "_s +
                            (question ? question->objectName() : u"no dialog"_s) + u", records "_s +
                            (dump() == before ? u"kept"_s : u"changed"_s) + u"; keys "_s +
                            log.seen.join(u", "_s)));
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), u"cancelButton"_s);
        QCOMPARE(dump(), before);
        QVERIFY(testing::xserver::keys({u"Escape"_s}));
        QTRY_VERIFY(r.modal() != question);
        QTest::qWait(200);
        QCOMPARE(dump(), before);
    }

    // Whole walk-in sales typed as one stream of bursts, each F2, the Tabs to the 11.8 kg
    // quantity, a digit, Enter and Ctrl+Enter, while every screen's first load is held
    // back: each burst is one sale of 11.8 kg in the typed count, in order, and nothing
    // else is stored. Before, the Tabs ran over the screen before its lines were built,
    // and the counts went to the wrong cylinder or nowhere. A load held back long, one
    // about as long as a key's gap on a loaded computer, and none at all.
    void salesTypedAheadOfSlowScreensAreStoredAsTyped_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("rounds");
        QTest::newRow("held back 500 ms") << 500 << 50;
        QTest::newRow("held back 40 ms") << 40 << 15;
        QTest::newRow("not held back") << 0 << 15;
    }
    void salesTypedAheadOfSlowScreensAreStoredAsTyped() {
        QFETCH(int, delayMs);
        QFETCH(int, rounds);
        AppDb::setWorkerOnly(false);
        (void)testing::buy(shop_.supplier, {testing::buyLine(shop_.cyl11, 200)}, 0,
                           QDateTime::currentDateTime());
        AppDb::close();
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        QTRY_VERIFY(QApplication::focusWidget() && r.shell()->isAncestorOf(QApplication::focusWidget()));
        // The 11.8 kg quantity's place on the Tab path, read off a screen opened unhurried:
        // the customer first, then each line's price and its two stops.
        QVERIFY(testing::xserver::keys({u"F2"_s}));
        QTRY_COMPARE(r.content()->depth(), 2);
        auto* first = qobject_cast<NewSalePage*>(r.content()->top());
        QVERIFY(first);
        QTRY_VERIFY(first->loaded());
        int tabs = -1;
        for (int i = 0, at = 0; i < first->draft().lines.size() && tabs < 0; ++i) {
            ++at;
            if (first->draft().lines[i].type.id == shop_.cyl11) tabs = at + 1;
            at += 2;
        }
        QVERIFY(tabs > 0);
        QVERIFY(inside(first->focusChain().value(tabs), u"qtyRow"_s));
        r.content()->popToFirst();
        r.content()->finishTransition();
        QTRY_VERIFY(QApplication::focusWidget() && r.shell()->isAncestorOf(QApplication::focusWidget()));

        QList<QStringList> bursts;
        QStringList expected;
        for (int i = 0; i < rounds; ++i) {
            const int qty = 1 + i % 3;
            QStringList b{u"F2"_s};
            for (int t = 0; t < tabs; ++t) b << u"Tab"_s;
            b << QString::number(qty) << u"Return"_s << u"ctrl+Return"_s;
            bursts << b;
            expected << u"%1 x %2"_s.arg(shop_.cyl11).arg(qty);
        }
        nav::setFirstLoadDelay(delayMs);
        const QString sold =
            u"SELECT group_concat(i.type_id || ' x ' || i.qty, ', ') AS row FROM sales s "
            u"JOIN sale_items i ON i.sale_id = s.id WHERE s.id > %1 GROUP BY s.id ORDER BY s.id"_s.arg(sale_);
        QVERIFY(typeAhead(bursts));
        const QStringList stored = rowsWhenStored(sold, rounds);
        QVERIFY2(stored == expected, qPrintable(u"stored "_s + QString::number(stored.size()) + u": "_s +
                                                stored.join(u"; "_s)));
        // Every held key has gone where it was typed; nothing more comes.
        QTRY_COMPARE(nav::heldKeys(), 0);
        QTRY_VERIFY(qobject_cast<SaleDetailPage*>(r.content()->top()));
        QTest::qWait(300);
        QCOMPARE(rowsOf(sold), expected);
        QVERIFY(!r.modal());
    }

    // Purchases typed ahead the same way, from the purchase list's New purchase action:
    // Enter, the Tabs to the first line's full cylinders, a digit, Enter, the Tabs to
    // Save, Enter, and Escape back from the purchase's detail.
    void purchasesTypedAheadOfSlowScreensAreStoredAsTyped() {
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        auto* list = new PurchasesPage;
        QVERIFY(r.openAt(list, u"asyncView"_s));
        QAbstractButton* add = nullptr;
        for (QAbstractButton* b : list->findChildren<QAbstractButton*>())
            if (b->text() == strings::t("new_purchase") || b->toolTip() == strings::t("new_purchase"))
                add = b;
        QVERIFY(add);
        add->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(add->hasFocus());
        // The path, read off a screen opened unhurried.
        const int listDepth = r.content()->depth();
        QVERIFY(testing::xserver::keys({u"Return"_s}));
        QTRY_COMPARE(r.content()->depth(), listDepth + 1);
        auto* page = qobject_cast<NewPurchasePage*>(r.content()->top());
        QVERIFY(page);
        QTRY_VERIFY(page->loaded());
        r.content()->finishTransition();
        const qint64 firstType = page->draft().lines.value(0).type.id.value_or(0);
        QVERIFY(firstType > 0);
        const int toQty = tabsTo([](QWidget* w) {
            for (QWidget* p = w; p; p = p->parentWidget())
                if (auto* row = qobject_cast<StepperRow*>(p); row && row->objectName() == u"qtyRow"_s)
                    return w == row->stepper()->valueButton();
            return false;
        });
        QVERIFY2(toQty >= 0, qPrintable(testing::namesOf({QApplication::focusWidget()}).join(u""_s)));
        // A count above 0 brings the minus of its stepper into the path: count with one.
        QVERIFY(testing::xserver::keys({u"1"_s, u"Return"_s}));
        QTRY_COMPARE(page->draft().lines.value(0).qty, qint64(1));
        const int toSave = tabsTo([page](QWidget* w) { return w == page->saveButton(); });
        QVERIFY2(toSave > 0, qPrintable(testing::namesOf({QApplication::focusWidget()}).join(u""_s)));
        r.content()->popTop();
        r.content()->finishTransition();
        add->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(add->hasFocus());

        const int rounds = 6;
        QList<QStringList> bursts;
        QStringList expected;
        for (int i = 0; i < rounds; ++i) {
            const int qty = 1 + i % 4;
            QStringList b{u"Return"_s};
            for (int t = 0; t < toQty; ++t) b << u"Tab"_s;
            b << QString::number(qty) << u"Return"_s;
            for (int t = 0; t < toSave; ++t) b << u"Tab"_s;
            b << u"Return"_s << u"Escape"_s;
            bursts << b;
            expected << u"%1 x %2"_s.arg(firstType).arg(qty);
        }
        nav::setFirstLoadDelay(500);
        const QString bought =
            u"SELECT group_concat(i.type_id || ' x ' || i.qty, ', ') AS row FROM purchases p "
            u"JOIN purchase_items i ON i.purchase_id = p.id WHERE p.id > %1 GROUP BY p.id ORDER BY p.id"_s
                .arg(shop_.purchase2);
        QVERIFY(typeAhead(bursts));
        const QStringList stored = rowsWhenStored(bought, rounds);
        QVERIFY2(stored == expected, qPrintable(stored.join(u"; "_s)));
        QTRY_COMPARE(nav::heldKeys(), 0);
        QTRY_COMPARE(r.content()->depth(), listDepth);
        QTest::qWait(300);
        QCOMPARE(rowsOf(bought), expected);
        QVERIFY(!r.modal());
    }

    // Payments typed ahead from a customer's Receive payment button: Enter, the amount,
    // Enter, and Escape to close the receipt sheet that follows; the payment screen waits
    // for its customer, so each amount is stored for him, once, in order.
    void paymentsTypedAheadOfSlowScreensAreStoredAsTyped() {
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        QWidget* receive = r.openAt(new CustomerDetailPage(customer_), u"receiveButton"_s);
        QVERIFY(receive);
        QTest::qWait(200);
        receive->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(receive->hasFocus());
        const int rounds = 6;
        QList<QStringList> bursts;
        QStringList expected;
        for (int i = 0; i < rounds; ++i) {
            const QString amount = QString::number(100 + 10 * i);
            QStringList b{u"Return"_s};
            for (QChar c : amount) b << QString(c);
            b << u"Return"_s << u"Escape"_s;
            bursts << b;
            expected << u"%1 %2"_s.arg(customer_).arg(amount);
        }
        nav::setFirstLoadDelay(500);
        const QString received =
            u"SELECT customer_id || ' ' || CAST(amount AS INTEGER) AS row FROM payments "
            u"WHERE sale_id IS NULL ORDER BY id"_s;
        QVERIFY(typeAhead(bursts));
        const QStringList stored = rowsWhenStored(received, rounds);
        QVERIFY2(stored == expected, qPrintable(stored.join(u"; "_s)));
        QTRY_COMPARE(nav::heldKeys(), 0);
        QTRY_VERIFY(!r.modal());
        QTest::qWait(300);
        QCOMPARE(rowsOf(received), expected);
        QVERIFY(qobject_cast<CustomerDetailPage*>(r.content()->top()));
    }

    // A recent sale opened from the dashboard and left with Escape: the row that has the
    // focus again opens it again with Enter, and with Space.
    void recentSaleRowAnswersAfterTheDetail() {
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        QWidget* row = nullptr;
        QTRY_VERIFY((row = r.content()->top()->findChild<QWidget*>(u"saleRow"_s)) && row->isVisible());
        QTest::qWait(300);
        row = r.content()->top()->findChild<QWidget*>(u"saleRow"_s);
        row->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(row->hasFocus());
        for (const QString& key : {u"Return"_s, u"Return"_s, u"space"_s, u"Return"_s}) {
            QWidget* at = QApplication::focusWidget();
            QVERIFY2(at && at->objectName() == u"saleRow"_s, qPrintable(testing::namesOf({at}).join(u""_s)));
            QVERIFY(testing::xserver::keys({key}));
            QTRY_VERIFY2(qobject_cast<SaleDetailPage*>(r.content()->top()), qPrintable(key));
            QTest::qWait(300);
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
            QTRY_COMPARE(r.content()->depth(), 1);
            QTest::qWait(300);
        }
    }


    // A sale opened from the dashboard's recent rows (with the keys or the pointer) or from
    // the sales list (with the keys), and left with Escape, as it was, after the list was read again
    // behind it (a sale of another computer came in: a sync applies rows the same way),
    // or after the window was away long enough to lock: the focus is on that sale's row,
    // which opens it again with Enter and with Space. Before, a list read again while
    // the sale was open left the focus on the page's first control (the dashboard) or on
    // the row that now stood at the old place (the sales list).
    // (As it was, the dashboard's row is the test above's; the lock over the detail is the
    // overlay test's below.)
    void saleRowAnswersAfterItsDetail_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("then");
        QTest::newRow("dashboard, keys, read again") << u"dashboard"_s << u"keys"_s << u"reload"_s;
        QTest::newRow("dashboard, keys, locked on the row") << u"dashboard"_s << u"keys"_s << u"lock on row"_s;
        QTest::newRow("dashboard, keys, read again on the row")
            << u"dashboard"_s << u"keys"_s << u"reload on row"_s;
        QTest::newRow("sales list, keys, read again on the row") << u"sales"_s << u"keys"_s << u"reload on row"_s;
        // The shop's settings changed (a sync brings the owner's): the dashboard builds
        // itself anew from the figures it has.
        QTest::newRow("dashboard, keys, settings on the row") << u"dashboard"_s << u"keys"_s << u"settings on row"_s;
        QTest::newRow("dashboard, pointer, read again") << u"dashboard"_s << u"mouse"_s << u"reload"_s;
        QTest::newRow("sales list, keys") << u"sales"_s << u"keys"_s << u"-"_s;
        QTest::newRow("sales list, keys, read again") << u"sales"_s << u"keys"_s << u"reload"_s;
    }
    void saleRowAnswersAfterItsDetail() {
        QFETCH(QString, from);
        QFETCH(QString, how);
        QFETCH(QString, then);
        // A newer walk-in sale above the customer's one: the row meant is not the first.
        AppDb::setWorkerOnly(false);
        (void)testing::sell(std::nullopt, {testing::cylLine(shop_.cyl11, 1)});
        AppDb::close();
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        const bool pin = then.startsWith(u"lock"_s);
        if (pin) QVERIFY(r.setPin(u"1234"_s));
        QTRY_VERIFY(QApplication::focusWidget() && r.shell()->isAncestorOf(QApplication::focusWidget()));
        const auto cleanup = qScopeGuard([&] {
            if (pin) (void)r.clearPin();
        });
        DeskTable<Sale>* table = nullptr;
        const auto rowOfSale = [&] {
            if (!table) return -1;
            for (int i = 0; i < int(table->rows().size()); ++i)
                if (table->rows()[size_t(i)].id == sale_) return i;
            return -1;
        };
        QWidget* page = nullptr;
        if (from == u"sales"_s) {
            r.shell()->open(u"sales"_s);
            r.content()->finishTransition();
            page = r.content()->top();
            auto* sales = qobject_cast<SalesPage*>(page);
            if (!sales) sales = page->findChild<SalesPage*>();
            QVERIFY(sales);
            table = sales->list()->table();
            QTRY_COMPARE(table->rowCount(), 2);
        } else {
            page = r.content()->top();
            QTRY_VERIFY(tileOf(page, sale_));
        }
        QTest::qWait(300);
        // Opened as a cashier would.
        if (how == u"keys"_s) {
            if (table) {
                // Into the rows as a cashier goes there: the search box, then Down.
                const int tabs = tabsTo([&](QWidget* w) { return inside(w, u"listSearch"_s); });
                QVERIFY2(tabs >= 0, qPrintable(focusText()));
                QVERIFY(testing::xserver::keys({u"Down"_s}));
                QTRY_VERIFY2(QApplication::focusWidget() == table->view(), qPrintable(focusText()));
                for (int i = 0; i < 5 && table->currentRow() < rowOfSale(); ++i)
                    QVERIFY(testing::xserver::keys({u"Down"_s}));
                QTRY_COMPARE(table->currentRow(), rowOfSale());
            } else {
                const int tabs = tabsTo([&](QWidget* w) {
                    auto* t = qobject_cast<SaleTile*>(w);
                    return t && t->sale().id == sale_;
                });
                QVERIFY2(tabs >= 0, qPrintable(focusText()));
            }
            QVERIFY(testing::xserver::keys({u"Return"_s}));
        } else {
            SaleTile* tile = tileOf(page, sale_);
            QVERIFY(tile);
            QVERIFY(clickOn(tile));
        }
        const auto detailOpen = [&] {
            auto* d = qobject_cast<SaleDetailPage*>(r.content()->top());
            return d && d->saleId() == sale_ && nav::isReady(d->loader());
        };
        QTRY_VERIFY2(detailOpen(), qPrintable(focusText()));
        r.content()->finishTransition();
        QTest::qWait(200);
        // Another sale stored (as a sync stores one from another computer): the list reads
        // its rows again, the dashboard makes new ones.
        int sold = int(table ? table->rowCount() : 0);
        const auto anotherSale = [&] {
            const QPointer<QWidget> was = table ? static_cast<QWidget*>(table) : tileOf(page, sale_);
            auto f = Repo::run([cyl = shop_.cyl11] { return testing::sell(std::nullopt, {testing::cylLine(cyl, 2)}); });
            QVERIFY(testing::finished(f));
            if (table) {
                const int want = ++sold;
                QTRY_COMPARE(table->rowCount(), want);
            } else {
                QTRY_VERIFY(was.isNull());
            }
        };
        if (then == u"reload"_s) {
            anotherSale();
            if (QTest::currentTestFailed()) return;
        }
        if (then == u"lock"_s) QVERIFY(awayAndBack(r));
        QTRY_VERIFY2(detailOpen(), qPrintable(focusText()));
        for (const QString& key : {u"Return"_s, u"space"_s}) {
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
            QTRY_COMPARE(r.content()->top(), page);
            r.content()->finishTransition();
            QTest::qWait(200);
            if (key == u"Return"_s) testing::snap(&r.window, u"x11_sale_row_back_"_s + from);
            const auto onTheRow = [&] {
                if (table) {
                    QVERIFY2(QApplication::focusWidget() == table->view(), qPrintable(focusText()));
                    QCOMPARE(table->currentRow(), rowOfSale());
                } else {
                    auto* tile = qobject_cast<SaleTile*>(QApplication::focusWidget());
                    QVERIFY2(tile && tile->sale().id == sale_, qPrintable(focusText()));
                }
            };
            onTheRow();
            if (QTest::currentTestFailed()) return;
            if (key == u"Return"_s && then.endsWith(u"on row"_s)) {
                if (then == u"lock on row"_s) {
                    QVERIFY(awayAndBack(r));
                } else if (then == u"settings on row"_s) {
                    const QPointer<QWidget> was = tileOf(page, sale_);
                    QVERIFY(r.save({{u"owner_name"_s, u"Imran Ali Khan"_s}}));
                    QTRY_VERIFY(was.isNull());
                } else {
                    anotherSale();
                    if (QTest::currentTestFailed()) return;
                }
                QTest::qWait(200);
                onTheRow();
                if (QTest::currentTestFailed()) return;
            }
            QVERIFY(testing::xserver::keys({key}));
            QTRY_VERIFY2(detailOpen(), qPrintable(key + u": "_s + focusText()));
            r.content()->finishTransition();
            QTest::qWait(200);
        }
    }

    // A half-made sale, its 11.8 kg count on the keys, and over it what takes the focus a
    // while: the count's own question (a digit), the discard question (Escape), the
    // customer sheet, the stock-short message and the lock after the window was away.
    // Each closed from the keyboard (the lock by its keypad): the focus is on the control
    // that had it, and the next keys go on with the sale there.
    void focusComesBackAfterEachOverlay_data() {
        QTest::addColumn<QString>("overlay");
        for (const QString& o : {u"prompt"_s, u"question"_s, u"sheet"_s, u"message"_s, u"lock"_s})
            QTest::newRow(qPrintable(o)) << o;
    }
    void focusComesBackAfterEachOverlay() {
        QFETCH(QString, overlay);
        AppDb::setWorkerOnly(false);
        (void)testing::buy(shop_.supplier, {testing::buyLine(shop_.cyl11, 200)}, 0, QDateTime::currentDateTime());
        AppDb::close();
        Running r;
        QVERIFY(r.focused);
        QVERIFY(r.shell());
        if (overlay == u"lock"_s) QVERIFY(r.setPin(u"1234"_s));
        const auto cleanup = qScopeGuard([&] {
            if (overlay == u"lock"_s) (void)r.clearPin();
        });
        QTRY_VERIFY(QApplication::focusWidget() && r.shell()->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(testing::xserver::keys({u"F2"_s}));
        QTRY_COMPARE(r.content()->depth(), 2);
        auto* page = qobject_cast<NewSalePage*>(r.content()->top());
        QVERIFY(page);
        QTRY_VERIFY(page->loaded());
        r.content()->finishTransition();
        QTest::qWait(200);
        const int line = lineOf(page, shop_.cyl11);
        QVERIFY(line >= 0);
        const auto qty = [&] { return page->draft().lines.value(line).qty; };
        // The 11.8 kg count: the customer first, then each line's price and its two stops.
        int tabs = -1;
        for (int i = 0, at = 0; i < page->draft().lines.size() && tabs < 0; ++i) {
            ++at;
            if (i == line) tabs = at + 1;
            at += 2;
        }
        QWidget* target = overlay == u"sheet"_s ? page->focusChain().value(0) : page->focusChain().value(tabs);
        QVERIFY(target);
        if (overlay != u"sheet"_s) {
            QStringList t;
            for (int i = 0; i < tabs; ++i) t << u"Tab"_s;
            QVERIFY(testing::xserver::keys(t));
        }
        QTRY_VERIFY2(QApplication::focusWidget() == target, qPrintable(focusText()));
        // A count typed first, so the sale has something to lose.
        if (overlay != u"prompt"_s && overlay != u"sheet"_s) {
            QVERIFY(testing::xserver::keys({u"2"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_COMPARE(qty(), qint64(2));
            QTRY_VERIFY(!r.modal());
            QTRY_VERIFY2(QApplication::focusWidget() == target, qPrintable(focusText()));
        }
        if (overlay == u"prompt"_s) {
            QVERIFY(testing::xserver::keys({u"2"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
        } else if (overlay == u"question"_s) {
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
            QTRY_VERIFY(r.modal());
            testing::snap(&r.window, u"x11_overlay_question"_s);
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
        } else if (overlay == u"sheet"_s) {
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
        } else if (overlay == u"message"_s) {
            // More than the stock: the save says so and waits for OK.
            QVERIFY(testing::xserver::keys({u"9"_s, u"9"_s, u"9"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_COMPARE(qty(), qint64(999));
            QTRY_VERIFY(!r.modal());
            QTRY_VERIFY2(QApplication::focusWidget() == target, qPrintable(focusText()));
            QVERIFY(testing::xserver::keys({u"ctrl+Return"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Return"_s}));
        } else {
            QVERIFY(awayAndBack(r));
        }
        QTRY_VERIFY(!r.modal());
        QVERIFY(qobject_cast<NewSalePage*>(r.content()->top()) == page);
        QTest::qWait(200);
        QVERIFY2(QApplication::focusWidget() == target, qPrintable(overlay + u": "_s + focusText()));
        // The next keys go on with the sale, on that control.
        if (overlay == u"sheet"_s) {
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Escape"_s}));
            QTRY_VERIFY(!r.modal());
        } else {
            QVERIFY(testing::xserver::keys({u"3"_s}));
            QTRY_VERIFY(r.modal());
            QVERIFY(testing::xserver::keys({u"Return"_s}));
            QTRY_COMPARE(qty(), qint64(3));
        }
        QTRY_VERIFY2(QApplication::focusWidget() == target, qPrintable(focusText()));
        QCOMPARE(rowsOf(u"SELECT id AS row FROM sales WHERE id > %1"_s.arg(sale_)), QStringList{});
    }
  private:
    testing::Shop shop_;
    qint64 customer_ = 0;
    qint64 sale_ = 0;
};

TANKORA_XCB_TEST_MAIN(TstX11Keys)
#include "tst_x11_keys.moc"
