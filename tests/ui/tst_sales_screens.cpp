// The selling screens on a real shop: a whole sale entered from the keyboard and read
// back through the repository, the save's failures (short stock before and inside the
// repository, a failed first load), the sales list's status words and its period
// figures past the list's limit, and the sale's detail with its balance and deletion.
// Screenshots in English and Roman Urdu with TANKORA_SHOTS.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/customers/customer_picker.h"
#include "ui/pages.h"
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sale_tile.h"
#include "ui/sales/sales_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/desk_table.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app.
struct SaleWindow : testing::ShopWindow {
    explicit SaleWindow(const AppState::Settings& s = {{u"lang"_s, u"en"_s}}) : ShopWindow(s) {
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    ~SaleWindow() override { Repo::installHook(&bus, {}); }
    DataBus bus;
};

// Only the given types stay active, so a screen's lines are exactly these.
void onlyTypes(const QList<qint64>& keep) {
    for (const CylType& t : Repo::types(true))
        if (!keep.contains(*t.id))
            AppDb::db().exec("UPDATE cylinder_types SET active = 0 WHERE id = " + std::to_string(*t.id));
}

// Presses Tab until `target` has the focus (at most `max` times).
bool tabTo(QWidget* target, int max = 40) {
    for (int i = 0; i < max && QApplication::focusWidget() != target; ++i) testing::pressKey(Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// Types `digits` as a count on the focused quantity box: the prompt opens with them.
bool typeCount(const QString& digits) {
    QWidget* box = QApplication::focusWidget();
    QTest::keyClicks(box, digits);
    QWidget* prompt = nullptr;
    if (!QTest::qWaitFor([&] { return (prompt = QApplication::focusWidget()) && prompt != box; }, 2000))
        return false;
    testing::pressKey(Qt::Key_Return);
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }, 2000);
}

int lineOf(const NewSalePage* page, qint64 typeId) {
    const QList<SaleLine> lines = page->draft().lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].type.id == typeId) return i;
    return -1;
}

testing::SaleOpts paying(double paid) {
    testing::SaleOpts o;
    o.paid = paid;
    return o;
}

KV* kvOf(QWidget* root, const QString& name) {
    return testing::child<KV>(root, name);
}

// The named control of the new-sale screen that holds `w` (the focus is often on a part).
QString describe(const QWidget* w) {
    static const QStringList names{u"customerCard"_s, u"qtyRow"_s,     u"emptyRow"_s,      u"kgField"_s,
                                   u"moneyField"_s,   u"priceChip"_s,  u"depositSwitch"_s, u"discountField"_s,
                                   u"payModes"_s,     u"paidField"_s,  u"methodPicker"_s,  u"dateButton"_s,
                                   u"noteField"_s,    u"saveButton"_s, u"retryButton"_s};
    for (; w; w = w->parentWidget())
        if (names.contains(w->objectName())) return w->objectName();
    return u"?"_s;
}

// Whether `w` lies in a scrolling area below `top` (its content may be wider than the
// area: it scrolls).
bool insideScroller(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    return false;
}

}  // namespace

class TstSalesScreens : public QObject {
    Q_OBJECT

  private slots:
    // Tab goes as the screen reads: the customer, the line cards left to right and row by
    // row (each one's price at its top, then its counts), then the payment top to bottom
    // and the save; Shift+Tab goes back the same way.
    void focusWalksTheSaleAsItReads() {
        SaleWindow w;
        QList<qint64> types;
        for (const QString& n : {u"Test 11.8"_s, u"Test 15"_s, u"Test 45.4"_s})
            types << testing::addCylType(n, 11.8, 3400, 3000, 5, 0, 2000);
        types << testing::addGasType(u"Loose gas"_s, 250, 20);
        onlyTypes(types);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s);
        auto* home = w.open(new QWidget);
        auto* page = new NewSalePage(ali);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        page->setPayMode(sales::PayMode::partial);
        page->setQty(lineOf(page, types[0]), 1);  // the deposit switch shows
        QList<QWidget*> cards = page->findChildren<QWidget*>(u"lineCard"_s);
        QCOMPARE(int(cards.size()), 4);
        // Three cards in the first row, one under them.
        const auto rows = [&] {
            std::stable_sort(cards.begin(), cards.end(), [](const QWidget* a, const QWidget* b) {
                return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
            });
            return cards[0]->y() == cards[2]->y() && cards[3]->y() > cards[0]->y();
        };
        QTRY_VERIFY(rows());
        QWidget* customer = testing::child<QWidget>(page, u"customerCard"_s);
        const QList<QWidget*> expected = testing::entryReadingOrder(page, u"customerCard"_s);
        for (QWidget* card : cards) {
            const QList<QWidget*> inCard = testing::readingOrder(card);
            QVERIFY(!inCard.isEmpty());
            QCOMPARE(describe(inCard.first()), u"priceChip"_s);
        }
        QCOMPARE(expected.first(), customer);
        QCOMPARE(expected.last(), static_cast<QWidget*>(page->saveButton()));
        QStringList named;
        for (const QWidget* c : std::as_const(expected)) named << describe(c);

