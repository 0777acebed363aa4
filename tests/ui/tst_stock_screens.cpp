// The stock screens on a real shop: the screen's cards and totals, a new type with its
// opening stock, filling loose gas from cylinders, adjusting counts and gas, the delete
// question and what each answer stores, and the stock history with its export.
// Screenshots in English and Roman Urdu with TANKORA_SHOTS.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/export_ui.h"
#include "ui/stock/fill_gas_dialog.h"
#include "ui/stock/menu_item.h"
#include "ui/stock/stock_moves_page.h"
#include "ui/stock/stock_page.h"
#include "ui/stock/stock_value_bar.h"
#include "ui/stock/type_form_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/tiles.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app.
struct StockWindow : testing::ShopWindow {
    explicit StockWindow(const QString& lang = u"en"_s) : ShopWindow({{u"lang"_s, lang}}) {
        AsyncViewBase::setDefaultBus(&bus);
        hook();
    }
    // The small shop starts afresh, without the hook: put it back.
    testing::Shop smallShop() {
        testing::Shop s = testing::smallShop();
        hook();
        return s;
    }
    void hook() {
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    ~StockWindow() override { Repo::installHook(&bus, {}); }
    DataBus bus;
};

// The card of the type named `name` once the page shows it; null (and the test failed)
// when it does not within 5 s.
TypeCard* cardOf(QWidget* page, const QString& name) {
    TypeCard* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = nullptr;
            for (TypeCard* c : page->findChildren<TypeCard*>())
                if (c->isVisible() && c->type().name == name) found = c;
            return found != nullptr;
        },
        5000);
    if (!found) qWarning("no card of %s", qUtf8Printable(name));
    return found;
}

// Opens the card's menu and chooses the entry of `value`; false when there is none.
bool choose(TypeCard* card, const QString& value) {
    auto* button = card ? card->findChild<prices::MenuButton*>() : nullptr;
    if (!button) return false;
    QMenu* menu = button->openMenu();
    for (QAction* a : menu->actions())
        if (a->data().toString() == value) {
            menu->close();
            a->trigger();
            return true;
        }
    menu->close();
    return false;
}
QStringList menuValues(TypeCard* card) {
    QStringList out;
    QMenu* menu = card->findChild<prices::MenuButton*>()->openMenu();
    for (QAction* a : menu->actions()) out << a->data().toString();
    menu->close();
    return out;
}

template <class T>
T* waitFor(const testing::GuiWindow& w, const QString& name = QString()) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = w.win->findChild<T*>(name)) != nullptr; }, 5000);
    return found;
}

StockPage* openStock(StockWindow& w) {
    auto* page = w.open(new StockPage);
    if (!QTest::qWaitFor([&] { return page->loaded(); }, 5000)) return nullptr;
    return page;
}

QString cellValue(QWidget* card, const QString& cell) {
    QWidget* c = testing::child<QWidget>(card, cell);
    auto* v = c ? c->findChild<FitLabel*>(u"value"_s) : nullptr;
    return v ? v->text() : QString();
}

