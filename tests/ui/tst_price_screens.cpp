// The prices section on a real shop: a price changed from a card's dialog (one history
// row per changed kind, with the chosen day and the note), a refused dialog that keeps
// what was typed, the history tab's day headers, colours and type filter, and a special
// price added through the customer picker, edited and removed from the special-prices
// tab. Screenshots of the three tabs and the dialogs in English and Roman Urdu with
// TANKORA_SHOTS.
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolTip>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_picker.h"
#include "ui/prices/current_prices_tab.h"
#include "ui/prices/price_history_tab.h"
#include "ui/prices/price_tiles.h"
#include "ui/prices/prices_page.h"
#include "ui/prices/special_prices_tab.h"
#include "ui/stock/menu_item.h"
#include "ui/stock/stock_value_bar.h"
#include "ui/stock/type_form_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/page_chrome.h"
#include "widgets/toast.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app, holding only the
// types a test makes (the new shop's own four are removed).
struct PriceWindow : testing::ShopWindow {
    explicit PriceWindow(const QString& lang = u"en"_s) : ShopWindow({{u"lang"_s, lang}}) {
        for (const CylType& t : Repo::types(false)) Repo::deleteType(*t.id);
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    ~PriceWindow() override { Repo::installHook(&bus, {}); }

    PricesPage* openPage() {
        auto* page = open(new PricesPage);
        if (!QTest::qWaitFor([&] { return page->currentTab()->view()->isLoaded(); }, 5000)) return nullptr;
        return page;
    }
    DialogFrame* dialog(const QString& name) const {
        DialogFrame* d = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (d = win->findChild<DialogFrame*>(name)) && d->isVisible(); }, 5000);
        return shown ? d : nullptr;
    }
    DataBus bus;
};

// The card of the type named `name` on the current tab.
prices::Tile* cardOf(QWidget* page, const QString& name) {
    for (auto* t : page->findChildren<prices::Tile*>(u"typeCard"_s))
        if (t->findChild<QLabel*>(u"cardName"_s)->text() == name) return t;
    return nullptr;
}

QString labelIn(QWidget* w, const QString& name) {
    auto* l = w ? w->findChild<QLabel*>(name) : nullptr;
    return l ? l->text() : QString();
}

void setField(QWidget* root, const QString& name, const QString& text) {
    auto* f = testing::child<TxtField>(root, name);
    if (!f) return;
    f->lineEdit()->clear();
    testing::typeInto(f, text);
}

// Whether the painted item `i` of the history list holds a pixel close to `c`.
bool paints(PriceHistoryList* list, int i, QRgb c) {
    const QImage img = list->grab(list->itemRect(i)).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = img.width() / 2; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAbs(qRed(p) - qRed(c)) < 24 && qAbs(qGreen(p) - qGreen(c)) < 24 &&
                qAbs(qBlue(p) - qBlue(c)) < 24)
                return true;
        }
    return false;
}

// Clicks row `row` of the customer picker's list once it has loaded.
bool pickRow(QWidget* picker, int row) {
    auto* table = picker->findChild<DeskTableBase*>();
    if (!table || !QTest::qWaitFor([&] { return table->rowCount() > row; }, 5000)) return false;
    QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, table->cellRect(row, 0).center());
    return true;
}

}  // namespace

class TstPriceScreens : public QObject {
    Q_OBJECT