        customer->setFocus(Qt::TabFocusReason);
        const QList<QWidget*> forward = QList<QWidget*>{customer} + testing::tabWalk(expected.last());
        QStringList walked;
        for (const QWidget* c : forward) walked << describe(c);
        QCOMPARE(walked, named);
        QVERIFY(forward == expected);
        QList<QWidget*> back{forward.last()};
        for (int i = 1; i < expected.size(); ++i) {
            testing::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(QApplication::focusWidget());
        }
        QVERIFY(back == expected);
    }

    void wholeSaleFromTheKeyboard() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 0, 2000);
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 250, 20);
        onlyTypes({cyl, gas});
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, 0, u"retail"_s, u"03001234567"_s);
        testing::addCustomer(u"Bilal Khan"_s);
        auto* home = w.open(new QWidget);
        auto* page = new NewSalePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QCOMPARE(describe(QApplication::focusWidget()), u"customerCard"_s);

        // The customer by typing in the picker.
        testing::pressKey(Qt::Key_Return);
        QWidget* picker = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (picker = w.win->findChild<QWidget*>(u"customerPicker"_s)); },
                                5000));
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }, 5000));
        QVERIFY(picker->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), u"Ali"_s);
        auto* pickerList = qobject_cast<customers::CustomerPicker*>(picker)->list();
        QVERIFY(QTest::qWaitFor([&] { return pickerList->tableBase()->rowCount() == 1; }, 5000));
        QVERIFY(tabTo(pickerList->tableBase()->view()));
        testing::pressKey(Qt::Key_Down);
        testing::pressKey(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page->customer().has_value(); }, 5000));
        QCOMPARE(page->customer()->id, std::optional<qint64>(ali));
        QCOMPARE(testing::textOf(page, u"customerName"_s), u"Ali Raza"_s);

        // Two cylinders with one empty back, 2.5 kg of gas, 1,000 paid now by cash.
        const int cl = lineOf(page, cyl);
        const int gl = lineOf(page, gas);
        QVERIFY(
            QTest::qWaitFor([&] { return QApplication::focusWidget() == page->focusChain().first(); }, 2000));
        auto steppers = page->findChildren<StepperRow*>(u"qtyRow"_s);
        QCOMPARE(int(steppers.size()), 1);
        QVERIFY(tabTo(steppers[0]->stepper()->valueButton()));
        QVERIFY(typeCount(u"2"_s));
        testing::pressKey(Qt::Key_Tab);
        QCOMPARE(describe(QApplication::focusWidget()), u"emptyRow"_s);
        QVERIFY(typeCount(u"1"_s));
        auto* kg = testing::child<TxtField>(page, u"kgField"_s);
        QVERIFY(tabTo(kg->lineEdit()));
        QTest::keyClicks(kg->lineEdit(), u"2.5"_s);
        QCOMPARE(page->draft().lines[gl].kg, 2.5);
        auto* modes = testing::child<ChoiceChips>(page, u"payModes"_s);
        QVERIFY(tabTo(modes->chip(1)));
        testing::pressKey(Qt::Key_Space);
        auto* paid = testing::child<TxtField>(page, u"paidField"_s);
        QVERIFY(tabTo(paid->lineEdit()));
        QTest::keyClicks(paid->lineEdit(), u"1000"_s);
        const sales::SaleDraft d = page->draft();
        QCOMPARE(d.lines[cl].qty, qint64(2));
        QCOMPARE(d.lines[cl].emptyQty, qint64(1));
        QCOMPARE(sales::total(d), 7425.0);
        QCOMPARE(kvOf(page, u"dueRow"_s)->value(), u"Rs 6,425"_s);
        QCOMPARE(page->saveButton()->text(), u"Save sale  ·  Rs 7,425"_s);
        testing::snap(page, u"new_sale_en"_s);

        // Enter held down saves once: its repeat, marked as the X server marks it, reaches
        // neither the screen nor the sale's detail that takes its place.
        testing::pressKey(Qt::Key_Return);
        QTest::simulateEvent(QApplication::focusWidget(), true, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QTRY_COMPARE(w.toastText(), u"Sale saved"_s);
        SaleDetailPage* detail = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (detail = w.win->findChild<SaleDetailPage*>()); }, 5000));
        QVERIFY(detail->justSaved());
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        QVERIFY(!w.win->findChild<NewSalePage*>());

        const QList<Sale> all = Repo::sales(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        const auto s = Repo::sale(all[0].id);
        QVERIFY(s && s->number);
        QCOMPARE(s->no(), u"S-00001"_s);
        QCOMPARE(s->customerId, std::optional<qint64>(ali));
        QCOMPARE(s->total, 7425.0);
        QCOMPARE(s->paid, 1000.0);
        QCOMPARE(int(s->items.size()), 2);
        QCOMPARE(testing::typeOf(cyl).fullQty, qint64(3));
        QCOMPARE(testing::typeOf(cyl).emptyQty, qint64(1));
        QCOMPARE(testing::typeOf(gas).gasKg, 17.5);
        const QList<HeldCyl> held = Repo::heldCylinders(ali);
        QCOMPARE(int(held.size()), 1);
        QCOMPARE(held[0].qty, qint64(1));
        QCOMPARE(
            testing::countOf("SELECT COUNT(*) FROM payments WHERE sale_id = ? AND amount = 1000", {s->id}),
            qint64(1));
        QVERIFY(testing::checkInvariants());
        QCOMPARE(kvOf(detail, u"rowBalance"_s)->value(), u"Rs 6,425"_s);
        QCOMPARE(testing::textOf(detail, u"emptiesLine"_s), u"Empty received: 1 × Test 11.8"_s);
        testing::snap(detail, u"sale_detail_en"_s);

        // Back from the detail goes where the sale was started.
        nav::back(detail);
        QVERIFY(QTest::qWaitFor([&] { return !w.win->findChild<SaleDetailPage*>(); }, 5000));
    }

    // A card that becomes used grows its amount row at once: each click on "+" lands on
    // the button where it stands and counts, and nothing of the card is cut.
    void usedLineCardGrowsAndEveryClickCounts() {
        SaleWindow w;
        // Four cards: three in the first row, one under them.
        QList<qint64> cyls;
        for (const QString& n : {u"Test 11.8"_s, u"Test 15"_s, u"Test 45.4"_s})
            cyls << testing::addCylType(n, 11.8, 3400, 3000, 50, 0, 2000);
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 250, 20);
        onlyTypes(cyls + QList<qint64>{gas});
        auto* home = w.open(new QWidget);
        auto* page = new NewSalePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const auto noneCut = [page] {
            QCoreApplication::processEvents();
            const QList<QWidget*> cards = page->findChildren<QWidget*>(u"lineCard"_s);
            for (QWidget* a : cards)
                for (QWidget* b : cards)
                    if (a != b && a->geometry().intersects(b->geometry())) {
                        qWarning() << "cards overlap:" << a->geometry() << b->geometry();
                        return false;
                    }
            for (QWidget* card : cards) {
                const QRect inside = card->rect();
                for (QWidget* c : card->findChildren<QWidget*>()) {
                    if (!c->isVisibleTo(card) || c->width() == 0 || insideScroller(c, card)) continue;
                    const QRect r(c->mapTo(card, QPoint(0, 0)), c->size());
                    if (!inside.contains(r)) {
                        qWarning() << c->objectName() << c->metaObject()->className() << r << "is cut by"
                                   << inside;
                        return false;
                    }
                }
            }
            return true;
        };
        QVERIFY(noneCut());
        // The gas card first (the taller of the row), then the cylinder's, whose amount
        // row appears without the grid's height changing.
        auto* kg = testing::child<TxtField>(page, u"kgField"_s);
        QVERIFY(kg);
        testing::typeInto(kg, u"2.5"_s);
        QCOMPARE(page->draft().lines[lineOf(page, gas)].kg, 2.5);
        QVERIFY(noneCut());
        for (StepperRow* qty : page->findChildren<StepperRow*>(u"qtyRow"_s)) {
            for (int i = 0; i < 10; ++i) {
                QAbstractButton* plus = qty->stepper()->plusButton();
                QTest::mouseClick(plus, Qt::LeftButton, {}, plus->rect().center());
                QVERIFY(noneCut());
            }
            QCOMPARE(qty->stepper()->value(), 10);
        }
        for (qint64 cyl : cyls) QCOMPARE(page->draft().lines[lineOf(page, cyl)].qty, qint64(10));
        testing::snap(page, u"new_sale_cards_used"_s);
    }

    void escapeAsksOnlyWhenSomethingWasEntered() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        onlyTypes({cyl});
        auto* home = w.open(new QWidget);
        QPointer<NewSalePage> page = new NewSalePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        testing::pressKey(Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !page; }, 5000));

        page = new NewSalePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        auto* note = testing::child<TxtField>(page, u"noteField"_s);
        testing::typeInto(note, u"x"_s);
        testing::pressKey(Qt::Key_Escape);
        QWidget* ask = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (ask = w.win->findChild<QWidget*>(u"cancelButton"_s)); }, 5000));
        QVERIFY(page);
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return !page; }, 5000));
    }

    void shortStockAsksAndSavesNothing() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 3);
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 250, 2);
        onlyTypes({cyl, gas});
        auto* page = w.open(new NewSalePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        page->setQty(lineOf(page, cyl), 5);
        page->setKg(lineOf(page, gas), 2.5);
        QList<FitLabel*> stock = page->findChildren<FitLabel*>(u"lineStock"_s);
        QCOMPARE(int(stock.size()), 2);
        for (FitLabel* l : stock) {
            QVERIFY(l->property("short").toBool());
            QCOMPARE(l->weight(), int(QFont::Bold));
            QCOMPARE(l->color(), QColor::fromRgba(theme::errorRed));
        }
        testing::snap(page, u"new_sale_stock_short_en"_s);
        page->save();
        QWidget* ok = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (ok = w.win->findChild<QWidget*>(u"okButton"_s)); }, 5000));
        QVERIFY(!w.win->findChild<QWidget*>(u"cancelButton"_s));
        const QStringList texts = testing::visibleLabelTexts(ok->parentWidget()->parentWidget());
        QVERIFY2(texts.join(u'|').contains(u"Not enough cylinders in stock"_s), qPrintable(texts.join(u'|')));
        w.snap(u"new_sale_stock_dialog_en"_s);
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return !w.win->findChild<QWidget*>(u"okButton"_s); }, 5000));
        QVERIFY(Repo::sales(u"0000"_s, u"9999"_s).isEmpty());
        QCOMPARE(page->draft().lines[lineOf(page, cyl)].qty, qint64(5));
    }

    void failedSaveShowsTheFailureAndKeepsTheInput() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 2);
        onlyTypes({cyl});
        auto* page = w.open(new NewSalePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const int line = lineOf(page, cyl);
        page->setQty(line, 2);
        testing::typeInto(testing::child<TxtField>(page, u"noteField"_s), u"second floor"_s);
        // Another screen sells one of the two after this one loaded its stock.
        testing::sell(std::nullopt, {testing::cylLine(cyl, 1)}, paying(3400));
        page->saveButton()->click();
        QTRY_COMPARE(w.toastText(), u"Bad state: Not enough cylinders in stock"_s);
        QVERIFY(QTest::qWaitFor([&] { return !page->saving(); }, 5000));
        QVERIFY(page->saveButton()->isEnabled());
        QCOMPARE(page->draft().lines[line].qty, qint64(2));
        // Typed, the note takes its sentence capital.
        QCOMPARE(page->draft().note, u"Second floor"_s);
        QCOMPARE(int(Repo::sales(u"0000"_s, u"9999"_s).size()), 1);
        // The same screen saves once the count fits.
        page->setQty(line, 1);
        page->saveButton()->click();
        page->saveButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return w.win->findChild<SaleDetailPage*>(); }, 5000));
        QCOMPARE(int(Repo::sales(u"0000"_s, u"9999"_s).size()), 2);
    }

    // The customer is archived behind the open screen (a sync, another screen): the save
    // is refused in words that name him and say what to do, and every entry stays.
    void customerArchivedWhileOpenIsRefused() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 4);
        onlyTypes({cyl});
        const qint64 ali = testing::addCustomer(u"Ali Khan"_s);
        testing::sell(ali, {testing::cylLine(cyl, 1)});
        auto* page = w.open(new NewSalePage(ali));
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const int line = lineOf(page, cyl);
        page->setQty(line, 2);
        testing::typeInto(testing::child<TxtField>(page, u"noteField"_s), u"second floor"_s);
        QVERIFY(!Repo::deleteCustomer(ali));  // he has a sale: archived
        page->saveButton()->click();
        QTRY_COMPARE(w.toastText(),
                     u"Bad state: Ali Khan was removed from your customers. Choose another customer, "
                     u"or add Ali Khan again."_s);
        QVERIFY(QTest::qWaitFor([&] { return !page->saving(); }, 5000));
        QVERIFY(page->saveButton()->isEnabled());
        QCOMPARE(page->draft().lines[line].qty, qint64(2));
        QVERIFY(page->draft().hasCustomer);
        QCOMPARE(page->draft().note, u"Second floor"_s);
        QCOMPARE(int(Repo::sales(u"0000"_s, u"9999"_s).size()), 1);
    }

    void failedFirstLoadShowsItsTextAndRetries() {
        SaleWindow w;
        (void)Repo::types(true);
        AppDb::db().exec("ALTER TABLE cylinder_types RENAME TO cylinder_types_away");
        auto* page = w.open(new NewSalePage());
        QLabel* text = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (text = page->findChild<QLabel*>(u"loadFailureText"_s)) && text->isVisible(); },
            5000));
        QVERIFY2(text->text().contains(u"cylinder_types"_s), qPrintable(text->text()));
        QVERIFY(!page->loaded());
        QCOMPARE(describe(QApplication::focusWidget()), u"retryButton"_s);
        AppDb::db().exec("ALTER TABLE cylinder_types_away RENAME TO cylinder_types");
        testing::pressKey(Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QVERIFY(!text->isVisible());
    }

    // However long the payment panel grows (a part payment shows its amount and method
    // rows, a deposit and a discount add theirs), "Save sale" stays in the 1280 x 800
    // window, where a click reaches it, in both languages.
    void saveStaysInView_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void saveStaysInView() {
        QFETCH(QString, lang);
        SaleWindow w({{u"lang"_s, lang}});
        QCOMPARE(w.win->size(), QSize(1280, 800));
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 0, 2000);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, 500);
        auto* page = w.open(new NewSalePage(ali));
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        page->setQty(lineOf(page, cyl), 2);
        page->setPayMode(sales::PayMode::partial);
        testing::typeInto(testing::child<TxtField>(page, u"discountField"_s), u"100"_s);
        testing::typeInto(testing::child<TxtField>(page, u"paidField"_s), u"1000"_s);
        QVERIFY(testing::child<QWidget>(page, u"methodPicker"_s)->isVisible());
        QApplication::processEvents();
        auto* save = testing::child<Button>(page, u"saveButton"_s);
        QVERIFY(save && save->isVisible());
        const QRect inWindow(save->mapTo(w.win.get(), QPoint(0, 0)), save->size());
        QVERIFY2(w.win->rect().contains(inWindow),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height())));
        // Nothing clips it: the window finds the button under each of its corners.
        for (const QPoint p : {inWindow.topLeft() + QPoint(2, 2), inWindow.bottomRight() - QPoint(2, 2),
                               inWindow.center()}) {
            QWidget* hit = w.win->childAt(p);
            QVERIFY2(hit && (hit == save || save->isAncestorOf(hit)),
                     hit ? hit->metaObject()->className() : "nothing");
        }
        w.snap(u"new_sale_partial_"_s + lang);
    }

    // A line card's stock line stays one line once the counts have four digits, in
    // both languages, and shows all of "Full: 2298 · Empty: 1022".
    void fourDigitStockStaysOnOneLine_data() { saveStaysInView_data(); }
    void fourDigitStockStaysOnOneLine() {
        QFETCH(QString, lang);
        SaleWindow w({{u"lang"_s, lang}});
        const qint64 a = testing::addCylType(u"Domestic 11.8 kg"_s, 11.8, 3400, 3000, 2298, 1022);
        const qint64 b = testing::addCylType(u"Commercial 45.4 kg"_s, 45.4, 12500, 11800, 9999, 8888);
        onlyTypes({a, b});
        auto* page = w.open(new NewSalePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const QList<FitLabel*> stock = page->findChildren<FitLabel*>(u"lineStock"_s);
        QCOMPARE(stock.size(), 2);
        const QString full = strings::t("full"), empty = strings::t("empty");
        QStringList texts;
        for (FitLabel* l : stock) {
            texts << l->text();
            // One line high, and the whole text drawn inside its width.
            QCOMPARE(l->height(), l->sizeHint().height());
            QVERIFY2(l->width() >= 0.8 * l->sizeHint().width(), qPrintable(l->text()));
            QWidget* card = l->parentWidget();
            QVERIFY(QRect(QPoint(0, 0), card->size()).contains(QRect(l->mapTo(card, QPoint(0, 0)), l->size())));
        }
        texts.sort();
        QCOMPARE(texts, (QStringList{full + u": 2298 · "_s + empty + u": 1022"_s,
                                     full + u": 9999 · "_s + empty + u": 8888"_s}));
        w.snap(u"new_sale_four_digit_stock_"_s + lang);
    }

    void walkInSaleSavesWithoutACustomer() {
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 0, 2000);
        onlyTypes({cyl});
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, 0, u"wholesale"_s);
        Repo::setCustomerPrice(ali, cyl, 3000);
        auto* page = w.open(new NewSalePage(ali));
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const int line = lineOf(page, cyl);
        QCOMPARE(page->draft().lines[line].price, 3000.0);
        page->setQty(line, 1);
        page->setPayMode(sales::PayMode::udhaar);
        page->setCustomer(customers::walkIn(), {});
        QCOMPARE(page->draft().lines[line].price, 3400.0);
        QCOMPARE(page->draft().mode, sales::PayMode::full);
        QVERIFY(testing::child<QWidget>(page, u"walkInInfo"_s)->isVisible());
        QVERIFY(!testing::child<QWidget>(page, u"payModes"_s)->isVisible());
        page->save();
        QVERIFY(QTest::qWaitFor([&] { return w.win->findChild<SaleDetailPage*>(); }, 5000));
        const QList<Sale> all = Repo::sales(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        QVERIFY(!all[0].customerId);
        QCOMPARE(all[0].paid, 3400.0);
        QVERIFY(Repo::heldCylinders(ali).isEmpty());
    }

    void listShowsStatusWordsAndThePeriodsWholeFigures() {
        SaleWindow w;
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s);
        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(u"yyyy-MM-dd"_s);
        // 520 sales of 100 each today, half of them paid; one yesterday; then the newest
        // three: paid within a crumb, part paid, and a walk-in sale with nothing paid.
        AppDb::db().exec("BEGIN");
        for (int i = 0; i < 520; ++i)
            testing::rawSale(ali, today + u" 08:%1:00"_s.arg(i % 60, 2, 10, QChar(u'0')), 100, i + 1);
        AppDb::db().exec("UPDATE sales SET paid = 100 WHERE id % 2 = 0");
        AppDb::db().exec("COMMIT");
        testing::rawSale(ali, yesterday + u" 10:00:00"_s, 999, 600);
        const qint64 crumb = testing::rawSale(ali, today + u" 11:00:00"_s, 1000, 601);
        const qint64 part = testing::rawSale(ali, today + u" 11:01:00"_s, 1000, 602);
        testing::rawSale(std::nullopt, today + u" 11:02:00"_s, 1000, 603);
        AppDb::db().exec("UPDATE sales SET paid = 999.991 WHERE id = " + std::to_string(crumb));
        AppDb::db().exec("UPDATE sales SET paid = 0.5 WHERE id = " + std::to_string(part));

        auto* page = w.open(new SalesPage(false));
        auto* list = page->list();
        QVERIFY(
            QTest::qWaitFor([&] { return list->loader()->isLoaded() && page->summary()->isLoaded(); }, 5000));
        DeskTableBase* table = list->tableBase();
        QCOMPARE(table->rowCount(), 500);
        QVERIFY(list->cutNote()->isVisible());
        QCOMPARE(table->headerLabel(5), u"Status"_s);
        QCOMPARE(table->cellTextAt(0, 0), u"S-00603"_s);
        QCOMPARE(table->cellTextAt(0, 1), u"Walk-in customer"_s);
        QCOMPARE(table->cellTextAt(0, 5), u"Udhaar"_s);
        QCOMPARE(table->cellTextAt(1, 5), u"Partial"_s);
        QCOMPARE(table->cellTextAt(2, 5), u"Paid"_s);
        QCOMPARE(table->cellTextAt(2, 1), u"Ali Raza"_s);
        // Every sale of today counts, not only the 500 shown.
        const double received = 260 * 100 + 999.991 + 0.5;
        QCOMPARE(page->findChild<FitLabel*>(u"sumBills"_s)->text(), u"523"_s);
        QCOMPARE(page->findChild<FitLabel*>(u"sumTotal"_s)->text(), fmt::money(55000));
        QCOMPARE(page->findChild<FitLabel*>(u"sumReceived"_s)->text(), fmt::money(received));
        QCOMPARE(page->findChild<FitLabel*>(u"sumUdhaar"_s)->text(), fmt::money(55000 - received));
        testing::snap(page, u"sales_en"_s);

        // The search narrows the figures with the rows; the week takes in yesterday.
        list->setQuery({u"S-00602"_s, Period::today});
        QVERIFY(QTest::qWaitFor([&] { return page->findChild<FitLabel*>(u"sumBills"_s)->text() == u"1"_s; },
                                5000));
        QTRY_COMPARE(table->rowCount(), 1);
        list->setQuery({QString(), Period::week});
        QVERIFY(QTest::qWaitFor([&] { return page->findChild<FitLabel*>(u"sumBills"_s)->text() == u"524"_s; },
                                5000));
        // A sale saved elsewhere reloads both.
        testing::rawSale(std::nullopt, today + u" 12:00:00"_s, 50, 604);
        Repo::deleteSale(part);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return page->findChild<FitLabel*>(u"sumBills"_s)->text() == u"524"_s &&
                       table->cellTextAt(0, 0) == u"S-00604"_s;
            },
            5000));
    }

    void emptyListOffersANewSale() {
        SaleWindow w;
        auto* home = w.open(new QWidget);
        auto* page = new SalesPage(true);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->list()->loader()->isLoaded(); }, 5000));
        QVERIFY(!page->list()->showsTable());
        QVERIFY(testing::click(page, u"emptyNewSale"_s));
        QVERIFY(QTest::qWaitFor([&] { return w.win->findChild<NewSalePage*>(); }, 5000));
    }

    void detailShowsTheBalanceAndDeletesForManagersOnly_data() {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<uint>("color");
        QTest::newRow("owes") << 0.0 << u"Total udhaar"_s << u"Rs 2,400"_s << uint(0xFFC62828);
        QTest::newRow("tiny") << -2399.996 << u"Total udhaar"_s << u"Rs 0"_s << uint(0xFF2E7D32);
        // A crumb below zero is no advance, as on the printed receipt.
        QTest::newRow("crumb below zero") << -2400.004 << u"Total udhaar"_s << u"Rs 0"_s << uint(0xFF2E7D32);
        QTest::newRow("advance") << -3000.0 << u"Advance"_s << u"Rs 600"_s << uint(0xFF2E7D32);
    }
    void detailShowsTheBalanceAndDeletesForManagersOnly() {
        QFETCH(double, opening);
        QFETCH(QString, word);
        QFETCH(QString, amount);
        QFETCH(uint, color);
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 0, 2000);
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 250, 20);
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, opening);
        testing::SaleOpts o;
        o.paid = 1000;
        o.discount = 100;
        o.note = u"gate 2"_s;
        const qint64 id = testing::sell(
            ali, {testing::cylLine(cyl, 1, 1), testing::gasLine(gas, 0.4), testing::cylLine(cyl, 0, 1)}, o);
        auto* home = w.open(new QWidget);
        auto* page = new SaleDetailPage(id);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QVERIFY(!page->findChild<QWidget*>(u"savedBanner"_s));
        KV* balance = kvOf(page, u"rowBalance"_s);
        QVERIFY(balance);
        QCOMPARE(balance->label(), word);
        QCOMPARE(balance->value(), amount);
        QCOMPARE(uint(balance->findChildren<QLabel*>().last()->palette().color(QPalette::WindowText).rgba()),
                 color);
        QCOMPARE(kvOf(page, u"rowDue"_s)->value(), u"Rs 2,400"_s);
        QCOMPARE(kvOf(page, u"rowDiscount"_s)->value(), u"- Rs 100"_s);
        const QList<QLabel*> qty = page->findChildren<QLabel*>(u"itemQty"_s);
        QCOMPARE(int(qty.size()), 2);
        QCOMPARE(qty[0]->text(), u"1 × 3,400"_s);
        QCOMPARE(qty[1]->text(), u"0.4 kg × 250"_s);
        QCOMPARE(testing::textOf(page, u"emptiesLine"_s), u"Empty received: 1 × Test 11.8, 1 × Test 11.8"_s);
        QCOMPARE(testing::textOf(page, u"receiptNote"_s), u"Note: gate 2"_s);
        QWidget* del = testing::child<QWidget>(page, u"deleteAction"_s);
        QVERIFY(del && del->isVisible());
        QVERIFY(testing::click(page, u"deleteAction"_s));
        QVERIFY(QTest::qWaitFor([&] { return w.win->findChild<QWidget*>(u"okButton"_s); }, 5000));
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_COMPARE(w.toastText(), u"Deleted"_s);
        QVERIFY(QTest::qWaitFor([&] { return !w.win->findChild<SaleDetailPage*>(); }, 5000));
        QVERIFY(!Repo::sale(id));
        QCOMPARE(testing::typeOf(cyl).fullQty, qint64(5));
        QVERIFY(testing::checkInvariants());
    }

    void salesmanGetsNoDeleteAndAMissingSaleSaysSo() {
        SaleWindow w({{u"lang"_s, u"en"_s}, {u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}});
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        const qint64 id = testing::sell(std::nullopt, {testing::cylLine(cyl, 1)}, paying(3400));
        auto* home = w.open(new QWidget);
        auto* page = new SaleDetailPage(id);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QVERIFY(!page->findChild<QWidget*>(u"deleteAction"_s));
        QVERIFY(!page->findChild<QWidget*>(u"rowBalance"_s));
        QVERIFY(!page->findChild<QWidget*>(u"rowDue"_s));
        QCOMPARE(kvOf(page, u"rowCustomer"_s)->value(), u"Walk-in customer"_s);
        auto* missing = new SaleDetailPage(id + 100);
        nav::push(home, missing);
        QVERIFY(QTest::qWaitFor([&] { return missing->loader()->isLoaded(); }, 5000));
        QVERIFY(missing->notFound());
        auto* empty = missing->findChild<EmptyState*>();
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), u"Nothing found"_s);
    }

    void saleTileShowsTheSaleAndOpensIt_data() {
        QTest::addColumn<bool>("walkIn");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<uint>("color");
        QTest::newRow("paid, walk-in")
            << true << 3400.0 << u"Walk-in customer"_s << u"Paid"_s << uint(0xFF2E7D32);
        QTest::newRow("partial") << false << 1000.0 << u"Ali Raza"_s << u"Partial"_s << uint(0xFFE09A00);
        QTest::newRow("udhaar") << false << 0.0 << u"Ali Raza"_s << u"Udhaar"_s << uint(0xFFC62828);
    }
    void saleTileShowsTheSaleAndOpensIt() {
        QFETCH(bool, walkIn);
        QFETCH(double, paid);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(uint, color);
        SaleWindow w;
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
        const std::optional<qint64> who =
            walkIn ? std::nullopt : std::optional<qint64>(testing::addCustomer(u"Ali Raza"_s));
        const qint64 id = testing::sell(who, {testing::cylLine(cyl, 1)}, paying(paid));
        const Sale sale = Repo::sales(u"0000"_s, u"9999"_s, 1).first();
        QCOMPARE(sale.id, id);
        auto* home = w.open(new QWidget);
        auto* tile = new SaleTile(sale, home);
        tile->resize(420, tile->sizeHint().height());
        tile->show();
        QCOMPARE(testing::textOf(tile, u"saleName"_s), name);
        QVERIFY(!sale.itemsText.isEmpty());
        QCOMPARE(testing::textOf(tile, u"saleItems"_s), sale.no() + u" \u00b7 "_s + sale.itemsText);
        QCOMPARE(testing::textOf(tile, u"saleDate"_s), fmt::fDateTime(sale.date));
        QCOMPARE(testing::textOf(tile, u"saleTotal"_s), u"Rs 3,400"_s);
        auto* tag = testing::child<Tag>(tile, u"saleStatus"_s);
        QCOMPARE(tag->text(), status);
        QCOMPARE(uint(tag->color().rgba()), color);
        QCOMPARE(uint(tile->findChild<IconBox*>()->color().rgba()), uint(tag->color().rgba()));
        // From the keyboard as from the mouse: Enter opens the sale.
        tile->setFocus();
        QTest::keyClick(tile, Qt::Key_Return);
        auto* detail = qobject_cast<SaleDetailPage*>(w.root->top());
        QVERIFY(detail);
        QCOMPARE(detail->saleId(), id);
        QVERIFY(!detail->justSaved());
    }

    // The quick kilogram chips of the loose-gas card never run past the card: when the
    // row is too narrow for them they wrap.
    void kgChipsStayInsideTheGasCard_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void kgChipsStayInsideTheGasCard() {
        QFETCH(QString, lang);
        SaleWindow w({{u"lang"_s, lang}});
        QList<qint64> types;
        for (const QString& n : {u"Test 11.8"_s, u"Test 15"_s, u"Test 45.4"_s})
            types << testing::addCylType(n, 11.8, 3400, 3000, 50, 0, 2000);
        types << testing::addGasType(u"Loose gas"_s, 250, 20);
        onlyTypes(types);
        auto* home = w.open(new QWidget);
        auto* page = new NewSalePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        auto* chips = testing::child<ChoiceChips>(page, u"kgChips"_s);
        QVERIFY(chips);
        QWidget* card = chips->parentWidget();
        while (card && card->objectName() != u"lineCard"_s) card = card->parentWidget();
        QVERIFY(card);
        QCoreApplication::processEvents();
        const QRect inside = card->rect();
        for (int k = 0; k < chips->count(); ++k) {
            QAbstractButton* c = chips->chip(k);
            const QRect r(c->mapTo(card, QPoint(0, 0)), c->size());
            QVERIFY2(inside.contains(r) && chips->rect().contains(c->geometry()),
                     qPrintable(c->text() + u" at "_s + QString::number(r.right()) + u" of "_s +
                                QString::number(inside.right())));
            QCOMPARE(c->width(), c->sizeHint().width());
        }
        testing::snap(page, u"new_sale_gas_chips_"_s + lang);
    }

    void romanUrduScreens() {
        SaleWindow w({{u"lang"_s, u"ur"_s}});
        const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 2, 0, 2000);
        const qint64 gas = testing::addGasType(u"Loose gas"_s, 250, 20);
        onlyTypes({cyl, gas});
        const qint64 ali = testing::addCustomer(u"Ali Raza"_s, 500, u"wholesale"_s, u"03001234567"_s);
        const qint64 id =
            testing::sell(ali, {testing::cylLine(cyl, 1), testing::gasLine(gas, 2)}, paying(1000));
        auto* home = w.open(new QWidget);
        auto* list = new SalesPage(true);
        nav::push(home, list);
        QVERIFY(QTest::qWaitFor([&] { return list->list()->loader()->isLoaded(); }, 5000));
        QCOMPARE(list->list()->tableBase()->headerLabel(5), u"Halat"_s);
        testing::snap(list, u"sales_ur"_s);
        auto* detail = new SaleDetailPage(id, true);
        nav::push(home, detail);
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        testing::snap(detail, u"sale_detail_ur"_s);
        auto* page = new NewSalePage(ali);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        page->setQty(lineOf(page, cyl), 3);
        page->setEmpties(lineOf(page, cyl), 1);
        page->setKg(lineOf(page, gas), 5);
        page->setPayMode(sales::PayMode::partial);
        testing::typeInto(testing::child<TxtField>(page, u"paidField"_s), u"2000"_s);
        QCOMPARE(page->saveButton()->text(),
                 strings::t("save_sale") + u"  ·  "_s + fmt::money(3 * 3400 + 5 * 250));
        testing::snap(page, u"new_sale_ur"_s);
    }
};

TANKORA_TEST_MAIN(TstSalesScreens)
#include "tst_sales_screens.moc"