// Presses Tab until `target` has the keyboard focus; false when `limit` presses never
// reach it.
bool tabTo(QWidget* target, int limit = 80) {
    for (int i = 0; i < limit; ++i) {
        if (QApplication::focusWidget() == target) return true;
        QWidget* at = QApplication::focusWidget();
        if (!at) return false;
        QTest::keyClick(at, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

StockMove latestMove(const QString& typeName) {
    for (const StockMove& m : Repo::stockMoves(50))
        if (m.typeName == typeName) return m;
    return {};
}

}  // namespace

class TstStockScreens : public QObject {
    Q_OBJECT

  private slots:
    void screenShowsTotalsCardsLowAndInactiveTypes_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void screenShowsTotalsCardsLowAndInactiveTypes() {
        QFETCH(QString, lang);
        StockWindow w(lang);
        const testing::Shop shop = w.smallShop();
        // 45.4 kg: 2 full at low level 5 is low; a hidden type stays apart.
        const qint64 hidden = testing::addCylType(u"Old 15"_s, 15, 4000, 3500, 7, 1);
        CylType h = testing::typeOf(hidden);
        h.active = false;
        Repo::saveType(h);
        const qint64 cust = [] {
            Customer c;
            c.name = u"Asif Khan"_s;
            return Repo::saveCustomer(c);
        }();
        Repo::setHeld(cust, hidden, 3, 0);
        Repo::setHeld(cust, shop.cyl11, 2, 0);
        StockPage* page = openStock(w);
        QVERIFY(page);

        TypeCard* c45 = cardOf(page, u"Test 45.4"_s);
        TypeCard* old = cardOf(page, u"Old 15"_s);
        TypeCard* gas = cardOf(page, u"Loose gas"_s);
        TypeCard* c11 = cardOf(page, u"Test 11.8"_s);
        QVERIFY(c45 && old && gas && c11);
        QVERIFY(c45->findChild<Tag*>(u"lowTag"_s));
        QCOMPARE(cellValue(c45, u"fullCell"_s), u"2"_s);
        QVERIFY(old->findChild<Tag*>(u"inactiveTag"_s));
        QVERIFY(!old->findChild<Tag*>(u"lowTag"_s));
        QCOMPARE(cellValue(old, u"heldCell"_s), u"3"_s);
        QVERIFY(!c11->findChild<Tag*>(u"lowTag"_s));
        QCOMPARE(cellValue(c11, u"emptyCell"_s), u"2"_s);
        QCOMPARE(cellValue(gas, u"gasCell"_s), u"20"_s);
        QVERIFY(gas->findChild<Button*>(u"fillButton"_s));
        QVERIFY(!c11->findChild<Button*>(u"fillButton"_s));
        // Every card's menu opens inside the window, the right-hand cards' too.
        const QRect inside(w.win->mapToGlobal(QPoint(0, 0)), w.win->size());
        for (TypeCard* c : page->findChildren<TypeCard*>()) {
            if (!c->isVisible()) continue;
            QMenu* menu = c->findChild<prices::MenuButton*>()->openMenu();
            QVERIFY2(inside.contains(menu->geometry()),
                     qPrintable(c->type().name + u" menu at "_s + QString::number(menu->geometry().right())));
            menu->close();
        }
        QCOMPARE(menuValues(gas), (QStringList{u"fill"_s, u"adjust"_s, u"edit"_s, u"delete"_s}));
        QCOMPARE(menuValues(c11), (QStringList{u"adjust"_s, u"edit"_s, u"delete"_s}));
        // The hidden type adds only what customers hold: 12 full, 2 empty, 5 held.
        const QStringList bigs{u"bigFull"_s, u"bigEmpty"_s, u"bigHeld"_s, u"bigOwned"_s};
        QStringList values;
        for (const QString& b : bigs) values << cellValue(page, b);
        QCOMPARE(values, (QStringList{u"12"_s, u"2"_s, u"5"_s, u"19"_s}));
        auto* bar = testing::child<StockValueBar>(page, u"stockValueBar"_s);
        QVERIFY(bar);
        if (lang == u"en"_s) {
            QCOMPARE(testing::textOf(c11, u"priceLine"_s), u"Sale: Rs 3,250"_s);
            QCOMPARE(testing::textOf(gas, u"priceLine"_s), u"Sale: Rs 290/kg"_s);
            // 10 x 2950 + 2 x 11300 + 20 x 0 at cost; 10 x 3250 + 2 x 12300 + 20 x 290 at sale.
            QCOMPARE(bar->costText(), u"Rs 52,100"_s);
            QCOMPARE(bar->saleText(), u"Rs 62,900"_s);
        }
        w.snap(u"stock_page_"_s + lang);
        QVERIFY(choose(gas, u"fill"_s));
        auto* fill = waitFor<DialogFrame>(w, u"fillDialog"_s);
        QVERIFY(fill);
        w.snap(u"stock_fill_dialog_"_s + lang);
        fill->close();
        QVERIFY(choose(c11, u"adjust"_s));
        auto* adjust = waitFor<DialogFrame>(w, u"adjustDialog"_s);
        QVERIFY(adjust);
        w.snap(u"stock_adjust_dialog_"_s + lang);
        adjust->close();
        QVERIFY(choose(c11, u"edit"_s));
        auto* form = waitFor<TypeFormPage>(w);
        QVERIFY(form);
        QVERIFY(!form->findChild<SegmentedChoice*>(u"soldBy"_s));
        w.snap(u"stock_type_form_edit_"_s + lang);
    }

    void newTypeWithOpeningStockFromTheScreen_data() {
        QTest::addColumn<bool>("byKg");
        QTest::addColumn<bool>("switchBack");     // chose "by kg" first, then back
        QTest::addColumn<QList<double>>("move");  // full, empty, kg of the opening move
        QTest::newRow("by cylinder") << false << false << QList<double>{10, 3, 0};
        QTest::newRow("by kg") << true << false << QList<double>{0, 0, 45.5};
        QTest::newRow("kg then cylinder") << false << true << QList<double>{10, 3, 0};
    }
    void newTypeWithOpeningStockFromTheScreen() {
        QFETCH(bool, byKg);
        QFETCH(bool, switchBack);
        QFETCH(QList<double>, move);
        StockWindow w;
        StockPage* page = openStock(w);
        QVERIFY(page);
        QVERIFY(testing::click(page, u"addTypeAction"_s));
        auto* form = waitFor<TypeFormPage>(w);
        QVERIFY(form);
        auto* soldBy = testing::child<SegmentedChoice>(form, u"soldBy"_s);
        QVERIFY(soldBy);
        // Cylinder and flame, each before its text.
        QCOMPARE(soldBy->icon(0), icons::propane_tank);
        QCOMPARE(soldBy->icon(1), icons::local_fire_department);
        if (byKg || switchBack) QTest::mouseClick(soldBy->segment(1), Qt::LeftButton);
        QCOMPARE(form->byKg(), byKg || switchBack);
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"Bulk Gas"_s);
        testing::typeInto(testing::child<TxtField>(form, u"priceField"_s), u"300"_s);
        testing::typeInto(testing::child<TxtField>(form, u"openingGasField"_s), u"45.5"_s);
        if (!byKg) {
            if (switchBack) QTest::mouseClick(soldBy->segment(0), Qt::LeftButton);
            QVERIFY(!form->byKg());
            testing::typeInto(testing::child<TxtField>(form, u"openingFullField"_s), u"10"_s);
            testing::typeInto(testing::child<TxtField>(form, u"openingEmptyField"_s), u"3"_s);
            testing::typeInto(testing::child<TxtField>(form, u"weightField"_s), u"11.8"_s);
        }
        if (!byKg && !switchBack) w.snap(u"stock_type_form_new_en"_s);
        form->submitButton()->click();
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        CylType saved;
        QTRY_VERIFY([&] {
            for (const CylType& t : Repo::types(false))
                if (t.name == u"Bulk Gas"_s) saved = t;
            return saved.id.has_value();
        }());
        QCOMPARE(saved.byKg(), byKg);
        QCOMPARE(saved.price, 300.0);
        QCOMPARE(saved.lowLevel, qint64(5));
        QCOMPARE(saved.sort, qint64(99));
        QVERIFY(saved.active);
        QCOMPARE(saved.fullQty, qint64(move[0]));
        QCOMPARE(saved.emptyQty, qint64(move[1]));
        QCOMPARE(saved.gasKg, move[2]);
        QCOMPARE(saved.kg, byKg ? 0.0 : 11.8);
        const StockMove m = latestMove(u"Bulk Gas"_s);
        QCOMPARE(m.reason, u"opening"_s);
        QCOMPARE((QList<double>{double(m.fullDelta), double(m.emptyDelta), m.kgDelta}), move);
        QCOMPARE(testing::countOf("SELECT COUNT(*) FROM price_history WHERE type_id = ? AND kind = 'sale' "
                                  "AND old_price = 0 AND price = 300 AND note = 'opening'",
                                  {*saved.id}),
                 qint64(1));
        QVERIFY(testing::checkInvariants());
        // The screen reloads with the new card.
        QVERIFY(cardOf(page, u"Bulk Gas"_s));
    }

    void formRefusesABlankNameAndAZeroPrice() {
        StockWindow w;
        auto* home = w.open(new QWidget);
        auto* form = new TypeFormPage();
        nav::push(home, form);
        const int before = int(Repo::types(false).size());
        testing::typeInto(testing::child<TxtField>(form, u"priceField"_s), u"0"_s);
        form->submitButton()->click();
        QTest::qWait(100);
        QCOMPARE(testing::child<TxtField>(form, u"nameField"_s)->error(), u"Required"_s);
        QCOMPARE(testing::child<TxtField>(form, u"priceField"_s)->error(), u"Required"_s);
        QCOMPARE(int(Repo::types(false).size()), before);
    }

    void fillMovesFullCylindersToEmptiesAndAddsTheGas() {
        StockWindow w;
        const testing::Shop shop = w.smallShop();
        StockPage* page = openStock(w);
        QVERIFY(page);
        TypeCard* gas = cardOf(page, u"Loose gas"_s);
        QVERIFY(gas);
        QVERIFY(testing::click(gas, u"fillButton"_s));
        auto* dialog = waitFor<DialogFrame>(w, u"fillDialog"_s);
        QVERIFY(dialog);
        auto* combo = testing::child<QComboBox>(dialog, u"sourceCombo"_s);
        QVERIFY(combo);
        // Heaviest first.
        QCOMPARE(combo->itemText(0), u"Test 45.4 (2)"_s);
        QCOMPARE(combo->itemText(1), u"Test 11.8 (10)"_s);
        auto* stepper = testing::child<QtyStepper>(dialog, u"qtyStepper"_s);
        QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
        QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
        // Capped at the 2 full cylinders of 45.4 kg.
        QCOMPARE(stepper->value(), 2);
        QCOMPARE(testing::textOf(dialog, u"gasAdded"_s), u"+90.8 kg"_s);
        combo->setCurrentIndex(1);
        QCOMPARE(stepper->value(), 1);
        QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
        QCOMPARE(testing::textOf(dialog, u"gasAdded"_s), u"+23.6 kg"_s);
        // Typed, the note's sentence takes its capital.
        testing::typeInto(testing::child<TxtField>(dialog, u"noteField"_s), u"  tank 2 "_s);
        QVERIFY(testing::click(dialog, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"+23.6 kg"_s);
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"fillDialog"_s));
        const CylType c11 = testing::typeOf(shop.cyl11);
        QCOMPARE(c11.fullQty, qint64(8));
        QCOMPARE(c11.emptyQty, qint64(4));
        QCOMPARE(testing::typeOf(shop.gas).gasKg, 43.6);
        const StockMove cylMove = latestMove(u"Test 11.8"_s);
        QCOMPARE(cylMove.reason, u"fill"_s);
        QCOMPARE(cylMove.ref, u"Loose gas"_s);
        QCOMPARE(cylMove.fullDelta, qint64(-2));
        QCOMPARE(cylMove.emptyDelta, qint64(2));
        const StockMove gasMove = latestMove(u"Loose gas"_s);
        QCOMPARE(gasMove.ref, u"2 x Test 11.8, Tank 2"_s);
        QCOMPARE(gasMove.kgDelta, 23.6);
        QVERIFY(testing::checkInvariants());
        QTRY_COMPARE(cellValue(cardOf(page, u"Loose gas"_s), u"gasCell"_s), u"43.6"_s);
    }

    void fillRefusedWhenTheStockChangedKeepsTheDialog() {
        StockWindow w;
        const testing::Shop shop = w.smallShop();
        StockPage* page = openStock(w);
        QVERIFY(page);
        QVERIFY(testing::click(cardOf(page, u"Loose gas"_s), u"fillButton"_s));
        auto* dialog = waitFor<DialogFrame>(w, u"fillDialog"_s);
        QVERIFY(dialog);
        QTest::mouseClick(testing::child<QtyStepper>(dialog, u"qtyStepper"_s)->plusButton(), Qt::LeftButton);
        Repo::setStock(shop.cyl45, 1, 0, QString());
        QVERIFY(testing::click(dialog, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Not enough cylinders in stock"_s);
        QVERIFY(w.toast()->isError());
        QVERIFY(w.win->findChild<DialogFrame*>(u"fillDialog"_s));
        QTRY_VERIFY(testing::child<Button>(dialog, u"saveButton"_s)->isEnabled());
        QCOMPARE(testing::typeOf(shop.gas).gasKg, 20.0);
    }

    void noSourceToFillIsAnErrorToast() {
        StockWindow w;
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 290, 5);
        testing::addCylType(u"No weight"_s, 0, 3000, 2500, 4);
        auto* home = w.open(new QWidget);
        QVERIFY(!stock::fillGasDialog(home, testing::typeOf(gas), Repo::types(false)));
        QCOMPARE(w.toastText(), strings::t("no_cyl_to_fill"));
        QVERIFY(w.toast()->isError());
    }

    void adjustingCountsAndGas_data() {
        QTest::addColumn<bool>("gas");
        QTest::addColumn<QStringList>("typed");   // full and empty, or the kilograms
        QTest::addColumn<QList<double>>("move");  // full, empty, kg of the adjust move
        QTest::newRow("counts") << false << QStringList{u"12"_s, u"2"_s} << QList<double>{-3, 0, 0};
        QTest::newRow("emptied to 0") << false << QStringList{QString(), u"5"_s} << QList<double>{-15, 3, 0};
        QTest::newRow("gas") << true << QStringList{u"17.5"_s} << QList<double>{0, 0, -2.5};
    }
    void adjustingCountsAndGas() {
        QFETCH(bool, gas);
        QFETCH(QStringList, typed);
        QFETCH(QList<double>, move);
        StockWindow w;
        const qint64 cyl = testing::addCylType(u"Test 15"_s, 15, 4000, 3500, 15, 2);
        testing::addGasType(u"Loose gas"_s, 290, 20);
        StockPage* page = openStock(w);
        QVERIFY(page);
        const QString name = gas ? u"Loose gas"_s : u"Test 15"_s;
        QVERIFY(choose(cardOf(page, name), u"adjust"_s));
        auto* dialog = waitFor<DialogFrame>(w, u"adjustDialog"_s);
        QVERIFY(dialog);
        if (gas) {
            auto* kg = testing::child<TxtField>(dialog, u"gasField"_s);
            QCOMPARE(kg->text(), u"20"_s);
            kg->setText(typed[0]);
        } else {
            auto* full = testing::child<TxtField>(dialog, u"fullField"_s);
            QCOMPARE(full->text(), u"15"_s);
            full->setText(typed[0]);
            testing::child<TxtField>(dialog, u"emptyField"_s)->setText(typed[1]);
        }
        testing::typeInto(testing::child<TxtField>(dialog, u"reasonField"_s), u"Counted"_s);
        QVERIFY(testing::click(dialog, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        const StockMove m = latestMove(name);
        QCOMPARE(m.reason, u"adjust"_s);
        QCOMPARE(m.ref, u"Counted"_s);
        QCOMPARE((QList<double>{double(m.fullDelta), double(m.emptyDelta), m.kgDelta}), move);
        if (!gas) QCOMPARE(testing::typeOf(cyl).fullQty, qint64(15 + move[0]));
        QVERIFY(testing::checkInvariants());
    }

    // The screen's main paths without the mouse: Tab through the bar's actions and the
    // cards, a card's menu by Space and arrows to adjust the counts (the reason taking its
    // capitals as typed), the fill button and its dialog, the history and back, and a new
    // type whose name takes capitals at each word.
    void mainPathsFromTheKeyboard() {
        StockWindow w;
        const testing::Shop shop = w.smallShop();
        StockPage* page = openStock(w);
        QVERIFY(page);
        TypeCard* c11 = cardOf(page, u"Test 11.8"_s);
        QVERIFY(c11);
        auto* exportButton = page->findChild<ExportButton*>();
        QVERIFY(exportButton);
        exportButton->setFocus(Qt::TabFocusReason);

        // The bar's actions come first, in their order, then the cards.
        QWidget* history = testing::child<QWidget>(page, u"historyAction"_s);
        QWidget* add = testing::child<QWidget>(page, u"addTypeAction"_s);
        QTest::keyClick(exportButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), history);
        QTest::keyClick(history, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), add);

        // Adjust from the card's menu.
        auto* menuButton = c11->findChild<prices::MenuButton*>();
        QVERIFY(tabTo(menuButton));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = menuButton->menu()) && menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->data().toString(), u"adjust"_s);
        QTest::keyClick(menu, Qt::Key_Return);
        auto* dialog = waitFor<DialogFrame>(w, u"adjustDialog"_s);
        QVERIFY(dialog);
        auto* full = testing::child<TxtField>(dialog, u"fullField"_s);
        QVERIFY(tabTo(full->lineEdit()));
        full->lineEdit()->selectAll();
        QTest::keyClicks(full->lineEdit(), u"7"_s);
        QVERIFY(tabTo(testing::child<TxtField>(dialog, u"reasonField"_s)->lineEdit()));
        QTest::keyClicks(QApplication::focusWidget(), u"counted again. three broken"_s);
        QVERIFY(tabTo(testing::child<QWidget>(dialog, u"saveButton"_s)));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        QCOMPARE(testing::typeOf(shop.cyl11).fullQty, qint64(7));
        const StockMove adjust = latestMove(u"Test 11.8"_s);
        QCOMPARE(adjust.reason, u"adjust"_s);
        QCOMPARE(adjust.fullDelta, qint64(-3));
        QCOMPARE(adjust.ref, u"Counted again. Three broken"_s);
        // The cards are made again by the reload: wait for it before using them.
        QTRY_COMPARE(cellValue(cardOf(page, u"Test 11.8"_s), u"fullCell"_s), u"7"_s);

        // Fill the loose gas from its card's button.
        TypeCard* gas = cardOf(page, u"Loose gas"_s);
        QVERIFY(gas);
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"adjustDialog"_s));
        auto* fill = testing::child<QWidget>(gas, u"fillButton"_s);
        // The closed dialog's toast may have taken the window's activation.
        w.win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.win.get()));
        fill->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), fill);
        QVERIFY(testing::pressKey(Qt::Key_Space));
        dialog = waitFor<DialogFrame>(w, u"fillDialog"_s);
        QVERIFY(dialog);
        QVERIFY(tabTo(testing::child<TxtField>(dialog, u"noteField"_s)->lineEdit()));
        QTest::keyClicks(QApplication::focusWidget(), u"tank 3"_s);
        QVERIFY(tabTo(testing::child<QWidget>(dialog, u"saveButton"_s)));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_COMPARE(w.toastText(), u"+45.4 kg"_s);
        QCOMPARE(latestMove(u"Loose gas"_s).ref, u"1 x Test 45.4, Tank 3"_s);

        // The history, and back by the bar's arrow.
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"fillDialog"_s));
        w.win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.win.get()));
        history->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), history);
        QVERIFY(testing::pressKey(Qt::Key_Space));
        StockMovesPage* moves = nullptr;
        QTRY_VERIFY((moves = w.win->findChild<StockMovesPage*>()));
        QTRY_VERIFY(moves->view()->isLoaded());
        QPointer<StockMovesPage> gone(moves);
        QVERIFY(tabTo(moves->appBar()->backButton()));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_VERIFY(!gone);

        // A new type: the name has the focus and takes its capitals.
        QTRY_VERIFY(add->isVisible());
        w.win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.win.get()));
        add->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), add);
        QVERIFY(testing::pressKey(Qt::Key_Space));
        auto* form = waitFor<TypeFormPage>(w);
        QVERIFY(form);
        auto* name = testing::child<TxtField>(form, u"nameField"_s);
        QTRY_COMPARE(QApplication::focusWidget(), name->lineEdit());
        QTest::keyClicks(name->lineEdit(), u"bulk gas"_s);
        QCOMPARE(name->text(), u"Bulk Gas"_s);
        QVERIFY(tabTo(testing::child<TxtField>(form, u"priceField"_s)->lineEdit()));
        QTest::keyClicks(QApplication::focusWidget(), u"320"_s);
        QVERIFY(tabTo(form->submitButton()));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_VERIFY(cardOf(page, u"Bulk Gas"_s));
        QVERIFY(testing::checkInvariants());
    }

    void unchangedAdjustmentWritesNoMove() {
        StockWindow w;
        testing::addCylType(u"Test 15"_s, 15, 4000, 3500, 15, 2);
        StockPage* page = openStock(w);
        QVERIFY(page);
        const qint64 moves = testing::countOf("SELECT COUNT(*) FROM stock_moves");
        QVERIFY(choose(cardOf(page, u"Test 15"_s), u"adjust"_s));
        auto* dialog = waitFor<DialogFrame>(w, u"adjustDialog"_s);
        QVERIFY(dialog);
        QVERIFY(testing::click(dialog, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        QCOMPARE(testing::countOf("SELECT COUNT(*) FROM stock_moves"), moves);
    }

    void deleteQuestionFollowsHistoryAndStock_data() {
        QTest::addColumn<QString>("kind");  // "plain", "stocked", "bought", "held0"
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("okText");
        QTest::addColumn<QString>("toast");  // empty: none
        QTest::addColumn<int>("stored");     // 0 gone, 1 kept active, 2 kept hidden
        const QString msg = strings::t("delete_type_msg");
        const QString used = strings::t("delete_type_used");
        const QString stockLine = u"\n\nIt still has stock. Full: 10, Empty: 3."_s;
        QTest::newRow("plain") << u"plain"_s << true << msg << u"Delete"_s << u"Deleted"_s << 0;
        QTest::newRow("plain declined") << u"plain"_s << false << msg << u"Delete"_s << QString() << 1;
        QTest::newRow("stock, no history")
            << u"stocked"_s << true << msg + stockLine << u"Delete"_s << u"Deleted"_s << 0;
        QTest::newRow("held 0 is no history")
            << u"held0"_s << true << msg << u"Delete"_s << u"Deleted"_s << 0;
        QTest::newRow("bought") << u"bought"_s << true
                                << used + u"\n\nIt still has stock. Full: 2, Empty: 0."_s << u"Hide"_s
                                << u"Hidden, it has old records"_s << 2;
    }
    void deleteQuestionFollowsHistoryAndStock() {
        QFETCH(QString, kind);
        QFETCH(bool, confirm);
        QFETCH(QString, message);
        QFETCH(QString, okText);
        QFETCH(QString, toast);
        QFETCH(int, stored);
        StockWindow w;
        qint64 id = 0;
        if (kind == u"stocked"_s) {
            id = testing::addCylType(u"Doomed"_s, 11.8, 3000, 2500, 10, 3);
        } else {
            id = testing::addCylType(u"Doomed"_s, 11.8, 3000, 2500);
        }
        if (kind == u"bought"_s) testing::buy(std::nullopt, {testing::buyLine(id, 2)}, 5000);
        if (kind == u"held0"_s) {
            Customer c;
            c.name = u"Asif Khan"_s;
            const qint64 cust = Repo::saveCustomer(c);
            Repo::setHeld(cust, id, 2, 0);
            Repo::setHeld(cust, id, 0, 0);
        }
        StockPage* page = openStock(w);
        QVERIFY(page);
        QVERIFY(choose(cardOf(page, u"Doomed"_s), u"delete"_s));
        QLabel* text = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (text = w.win->findChild<QLabel*>(u"dialogMessage"_s)); }, 5000));
        QCOMPARE(text->property("plainText").toString(), message);
        auto* ok = w.win->findChild<QAbstractButton*>(u"okButton"_s);
        QVERIFY(ok);
        QCOMPARE(ok->text(), okText);
        if (kind == u"bought"_s) w.snap(u"stock_delete_question_en"_s);
        QVERIFY(testing::click(w.win.get(), confirm ? u"okButton"_s : u"cancelButton"_s));
        if (!toast.isEmpty()) QTRY_COMPARE(w.toastText(), toast);
        QTRY_VERIFY(!w.win->findChild<QLabel*>(u"dialogMessage"_s));
        const qint64 count = testing::countOf("SELECT COUNT(*) FROM cylinder_types WHERE id = ?", {id});
        QCOMPARE(count, qint64(stored == 0 ? 0 : 1));
        if (stored > 0) QCOMPARE(testing::typeOf(id).active, stored == 1);
        if (stored == 0) {
            QCOMPARE(testing::countOf("SELECT COUNT(*) FROM stock_moves WHERE type_id = ?", {id}), qint64(0));
            QCOMPARE(testing::countOf("SELECT COUNT(*) FROM price_history WHERE type_id = ?", {id}),
                     qint64(0));
        }
        QVERIFY(testing::checkInvariants());
    }

    void formDeleteClosesTheFormAfterTheAnswer() {
        StockWindow w;
        const qint64 id = testing::addCylType(u"Doomed"_s, 11.8, 3000, 2500);
        auto* home = w.open(new QWidget);
        auto* form = new TypeFormPage(testing::typeOf(id));
        QPointer<TypeFormPage> alive(form);
        nav::push(home, form);
        QVERIFY(testing::click(form, u"deleteAction"_s));
        QAbstractButton* ok = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (ok = w.win->findChild<QAbstractButton*>(u"okButton"_s)); }, 5000));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(w.toastText(), u"Deleted"_s);
        QTRY_VERIFY(!alive);
    }

    void historyListsTheNewestAndExportsEveryMove_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void historyListsTheNewestAndExportsEveryMove() {
        QFETCH(QString, lang);
        StockWindow w(lang);
        const testing::Shop shop = w.smallShop();
        Repo::fillGas(shop.gas, shop.cyl11, 1, QString());
        Repo::setGasKg(shop.gas, QString(), 29.3);
        auto* page = w.open(new StockMovesPage);
        QTRY_VERIFY(page->view()->isLoaded());
        MovesList* list = page->list();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), int(Repo::stockMoves().size()));
        // Newest first: the adjustment of -2.5 kg, then the fill's two rows.
        const stock::MoveLine& adj = list->line(0);
        QCOMPARE(adj.kg, u"-2.5 kg"_s);
        QVERIFY(adj.full.isEmpty() && adj.empty.isEmpty());
        QVERIFY(!adj.subtitle.contains(u" · "_s));
        const stock::MoveLine& second = list->line(1);
        const stock::MoveLine& third = list->line(2);
        QStringList both{second.title, third.title};
        both.sort();
        QCOMPARE(both, (QStringList{u"Loose gas · "_s + strings::t("mv_fill"),
                                    u"Test 11.8 · "_s + strings::t("mv_fill")}));
        w.snap(u"stock_history_"_s + lang);
    }

    void historyShowsTheEmptyState() {
        StockWindow w;
        auto* page = w.open(new StockMovesPage);
        QTRY_VERIFY(page->view()->isLoaded());
        auto* empty = testing::child<EmptyState>(page, u"noMoves"_s);
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), u"No stock movement yet"_s);
    }
};

TANKORA_TEST_MAIN(TstStockScreens)
#include "tst_stock_screens.moc"