  private slots:
    void cardsShowPricesStockAndMargin_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void cardsShowPricesStockAndMargin() {
        QFETCH(QString, lang);
        PriceWindow w(lang);
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950, 6, 2, 2500);
        testing::addCylType(u"Below cost"_s, 45.4, 11000, 11300, 0, 3);
        testing::addGasType(u"Loose gas"_s, 250, 20);
        CylType t = testing::typeOf(cyl);
        t.wholesalePrice = 3300;
        Repo::saveType(t);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        QTRY_COMPARE(page->findChildren<prices::Tile*>(u"typeCard"_s).size(), 3);
        testing::snap(w.win.get(), u"prices_current_"_s + lang);
        if (lang != u"en"_s) return;
        prices::Tile* c = cardOf(page, u"Test 11.8"_s);
        QVERIFY(c);
        QCOMPARE(labelIn(c, u"cardSale"_s), u"Rs 3,400"_s);
        QCOMPARE(labelIn(c, u"cardMargin"_s), u"Margin 450"_s);
        QCOMPARE(labelIn(c, u"cardPrices"_s),
                 u"Wholesale:\u00A03,300\u2003Purchase:\u00A02,950\u2003Security:\u00A02,500"_s);
        QCOMPARE(labelIn(c, u"cardStock"_s),
                 u"Full:\u00A06\u2003Empty:\u00A02\u2003Stock value:\u00A0Rs 17,700"_s);
        QCOMPARE(labelIn(cardOf(page, u"Below cost"_s), u"cardMargin"_s), u"Margin -300"_s);
        QCOMPARE(labelIn(cardOf(page, u"Below cost"_s), u"cardStock"_s),
                 u"Full:\u00A00\u2003Empty:\u00A03"_s);
        QCOMPARE(labelIn(cardOf(page, u"Loose gas"_s), u"cardSale"_s), u"Rs 250/kg"_s);
        // The bar over the cards values the listed types: 6 x 2,950 at cost, 6 x 3,400 +
        // 20 kg x 250 at sale price.
        QVERIFY(page->currentTab()->valueBar()->isVisible());
        QCOMPARE(page->currentTab()->valueBar()->costText(), u"Rs 17,700"_s);
        QCOMPARE(page->currentTab()->valueBar()->saleText(), u"Rs 25,400"_s);
        // Inactive types are not listed here.
        Repo::saveType([&] {
            CylType h = testing::typeOf(cyl);
            h.active = false;
            return h;
        }());
        QTRY_COMPARE(page->findChildren<prices::Tile*>(u"typeCard"_s).size(), 2);
        QVERIFY(!cardOf(page, u"Test 11.8"_s));
    }

    void dialogWritesOneHistoryRowPerChangedKind() {
        PriceWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950, 6, 2);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        QTRY_VERIFY(cardOf(page, u"Test 11.8"_s));
        // From the keyboard: the card takes the focus and Enter opens its dialog.
        cardOf(page, u"Test 11.8"_s)->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        DialogFrame* d = w.dialog(u"priceDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), u"Update price · Test 11.8"_s);
        QCOMPARE(testing::child<TxtField>(d, u"saleField"_s)->text(), u"3400"_s);
        QCOMPARE(testing::child<TxtField>(d, u"wholesaleField"_s)->text(), QString());
        QCOMPARE(testing::child<TxtField>(d, u"purchaseField"_s)->text(), u"2950"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return testing::child<TxtField>(d, u"saleField"_s)->lineEdit()->hasFocus(); }));
        setField(d, u"saleField"_s, u"3550"_s);
        setField(d, u"wholesaleField"_s, u"3450"_s);
        setField(d, u"noteField"_s, u"rate change"_s);
        // The day chosen in the picker, at the time of day of the choice.
        auto* date = testing::child<DateButton>(d, u"dateButton"_s);
        QWidget* picker = date->openPicker();
        QVERIFY(picker);
        picker->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2025, 3, 1));
        QVERIFY(testing::click(picker, u"okButton"_s));
        QTRY_COMPARE(date->date().date(), QDate(2025, 3, 1));
        w.snap(u"prices_dialog_en"_s);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Price updated"_s);
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"priceDialog"_s));

        // Newest first: the opening row (dated now), then the two changes dated back,
        // the later-written first.
        const QList<PriceChange> rows = Repo::priceHistory(500, cyl);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].note, u"opening"_s);
        QCOMPARE(rows[1].kind, u"wholesale"_s);
        QCOMPARE(rows[1].oldPrice, 0.0);
        QCOMPARE(rows[1].price, 3450.0);
        QCOMPARE(rows[2].kind, u"sale"_s);
        QCOMPARE(rows[2].oldPrice, 3400.0);
        QCOMPARE(rows[2].price, 3550.0);
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(fmt::fromDb(rows[i].date).date(), QDate(2025, 3, 1));
            // Typed, the note takes its sentence capital.
            QCOMPARE(rows[i].note, u"Rate change"_s);
        }
        const CylType t = testing::typeOf(cyl);
        QCOMPARE(t.price, 3550.0);
        QCOMPARE(t.wholesalePrice, 3450.0);
        QCOMPARE(t.purchasePrice, 2950.0);
        QTRY_COMPARE(labelIn(cardOf(page, u"Test 11.8"_s), u"cardSale"_s), u"Rs 3,550"_s);
    }

    void clearedWholesaleAndUnchangedSaves_data() {
        QTest::addColumn<QString>("wholesale");
        QTest::addColumn<int>("newRows");
        QTest::newRow("unchanged") << u"3300"_s << 0;
        QTest::newRow("wholesale cleared") << QString() << 1;
    }
    void clearedWholesaleAndUnchangedSaves() {
        QFETCH(QString, wholesale);
        QFETCH(int, newRows);
        PriceWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950, 6, 2);
        CylType t = testing::typeOf(cyl);
        t.wholesalePrice = 3300;
        Repo::saveType(t);
        const int before = Repo::priceHistory(500, cyl).size();
        PricesPage* page = w.openPage();
        QVERIFY(page);
        QTRY_VERIFY(cardOf(page, u"Test 11.8"_s));
        QTest::mouseClick(cardOf(page, u"Test 11.8"_s), Qt::LeftButton, {}, QPoint(30, 30));
        DialogFrame* d = w.dialog(u"priceDialog"_s);
        QVERIFY(d);
        setField(d, u"wholesaleField"_s, wholesale);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Price updated"_s);
        const QList<PriceChange> rows = Repo::priceHistory(500, cyl);
        QCOMPARE(rows.size(), before + newRows);
        if (newRows) {
            QCOMPARE(rows[0].kind, u"wholesale"_s);
            QCOMPARE(rows[0].oldPrice, 3300.0);
            QCOMPARE(rows[0].price, 0.0);
            QTRY_VERIFY(!labelIn(cardOf(page, u"Test 11.8"_s), u"cardPrices"_s).contains(u"Wholesale"_s));
        }
    }

    void refusedDialogKeepsWhatWasTyped_data() {
        QTest::addColumn<QString>("sale");
        QTest::newRow("empty") << QString();
        QTest::newRow("zero") << u"0"_s;
    }
    void refusedDialogKeepsWhatWasTyped() {
        QFETCH(QString, sale);
        PriceWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950, 6, 2);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        QTRY_VERIFY(cardOf(page, u"Test 11.8"_s));
        // The card menu's first entry opens the same dialog.
        prices::MenuButton* more = page->currentTab()->cardMenu(0);
        QVERIFY(more);
        QMenu* menu = more->openMenu();
        QCOMPARE(menu->actions().first()->text(), u"Update price"_s);
        QCOMPARE(menu->actions().first()->data().toString(), u"price"_s);
        menu->actions().first()->trigger();
        DialogFrame* d = w.dialog(u"priceDialog"_s);
        QVERIFY(d);
        setField(d, u"saleField"_s, sale);
        setField(d, u"purchaseField"_s, u"3100"_s);
        setField(d, u"noteField"_s, u"typo"_s);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), u"Enter an amount"_s);
        QVERIFY(w.toast()->isError());
        QVERIFY(d->isVisible());
        QCOMPARE(testing::child<TxtField>(d, u"saleField"_s)->text(), sale);
        QCOMPARE(testing::child<TxtField>(d, u"purchaseField"_s)->text(), u"3100"_s);
        QCOMPARE(testing::child<TxtField>(d, u"noteField"_s)->text(), u"Typo"_s);
        QCOMPARE(Repo::priceHistory(500, cyl).size(), 1);
        QCOMPARE(testing::typeOf(cyl).purchasePrice, 2950.0);
        // Escape closes it without a save.
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"priceDialog"_s));
        QCOMPARE(Repo::priceHistory(500, cyl).size(), 1);
    }

    // The card menu's other entries and the add button reach the stock screens' type form
    // and deletion.
    void cardMenuEditsAndDeletesAndTheHeaderAdds() {
        PriceWindow w;
        const qint64 cyl = testing::addCylType(u"Doomed"_s, 11.8, 3000, 2500);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        QTRY_VERIFY(cardOf(page, u"Doomed"_s));
        prices::MenuButton* more = page->currentTab()->cardMenu(0);
        QVERIFY(more);
        QMenu* menu = more->openMenu();
        QStringList values;
        for (QAction* a : menu->actions()) values << a->data().toString();
        QCOMPARE(values, (QStringList{u"price"_s, u"edit"_s, u"delete"_s}));
        QCOMPARE(menu->actions().at(1)->text(), u"Edit cylinder"_s);

        menu->actions().at(1)->trigger();
        TypeFormPage* form = nullptr;
        QTRY_VERIFY((form = qobject_cast<TypeFormPage*>(w.root->top())));
        QVERIFY(form->editing());
        QCOMPARE(form->edited().id, std::optional<qint64>(cyl));
        w.root->popTop();

        QVERIFY(testing::click(page, u"addTypeButton"_s));
        QTRY_VERIFY((form = qobject_cast<TypeFormPage*>(w.root->top())));
        QVERIFY(!form->editing());
        w.root->popTop();

        menu = page->currentTab()->cardMenu(0)->openMenu();
        menu->actions().at(2)->trigger();
        QTRY_VERIFY(w.win->findChild<QLabel*>(u"dialogMessage"_s));
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_COMPARE(testing::countOf("SELECT COUNT(*) FROM cylinder_types WHERE id = ?", {cyl}), qint64(0));
        QTRY_VERIFY(!cardOf(page, u"Doomed"_s));
    }

    void historyGroupsByDayColoursAndFilters_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void historyGroupsByDayColoursAndFilters() {
        QFETCH(QString, lang);
        PriceWindow w(lang);
        const qint64 a = testing::addCylType(u"Test 11.8"_s, 11.8, 1200, 1000);
        const qint64 b = testing::addCylType(u"Test 45.4"_s, 45.4, 11000, 10000);
        // Opening rows are dated now; the changes below lie in the past, on two days.
        Repo::setPrices(a, QDateTime(QDate(2025, 3, 4), QTime(9, 0)), u"rate change"_s, 1000, 1150, 0);
        Repo::setPrices(b, QDateTime(QDate(2025, 3, 5), QTime(10, 0)), QString(), 10000, 11500, 0);
        Repo::setPrices(a, QDateTime(QDate(2025, 3, 5), QTime(11, 0)), QString(), 1000, 1200, 0);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        page->tabs()->setCurrentIndex(1);
        PriceHistoryTab* tab = page->historyTab();
        QVERIFY(tab);
        QTRY_VERIFY(tab->listView()->isLoaded() && tab->chips());
        PriceHistoryList* list = tab->list();
        // Newest first by stored date: today (the two opening rows), 05 Mar, 04 Mar.
        QStringList heads;
        for (const prices::HistoryItem& it : list->items())
            if (it.header) heads << it.day;
        QCOMPARE(heads.size(), 3);
        QCOMPARE(heads.mid(1), (QStringList{u"05 Mar 2025"_s, u"04 Mar 2025"_s}));
        QCOMPARE(list->rows().size(), 5);
        testing::snap(w.win.get(), u"prices_history_"_s + lang);
        QCOMPARE(tab->chips()->labels(), (QStringList{strings::t("all"), u"Test 11.8"_s, u"Test 45.4"_s}));
        QCOMPARE(tab->chips()->selectedIndex(), 0);

        // The rise (1150 -> 1200, red), the fall (1200 -> 1150, green), the opening
        // rows with neither.
        auto itemOf = [&](int row) {
            for (int i = 0; i < list->items().size(); ++i)
                if (!list->items()[i].header && list->items()[i].row == row) return i;
            return -1;
        };
        const QList<PriceChange>& rows = list->rows();
        int rise = -1, fall = -1, opening = -1;
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r].typeName == u"Test 11.8"_s && rows[r].price == 1200 && rows[r].oldPrice == 1150)
                rise = r;
            if (rows[r].typeName == u"Test 11.8"_s && rows[r].price == 1150) fall = r;
            if (rows[r].oldPrice == 0) opening = r;
        }
        QVERIFY(rise >= 0 && fall >= 0 && opening >= 0);
        QVERIFY(paints(list, itemOf(rise), theme::errorRed));
        QVERIFY(!paints(list, itemOf(rise), theme::green));
        QVERIFY(paints(list, itemOf(fall), theme::green));
        QVERIFY(!paints(list, itemOf(fall), theme::errorRed));
        QVERIFY(!paints(list, itemOf(opening), theme::green) &&
                !paints(list, itemOf(opening), theme::errorRed));

        // One type's chip shows its changes only.
        QTest::mouseClick(tab->chips()->chip(2), Qt::LeftButton);
        QTRY_COMPARE(list->rows().size(), 2);
        for (const PriceChange& c : list->rows()) QCOMPARE(c.typeName, u"Test 45.4"_s);
        QCOMPARE(tab->chips()->selectedIndex(), 2);
        QCOMPARE(tab->filter(), std::optional<qint64>(b));

        // The filtered type deleted: its chip goes, none is lit, the list is empty.
        Repo::deleteType(b);
        QTRY_COMPARE(tab->chips()->count(), 2);
        QCOMPARE(tab->chips()->selectedIndex(), -1);
        QTRY_VERIFY(tab->emptyState()->isVisible());
        QCOMPARE(static_cast<EmptyState*>(tab->emptyState())->text(), strings::t("no_price_changes"));
    }

    void specialPriceFromPickerToRemoval_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void specialPriceFromPickerToRemoval() {
        QFETCH(QString, lang);
        PriceWindow w(lang);
        const qint64 a = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950);
        const qint64 b = testing::addCylType(u"Test 45.4"_s, 45.4, 12000, 11300);
        CylType bt = testing::typeOf(b);
        bt.wholesalePrice = 11800;
        Repo::saveType(bt);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, 0, u"wholesale"_s);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        page->openTab(2);
        SpecialPricesTab* tab = page->specialTab();
        QVERIFY(tab);
        QTRY_VERIFY(tab->view()->isLoaded());
        QCOMPARE(labelIn(tab, u"noPrices"_s), strings::t("no_customer_prices"));
        testing::snap(w.win.get(), u"prices_special_empty_"_s + lang);

        // Add: the picker without the walk-in entry, then the dialog for the customer.
        QVERIFY(testing::click(tab, u"addPriceButton"_s));
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = w.win->findChild<customers::CustomerPicker*>()));
        QVERIFY(picker->findChildren<QWidget*>(u"walkInButton"_s).isEmpty());
        QVERIFY(pickRow(picker, 0));
        DialogFrame* d = w.dialog(u"specialPriceDialog"_s);
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), strings::t("special_price") + u" · Ali Raza"_s);
        auto* combo = testing::child<QComboBox>(d, u"typeCombo"_s);
        QVERIFY(combo->isEnabled());
        QCOMPARE(combo->currentText(), u"Test 11.8"_s);
        combo->setCurrentIndex(combo->findText(u"Test 45.4"_s));
        auto* price = testing::child<TxtField>(d, u"priceField"_s);
        // The hint is the type's own sale price, also for a wholesale customer.
        bool hint = false;
        for (QLabel* l : d->findChildren<QLabel*>())
            hint = hint || l->text() == strings::t("default") + u": Rs 12,000"_s;
        QVERIFY(hint);
        testing::typeInto(price, u"11500"_s);
        testing::snap(w.win.get(), u"prices_special_dialog_"_s + lang);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), strings::t("saved"));
        // What the new-sale screen charges this customer.
        QCOMPARE(Repo::customerPrices(ali).value(b), 11500.0);
        QVERIFY(!Repo::customerPrices(ali).contains(a));
        SpecialPriceList* list = tab->list();
        QTRY_COMPARE(list->rows().size(), 1);
        QVERIFY(list->isVisible());
        QVERIFY(!tab->noPrices()->isVisible());
        SpecialPriceList::Texts texts = SpecialPriceList::texts(list->rows().front());
        QCOMPARE(texts.name, u"Ali Raza"_s);
        // The wholesale customer's default is the wholesale price.
        QCOMPARE(texts.sub, u"Test 45.4 · "_s + strings::t("default") + u": 11,800"_s);
        QCOMPARE(texts.price, u"Rs 11,500"_s);
        testing::snap(w.win.get(), u"prices_special_"_s + lang);
        // The painted pencil and cross tell what they do: a tooltip under the mouse and
        // an accessible name each.
        for (auto [spot, name] : {std::pair{SpecialPriceList::Spot::edit, strings::t("edit")},
                                  std::pair{SpecialPriceList::Spot::remove, strings::t("remove")}}) {
            const QPoint at = list->spotRect(0, spot).center();
            QHelpEvent help(QEvent::ToolTip, at, list->mapToGlobal(at));
            QApplication::sendEvent(list, &help);
            QTRY_COMPARE(QToolTip::text(), name);
            QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(list);
            QVERIFY(acc);
            QAccessibleInterface* part = acc->childAt(list->mapToGlobal(at).x(), list->mapToGlobal(at).y());
            QVERIFY(part);
            QCOMPARE(part->role(), QAccessible::Button);
            QCOMPARE(part->text(QAccessible::Name), name);
            QCOMPARE(acc->child(acc->indexOfChild(part)), part);
        }
        QToolTip::hideText();

        // Edit keeps the type and starts with the price; a refusal keeps the dialog.
        QTest::mouseClick(list, Qt::LeftButton, {}, list->spotRect(0, SpecialPriceList::Spot::edit).center());
        d = w.dialog(u"specialPriceDialog"_s);
        QVERIFY(d);
        QVERIFY(!testing::child<QComboBox>(d, u"typeCombo"_s)->isEnabled());
        QCOMPARE(testing::child<QComboBox>(d, u"typeCombo"_s)->currentText(), u"Test 45.4"_s);
        price = testing::child<TxtField>(d, u"priceField"_s);
        QCOMPARE(price->text(), u"11500"_s);
        setField(d, u"priceField"_s, u"0"_s);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), strings::t("enter_amount"));
        QVERIFY(d->isVisible());
        setField(d, u"priceField"_s, u"11400"_s);
        QVERIFY(testing::click(d, u"saveButton"_s));
        QTRY_VERIFY(!w.win->findChild<DialogFrame*>(u"specialPriceDialog"_s));
        QTRY_COMPARE(Repo::customerPrices(ali).value(b), 11400.0);
        QTRY_COMPARE(SpecialPriceList::texts(list->rows().value(0)).price, u"Rs 11,400"_s);
        QCOMPARE(list->rows().size(), 1);

        // Remove asks first; no toast follows.
        QTest::mouseClick(list, Qt::LeftButton, {},
                          list->spotRect(0, SpecialPriceList::Spot::remove).center());
        QWidget* ok = nullptr;
        QTRY_VERIFY((ok = w.win->findChild<QWidget*>(u"okButton"_s)));
        testing::snap(w.win.get(), u"prices_special_remove_"_s + lang);
        QVERIFY(w.win->findChild<QLabel*>(u"dialogMessage"_s)
                    ->property("plainText")
                    .toString()
                    .startsWith(u"Ali Raza · Test 45.4: Rs 11,400\n"_s));
        QTest::qWait(2100);  // the "saved" toast runs out
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(Repo::customerPrices(ali).isEmpty());
        QTRY_VERIFY(tab->noPrices()->isVisible());
        QCOMPARE(tab->noPrices()->text(), strings::t("no_customer_prices"));
        QVERIFY(list->rows().isEmpty());
        QVERIFY(!list->isVisible());
        QVERIFY(w.toastText().isEmpty());
    }

    // Each spot of a row by mouse and by keyboard, on the second of two rows: the row opens
    // its customer, the pencil the dialog, the cross (or Delete) the removal question.
    void rowActionsByMouseAndKeyboard_data() {
        using Spot = SpecialPriceList::Spot;
        QTest::addColumn<int>("clickSpot");  // -1: keys only
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("expect");
        const QList<int> none;
        QTest::newRow("click row") << int(Spot::row) << none << u"page"_s;
        QTest::newRow("click pencil") << int(Spot::edit) << none << u"edit"_s;
        QTest::newRow("click cross") << int(Spot::remove) << none << u"remove"_s;
        QTest::newRow("Down Enter") << -1 << QList<int>{Qt::Key_Down, Qt::Key_Return} << u"page"_s;
        QTest::newRow("Down x3 clamps")
            << -1 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter} << u"page"_s;
        QTest::newRow("Down Right Space")
            << -1 << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Space} << u"edit"_s;
        QTest::newRow("Right stops at the cross")
            << -1 << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}
            << u"remove"_s;
        QTest::newRow("Right Left back on row")
            << -1 << QList<int>{Qt::Key_End,  Qt::Key_Right, Qt::Key_Right,
                                Qt::Key_Left, Qt::Key_Left,  Qt::Key_Return}
            << u"page"_s;
        QTest::newRow("End Delete") << -1 << QList<int>{Qt::Key_End, Qt::Key_Delete} << u"remove"_s;
        QTest::newRow("moving resets the spot")
            << -1 << QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_Return} << u"page"_s;
    }
    void rowActionsByMouseAndKeyboard() {
        QFETCH(int, clickSpot);
        QFETCH(QList<int>, keys);
        QFETCH(QString, expect);
        PriceWindow w;
        const qint64 a = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 2950);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s);
        const qint64 bilal = testing::addCustomer(u"Bilal Khan"_s);
        Repo::setCustomerPrice(ali, a, 3300);
        Repo::setCustomerPrice(bilal, a, 3250);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        page->openTab(2);
        SpecialPriceList* list = page->specialTab()->list();
        QTRY_COMPARE(list->rows().size(), 2);
        QCOMPARE(list->rows()[1].customerName, u"Bilal Khan"_s);

        if (clickSpot >= 0) {
            QTest::mouseClick(list, Qt::LeftButton, {},
                              list->spotRect(1, SpecialPriceList::Spot(clickSpot)).center());
        } else {
            list->setFocus(Qt::TabFocusReason);
            QCOMPARE(list->currentRow(), 0);
            for (int i = 0; i + 1 < keys.size(); ++i) QVERIFY(testing::pressKey(Qt::Key(keys[i])));
            QCOMPARE(list->currentRow(), 1);
            // The ring on the current row's pencil, before it is pressed.
            if (expect == u"edit"_s) testing::snap(w.win.get(), u"prices_special_keys"_s);
            QVERIFY(testing::pressKey(Qt::Key(keys.last())));
        }
        if (expect == u"page"_s) {
            CustomerDetailPage* detail = nullptr;
            QTRY_VERIFY((detail = w.win->findChild<CustomerDetailPage*>()));
            QCOMPARE(detail->customerId(), bilal);
        } else if (expect == u"edit"_s) {
            DialogFrame* d = w.dialog(u"specialPriceDialog"_s);
            QVERIFY(d);
            QCOMPARE(d->titleLabel()->text(), strings::t("special_price") + u" · Bilal Khan"_s);
            QCOMPARE(testing::child<TxtField>(d, u"priceField"_s)->text(), u"3250"_s);
        } else {
            QLabel* message = nullptr;
            QTRY_VERIFY((message = w.win->findChild<QLabel*>(u"dialogMessage"_s)));
            QVERIFY(message->property("plainText")
                        .toString()
                        .startsWith(u"Bilal Khan · Test 11.8: Rs 3,250\n"_s));
            QTest::mouseClick(w.win->findChild<QWidget*>(u"okButton"_s), Qt::LeftButton);
            QTRY_VERIFY(Repo::customerPrices(bilal).isEmpty());
            QCOMPARE(Repo::customerPrices(ali).value(a), 3300.0);
            QTRY_COMPARE(list->rows().size(), 1);
        }
    }

    void noActiveTypeOpensNoDialog() {
        PriceWindow w;
        testing::addCustomer(u"Ali Raza"_s);
        PricesPage* page = w.openPage();
        QVERIFY(page);
        // Only the header row: no cards and no value bar.
        QCOMPARE(page->findChildren<prices::Tile*>(u"typeCard"_s).size(), 0);
        QVERIFY(!page->currentTab()->valueBar()->isVisible());
        page->openTab(2);
        QTRY_VERIFY(page->specialTab()->view()->isLoaded());
        QVERIFY(testing::click(page->specialTab(), u"addPriceButton"_s));
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = w.win->findChild<customers::CustomerPicker*>()));
        QVERIFY(pickRow(picker, 0));
        QTRY_VERIFY(!w.win->findChild<customers::CustomerPicker*>());
        QTest::qWait(200);
        QVERIFY(!w.win->findChild<DialogFrame*>(u"specialPriceDialog"_s));
        QVERIFY(w.toastText().isEmpty());
    }
};

TANKORA_TEST_MAIN(TstPriceScreens)
#include "tst_price_screens.moc"
