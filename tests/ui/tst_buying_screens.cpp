// The buying screens on a real shop: the supplier form and picker, a purchase saved
// from the new-purchase screen (stored whole, then shown as its detail), its deletion,
// the purchase list's period figures from one aggregate, and the supplier's ledger and
// payment. Screenshots of each screen in English and Roman Urdu with TANKORA_SHOTS.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/export_ui.h"
#include "ui/pages.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/purchases/purchases_page.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/supplier_form_page.h"
#include "ui/suppliers/supplier_picker.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app.
struct BuyWindow : testing::ShopWindow {
    // Shares the window's bus with every async view and makes each Repo write bump it, so open
    // screens reload after a save just as they do in the app. Tests that wait on a list or detail
    // refreshing after a write depend on this hook.
    explicit BuyWindow(const QString& lang = u"en"_s) : ShopWindow({{u"lang"_s, lang}}) {
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    // Installs an empty hook on destruction. The installed lambda captures this, and clearing it
    // keeps later writes from bumping a bus that no longer exists.
    ~BuyWindow() override { Repo::installHook(&bus, {}); }
    DataBus bus;
};

// Presses Tab until `target` has the keyboard focus; false when a whole round of the
// focus chain (at most `limit` presses) never reaches it.
bool tabTo(QWidget* target, int limit = 80) {
    // Checks focus before each press, so a target that already has focus costs no key press. A
    // focus chain longer than `limit` also reports false.
    for (int i = 0; i < limit; ++i) {
        if (QApplication::focusWidget() == target) return true;
        QWidget* at = QApplication::focusWidget();
        // With nothing focused there is nowhere to send the Tab, so the walk gives up.
        if (!at) return false;
        QTest::keyClick(at, Qt::Key_Tab);
    }
    // Covers the case where the last permitted press lands on the target.
    return QApplication::focusWidget() == target;
}

// The line of the screen that buys `type`, or -1.
int lineOf(const NewPurchasePage* page, qint64 type) {
    // Works on a copy of the draft's lines and returns the first line whose type id matches. A
    // type that has no line, such as an inactive one, gives -1.
    const QList<PurchaseLine> lines = page->draft().lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].type.id == type) return i;
    return -1;
}

}  // namespace

// Each slot is one test and builds its own BuyWindow. Checks such as an empty supplier list assume
// that window starts with no suppliers or purchases of its own.
class TstBuyingScreens : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs cleanup after every test, so a held-back first load set by one test, even one
    // that fails midway, never slows the screens of the next.
    void cleanup() { nav::setFirstLoadDelay(0); }
    // Submitting pushes the new id through the push callback. `done` lets the test wait on that
    // asynchronous close instead of a fixed delay.
    void supplierFormStoresCleanedFieldsAndClosesWithTheId() {
        BuyWindow w;
        auto* home = w.open(new QWidget);
        std::optional<qint64> result;
        bool done = false;
        auto* form = new SupplierFormPage();
        nav::push<qint64>(home, form, [&](std::optional<qint64> id) {
            result = id;
            done = true;
        });
        // The spaces at both ends and the run inside the name should come back trimmed and
        // collapsed to "Bilal Traders".
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"  Bilal   Traders "_s);
        // The grouping comma must be read as thousands: "1,250.5" is expected to be stored as
        // 1250.5, not refused or cut at the comma.
        testing::typeInto(testing::child<TxtField>(form, u"openingField"_s), u"1,250.5"_s);
        testing::snap(form, u"supplier_form_en"_s);
        form->submitButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(result && *result > 0);
        // A successful save shows no toast; only failures, or saves that name their result, put
        // text there.
        QVERIFY(w.toastText().isEmpty());
        const auto s = Repo::supplier(*result);
        QVERIFY(s);
        QCOMPARE(s->name, u"Bilal Traders"_s);
        QCOMPARE(s->openingBalance, 1250.5);
        // A phone left untouched is stored empty rather than as some placeholder.
        QCOMPARE(s->phone, QString());
    }

    // One letter is below the name's minimum. The form shows the error on the field itself, and
    // nothing reaches the repository.
    void supplierFormRefusesAOneLetterName() {
        BuyWindow w;
        auto* home = w.open(new QWidget);
        auto* form = new SupplierFormPage();
        nav::push(home, form);
        auto* name = testing::child<TxtField>(form, u"nameField"_s);
        testing::typeInto(name, u"B"_s);
        form->submitButton()->click();
        // A short pause lets any asynchronous save run, so the empty supplier list proves no write
        // happened rather than one not yet finished.
        QTest::qWait(50);
        QCOMPARE(name->error(), strings::t("name_too_short"));
        QVERIFY(Repo::suppliers().isEmpty());
    }

    // The picker's "no supplier" choice arrives as a real Supplier with id -1, an empty name and
    // zero balance, not as std::nullopt. A caller must tell the two apart: nullopt is what a
    // dismissed picker would give.
    void pickerNoSupplierEntryGivesIdMinusOne() {
        BuyWindow w;
        testing::addSupplier(u"Bilal Traders"_s, 500);
        auto* home = w.open(new QWidget);
        std::optional<Supplier> picked;
        bool done = false;
        QWidget* sheet = purchases::pickSupplier(home, [&](std::optional<Supplier> s) {
            picked = s;
            done = true;
        });
        // Supplier tiles arrive after an asynchronous load, so the screenshot and the click wait
        // until at least one tile exists.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->findChildren<QWidget*>(u"supplierTile"_s).isEmpty(); },
                                5000));
        w.snap(u"supplier_picker_en"_s);
        QVERIFY(testing::click(sheet, u"noSupplierEntry"_s));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(picked);
        QCOMPARE(picked->id, std::optional<qint64>(-1));
        QVERIFY(picked->name.isEmpty());
        QCOMPARE(picked->balance, 0.0);
    }

    // Adding a supplier from inside the picker closes both the form and the picker, and the new
    // supplier becomes the purchase's supplier without a second choice.
    void supplierAddedFromThePickerBecomesThePurchasesSupplier() {
        BuyWindow w;
        auto* page = w.open(new NewPurchasePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QCOMPARE(testing::textOf(page, u"supplierName"_s), strings::t("no_supplier"));
        QVERIFY(testing::click(page, u"supplierCard"_s));
        QWidget* sheet = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (sheet = w.win->findChild<QWidget*>(u"supplierPicker"_s)); }, 5000));
        QVERIFY(testing::click(sheet, u"addSupplierEntry"_s));
        SupplierFormPage* form = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (form = w.win->findChild<SupplierFormPage*>()); }, 5000));
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"Noor Gas"_s);
        form->submitButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return page->supplier().has_value(); }, 5000));
        QCOMPARE(page->supplier()->name, u"Noor Gas"_s);
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"Noor Gas"_s);
        // The picker closes only after the supplier is set, so this waits separately from the
        // supplier check above.
        QVERIFY(QTest::qWaitFor([&] { return !w.win->findChild<QWidget*>(u"supplierPicker"_s); }, 5000));
    }

    // Going back from the form opened from the picker, without saving, returns to the
    // picker, still open, and chooses nobody.
    void backFromThePickersFormKeepsThePicker() {
        // One existing supplier lets the final count show that leaving the form added nobody.
        BuyWindow w;
        testing::addSupplier(u"Bilal Traders"_s);
        auto* page = w.open(new NewPurchasePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QVERIFY(testing::click(page, u"supplierCard"_s));
        QWidget* sheet = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (sheet = w.win->findChild<QWidget*>(u"supplierPicker"_s)); }, 5000));
        QVERIFY(testing::click(sheet, u"addSupplierEntry"_s));
        // A QPointer clears itself when the form is deleted, which is how the test sees the form
        // close.
        QPointer<SupplierFormPage> form;
        QVERIFY(QTest::qWaitFor([&] { return (form = w.win->findChild<SupplierFormPage*>()); }, 5000));
        QTest::mouseClick(form->findChild<AppBar*>()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!form);
        QTest::qWait(50);
        QVERIFY(w.win->findChild<QWidget*>(u"supplierPicker"_s));
        // The form was left untouched, so no discard question may appear; a dialogTitle label
        // would mean one did.
        QVERIFY(!w.win->findChild<QLabel*>(u"dialogTitle"_s));
        QVERIFY(!page->supplier());
        QCOMPARE(Repo::suppliers().size(), 1);
    }

    // A new supplier form left empty closes at once; with a name typed it asks first.
    void backFromANewSupplierFormAsksOnlyWhenTyped() {
        // Both cases run against one home screen. The untouched form first, then a typed one whose
        // discard question is left open when the loop ends.
        BuyWindow w;
        auto* home = w.open(new QWidget);
        for (const bool typed : {false, true}) {
            QPointer<SupplierFormPage> form = new SupplierFormPage();
            nav::push(home, form.data());
            if (typed) testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"Noor Gas"_s);
            QTest::mouseClick(form->findChild<AppBar*>()->backButton(), Qt::LeftButton);
            if (!typed) {
                QTRY_VERIFY(!form);
                continue;
            }
            QLabel* title = nullptr;
            // The discard question is a separate dialog on the window. The form stays alive behind
            // it until the question is answered.
            QTRY_VERIFY((title = w.win->findChild<QLabel*>(u"dialogTitle"_s)));
            QCOMPARE(title->text(), strings::t("discard_title"));
            QVERIFY(form);
        }
        QVERIFY(Repo::suppliers().isEmpty());
    }

    // Each row breaks one save rule and names the toast that reports it. The mode column travels
    // as an int because PayMode is not a registered test data type.
    void saveChecksShowTheirTextsAndStoreNothing_data() {
        QTest::addColumn<int>("qty");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("toast");
        // No cylinders at all, paid in full: the first check stops it.
        QTest::newRow("nothing") << 0 << int(purchases::PayMode::full) << QString()
                                 << u"Add at least one cylinder"_s;
        // One cylinder at the line's price of 3000 against 3000.01 paid. The overpayment check
        // must catch even one paisa over.
        QTest::newRow("overpaid") << 1 << int(purchases::PayMode::partial) << u"3000.01"_s
                                  << u"Paid amount is more than the total"_s;
        // Credit needs someone to owe, so a credit purchase without a supplier is refused.
        QTest::newRow("credit") << 1 << int(purchases::PayMode::credit) << QString()
                                << u"Select a supplier to buy on credit"_s;
    }
    void saveChecksShowTheirTextsAndStoreNothing() {
        QFETCH(int, qty);
        QFETCH(int, mode);
        QFETCH(QString, amount);
        QFETCH(QString, toast);
        BuyWindow w;
        // The fourth number seeds the line's price: the price chip in another test shows Rs 3,000
        // for the same arguments. The last two are the full and empty stock.
        testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        auto* page = w.open(new NewPurchasePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        // Uses the last line, which is where the single type added above is expected to sit.
        const int line = int(page->draft().lines.size()) - 1;
        page->setQty(line, qty);
        page->setPayMode(purchases::PayMode(mode));
        testing::typeInto(testing::child<TxtField>(page, u"amountField"_s), amount);
        QVERIFY(testing::click(page, u"saveButton"_s));
        QTRY_COMPARE(w.toastText(), toast);
        // A refused save leaves the button enabled so the user can correct and press again.
        QVERIFY(page->saveButton()->isEnabled());
        // "0000" to "9999" are bounds wide enough to list every stored purchase, so an empty
        // result means nothing was written.
        QVERIFY(Repo::purchases(u"0000"_s, u"9999"_s).isEmpty());
    }

    // 4 cylinders at 3100 make a total of 12,400, with 10,000 paid. That leaves 2,400 owed to the
    // supplier.
    void savedPurchaseIsStoredAndTheScreenBecomesItsDetail() {
        BuyWindow w;
        // The stock starts at 5 full and 2 empty. After the purchase it should be 5 + 4 = 9 full
        // and 2 − 1 = 1 empty.
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 2);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        auto* home = w.open(new QWidget);
        // Opening with a supplier id preselects that supplier, which the supplier card shows once
        // the screen loads.
        auto* page = new NewPurchasePage(sup);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"Bilal Traders"_s);
        int line = -1;
        for (int i = 0; i < page->draft().lines.size(); ++i)
            if (page->draft().lines[i].type.id == type) line = i;
        QVERIFY(line >= 0);
        page->setQty(line, 4);
        page->setEmptySent(line, 1);
        // The price typed on the line replaces the type's stored purchase price on save, which is
        // why 3100 is read back from the type later.
        page->setPrice(line, 3100);
        page->setPayMode(purchases::PayMode::partial);
        testing::typeInto(testing::child<TxtField>(page, u"amountField"_s), u"10000"_s);
        testing::typeInto(testing::child<TxtField>(page, u"noteField"_s), u"first load"_s);
        // The save button carries the running total: 4 × 3100 = 12,400, formatted with a grouping
        // comma.
        QCOMPARE(page->saveButton()->text(), u"Save  ·  Rs 12,400"_s);
        testing::snap(page, u"new_purchase_en"_s);
        // Two quick presses store one purchase; the button spins while it stores.
        page->saveButton()->click();
        // busy() is checked between the presses. The second click lands while the first save is
        // still running and must be ignored, leaving exactly one stored purchase.
        QVERIFY(page->saveButton()->busy());
        page->saveButton()->click();
        QTRY_COMPARE(w.toastText(), u"Purchase saved"_s);
        PurchaseDetailPage* detail = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (detail = w.win->findChild<PurchaseDetailPage*>()); }, 5000));
        // The detail loads its record asynchronously, so its labels are only read after record()
        // is filled.
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        const QList<Purchase> all = Repo::purchases(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        const auto p = Repo::purchase(all[0].id);
        // A stored purchase gets a number. A locally numbered purchase is expected to have it at
        // once.
        QVERIFY(p && p->number);
        QCOMPARE(p->total, 12400.0);
        QCOMPARE(p->paid, 10000.0);
        // Typed, the note takes its sentence capital.
        QCOMPARE(p->note, u"First load"_s);
        QCOMPARE(int(p->items.size()), 1);
        QCOMPARE(p->items[0].qty, qint64(4));
        QCOMPARE(p->items[0].emptySent, qint64(1));
        const CylType t = testing::typeOf(type);
        QCOMPARE(t.fullQty, qint64(9));
        QCOMPARE(t.emptyQty, qint64(1));
        QCOMPARE(t.purchasePrice, 3100.0);
        const auto s = Repo::supplier(sup);
        // The supplier started at zero, so the balance is just the unpaid part: 12,400 − 10,000 =
        // 2,400.
        QCOMPARE(s->balance, 2400.0);
        QCOMPARE(detail->purchaseId(), all[0].id);
        QCOMPARE(testing::textOf(detail, u"detailPayable"_s), u"Rs 2,400"_s);
        QCOMPARE(testing::textOf(detail, u"detailSupplier"_s), u"Bilal Traders"_s);
        testing::snap(detail, u"purchase_detail_en"_s);
        // Going back from the detail returns to the screen that opened the purchase.
        nav::back(detail);
        QTRY_VERIFY(!w.win->findChild<PurchaseDetailPage*>());
        // The new-purchase screen was replaced by its detail rather than left under it, so going
        // back lands on home with neither screen alive.
        QVERIFY(!w.win->findChild<NewPurchasePage*>());
    }

    // Tab goes as the screen reads: the supplier, each line card with its price at the
    // top and then its counts, then the payment top to bottom and the save.
    void focusWalksThePurchaseAsItReads() {
        BuyWindow w;
        for (const QString& n : {u"Test 11.8"_s, u"Test 15"_s})
            testing::addCylType(n, 11.8, 3400, 3000, 5, 5);
        auto* home = w.open(new QWidget);
        auto* page = new NewPurchasePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        // Partial mode shows the amount field, so the walk covers the full payment section rather
        // than the shorter full-payment layout.
        page->setPayMode(purchases::PayMode::partial);
        QWidget* supplier = testing::child<QWidget>(page, u"supplierCard"_s);
        // Tab order is only meaningful once the supplier card and save button are shown.
        QTRY_VERIFY(supplier->isVisible() && page->saveButton()->isVisible());
        // entryReadingOrder gives the expected order from the supplier card onward. More than two
        // entries proves the lines and payment fields were found, not just the ends.
        const QList<QWidget*> expected = testing::entryReadingOrder(page, u"supplierCard"_s);
        QVERIFY(expected.size() > 2);
        // Inside every line card, the price chip must come first in reading order, ahead of its
        // count steppers.
        for (QWidget* card : page->findChildren<QWidget*>(u"lineCard"_s))
            QCOMPARE(testing::readingOrder(card).value(0),
                     static_cast<QWidget*>(card->findChild<Button*>(u"priceChip"_s)));
        supplier->setFocus(Qt::TabFocusReason);
        // The walk starts at the supplier card and stops at the last expected widget. Comparing
        // names first gives a readable failure before the stricter pointer comparison.
        const QList<QWidget*> forward = QList<QWidget*>{supplier} + testing::tabWalk(expected.last());
        QCOMPARE(testing::namesOf(forward), testing::namesOf(expected));
        QVERIFY(forward == expected);
    }

    // Keys typed while a new purchase still loads (held back 300 ms) wait for its lines:
    // the Tabs to a line's full count, a digit and Enter set that count, as they do once
    // the screen is ready. Before, they ran over the screen before the lines existed.
    void keysTypedAheadOfTheLoadGoToTheLines() {
        // Two types give more than one line, so the test can show that only the Tabbed-to line
        // receives the typed count.
        BuyWindow w;
        testing::addCylType(u"Test 15"_s, 15, 4000, 3600, 5, 5);
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        auto* home = w.open(new QWidget);
        const auto valueOf = [](NewPurchasePage* page, int line) -> QWidget* {
            QWidget* card = page->findChildren<QWidget*>(u"lineCard"_s).value(line);
            auto* row = card ? card->findChild<StepperRow*>(u"qtyRow"_s) : nullptr;
            return row ? row->stepper()->valueButton() : nullptr;
        };
        // The Tabs from where the screen puts the focus to the count, on one opened unhurried.
        auto* first = new NewPurchasePage();
        nav::push(home, first);
        QVERIFY(QTest::qWaitFor([&] { return first->loaded(); }, 5000));
        const int line = lineOf(first, type);
        QVERIFY(line >= 0);
        QWidget* target = valueOf(first, line);
        QVERIFY(target);
        int tabs = 0;
        for (; tabs < 60 && QApplication::focusWidget() != target; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        // pop must report success so that the second screen is pushed onto a clean home, not on
        // top of the first.
        QVERIFY(nav::pop(first));

        // The delay holds the first load back 300 ms, long enough for all the keys below to be
        // typed before any line exists.
        nav::setFirstLoadDelay(300);
        auto* page = new NewPurchasePage();
        nav::push(home, page);
        QVERIFY(!page->loaded());
        for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), u"3"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Still unloaded after all keys, so the keys cannot have reached real lines yet; heldKeys
        // above zero shows they were queued.
        QVERIFY(!page->loaded());
        QVERIFY(nav::heldKeys() > 0);
        // Once the load lands, the queued keys replay against the lines and set the count to 3 on
        // the same line the unhurried screen reached.
        QTRY_COMPARE(page->draft().lines.value(line).qty, qint64(3));
        nav::setFirstLoadDelay(0);
        // The delay is reset here, not only in cleanup, so the remaining checks run on an ordinary
        // screen.
        for (int i = 0; i < page->draft().lines.size(); ++i)
            if (i != line) QCOMPARE(page->draft().lines[i].qty, qint64(0));
        QCOMPARE(QApplication::focusWidget(), valueOf(page, line));
        // Every held key was consumed by the replay; a leftover would leak into whatever screen
        // took focus next.
        QCOMPARE(nav::heldKeys(), 0);
    }

    // A whole purchase without the mouse: the supplier from the picker, counts on the
    // steppers, a price and an empty count through their prompts, part payment, save.
    void aWholePurchaseFromTheKeyboard() {
        // The price becomes 3100 and the count ends at 2, so the button and the stored purchase
        // should read 2 × 3100 = 6,200. Of that, 5,000 is paid.
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        auto* home = w.open(new QWidget);
        auto* page = new NewPurchasePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const int line = lineOf(page, type);
        QVERIFY(line >= 0);
        QWidget* card = page->findChildren<QWidget*>(u"lineCard"_s).at(line);
        auto* qty = testing::child<StepperRow>(card, u"qtyRow"_s);
        auto* empties = testing::child<StepperRow>(card, u"emptyRow"_s);
        auto* price = testing::child<Button>(card, u"priceChip"_s);
        QVERIFY(qty && empties && price);
        // Focus starts on the supplier card so Return opens the picker without touching the mouse.
        testing::child<QWidget>(page, u"supplierCard"_s)->setFocus(Qt::TabFocusReason);

        QVERIFY(testing::pressKey(Qt::Key_Return));
        QWidget* sheet = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (sheet = w.win->findChild<QWidget*>(u"supplierPicker"_s)); }));
        QWidget* tile = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (tile = sheet->findChild<QWidget*>(u"supplierTile"_s)); }));
        // Tab walks from the picker's first entry to the supplier tile. Return on it then chooses
        // that supplier.
        QVERIFY(tabTo(tile));
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_VERIFY(page->supplier() && page->supplier()->id == sup);

        QVERIFY(tabTo(qty->stepper()->plusButton()));
        // Space on the plus button steps the count once per press: three presses give 3, one on
        // minus brings it to 2.
        for (int i = 0; i < 3; ++i) QVERIFY(testing::pressKey(Qt::Key_Space));
        QCOMPARE(page->draft().lines[line].qty, qint64(3));
        QVERIFY(tabTo(qty->stepper()->minusButton()));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QCOMPARE(page->draft().lines[line].qty, qint64(2));
        QVERIFY(tabTo(empties->stepper()->valueButton()));
        // Space on the empties' value opens a number prompt rather than stepping. The count typed
        // there is confirmed with Return.
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_VERIFY(w.win->findChild<QWidget*>(u"promptNumber"_s));
        QTest::keyClicks(QApplication::focusWidget(), u"1"_s);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_COMPARE(page->draft().lines[line].emptySent, qint64(1));
        QVERIFY(tabTo(price));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_VERIFY(w.win->findChild<QWidget*>(u"promptNumber"_s));
        QTest::keyClicks(QApplication::focusWidget(), u"3100"_s);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_COMPARE(page->draft().lines[line].price, 3100.0);

        auto* modes = testing::child<ChoiceChips>(page, u"payModes"_s);
        QVERIFY(modes);
        // chip(1) is the partial-payment chip, as the mode check after the press shows.
        QVERIFY(tabTo(modes->chip(1)));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QCOMPARE(page->draft().mode, purchases::PayMode::partial);
        auto* amount = testing::child<NumField>(page, u"amountField"_s);
        QVERIFY(tabTo(amount->lineEdit()));
        QTest::keyClicks(amount->lineEdit(), u"5000"_s);
        // The total, 2 × 3100 = 6,200, appears on the button before saving.
        QCOMPARE(page->saveButton()->text(), u"Save  ·  Rs 6,200"_s);
        QVERIFY(tabTo(page->saveButton()));
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_COMPARE(w.toastText(), u"Purchase saved"_s);
        QTRY_VERIFY(w.win->findChild<PurchaseDetailPage*>());

        const QList<Purchase> all = Repo::purchases(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        const auto p = Repo::purchase(all[0].id);
        QCOMPARE(p->supplierName, u"Bilal Traders"_s);
        QCOMPARE(p->total, 6200.0);
        QCOMPARE(p->paid, 5000.0);
        QCOMPARE(p->items[0].qty, qint64(2));
        QCOMPARE(p->items[0].emptySent, qint64(1));
        QCOMPARE(p->items[0].price, 3100.0);
    }

    // The back arrow, from the keyboard, leaves at once when only the supplier changed,
    // and asks first when a count was entered (Escape then keeps the screen).
    void goingBackAsksOnlyWhenSomethingWasEntered() {
        // Each pass picks a fresh supplier, named by the flag, so a changed supplier alone is
        // tested first and a count on top of it second.
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        auto* home = w.open(new QWidget);
        for (const bool entered : {false, true}) {
            QPointer<NewPurchasePage> page = new NewPurchasePage();
            nav::push(home, page.data());
            QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
            page->setSupplier(Repo::supplier(testing::addSupplier(u"Supplier %1"_s.arg(int(entered)))));
            if (entered) page->setQty(lineOf(page, type), 1);
            // Focus starts on the save button. The Tab walk from there leads to the app bar's back
            // button, so going back is driven from the keyboard.
            page->saveButton()->setFocus(Qt::TabFocusReason);
            QVERIFY(tabTo(page->findChild<AppBar*>()->backButton()));
            QVERIFY(testing::pressKey(Qt::Key_Space));
            if (!entered) {
                // Only the supplier changed: the screen closes at once and its QPointer clears.
                QTRY_VERIFY(!page);
                continue;
            }
            QLabel* title = nullptr;
            QTRY_VERIFY((title = w.win->findChild<QLabel*>(u"dialogTitle"_s)));
            QCOMPARE(title->text(), strings::t("discard_title"));
            // Escape dismisses the discard question and the screen it guards stays alive.
            QVERIFY(testing::pressKey(Qt::Key_Escape));
            QTRY_VERIFY(!w.win->findChild<QLabel*>(u"dialogTitle"_s));
            QVERIFY(page);
        }
    }

    // The first load failing shows its text as a toast and on the screen with a button
    // that loads again.
    void aFailedLoadOffersToTryAgain() {
        BuyWindow w;
        // The statement runs through the repository's worker, so the rename happens on the
        // connection the screen's load uses; the test waits until it has run.
        const auto exec = [](const char* sql) {
            QVERIFY(testing::finished(RepoJobs::run([sql] { AppDb::db().exec(sql); })));
        };
        // With the table renamed away, the first load's query fails, and its error text, which
        // names the table, becomes both the toast and the on-screen message.
        exec("ALTER TABLE cylinder_types RENAME TO cylinder_types_away");
        auto* page = w.open(new NewPurchasePage());
        auto* failed = testing::child<EmptyState>(page, u"loadFailed"_s);
        QVERIFY(failed);
        QTRY_VERIFY(failed->isVisible());
        QVERIFY(!page->loaded());
        QVERIFY(failed->text().contains(u"cylinder_types"_s));
        QCOMPARE(w.toastText(), failed->text());
        w.snap(u"new_purchase_load_failed_en"_s);
        // Renaming back before the retry lets the same screen load without being reopened.
        exec("ALTER TABLE cylinder_types_away RENAME TO cylinder_types");
        QVERIFY(testing::click(page, u"retryButton"_s));
        QTRY_VERIFY(page->loaded());
        QVERIFY(!failed->isVisible());
        QVERIFY(!page->draft().lines.isEmpty());
    }

    // Loose gas and inactive types get no line; with no active cylinder type the grid is
    // empty and saving asks for a cylinder first.
    void linesOfferOnlyActiveCylinderTypes() {
        // One loose-gas type and one deactivated cylinder type sit next to the active one. Only
        // the active cylinder type should get a line.
        BuyWindow w;
        const qint64 kept = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000);
        testing::addGasType(u"Loose gas"_s, 290, 50);
        CylType off = testing::typeOf(testing::addCylType(u"Old 15"_s, 15, 4000, 3600));
        off.active = false;
        Repo::saveType(off);
        auto* home = w.open(new QWidget);
        auto* page = new NewPurchasePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QList<qint64> offered;
        // A missing id maps to 0, which no stored type has, so it could only show as a mismatch.
        for (const PurchaseLine& l : page->draft().lines) offered << l.type.id.value_or(0);
        QList<qint64> expected;
        // The expectation is built from Repo::types(true) without any "kg" unit, so the screen
        // must match that list's order as well as its members.
        for (const CylType& t : Repo::types(true))
            if (t.unit != u"kg"_s) expected << t.id.value_or(0);
        QCOMPARE(offered, expected);
        QVERIFY(offered.contains(kept) && !offered.contains(off.id.value_or(0)));
        // Each offered line has exactly one line card.
        QCOMPARE(int(page->findChildren<QWidget*>(u"lineCard"_s).size()), int(expected.size()));

        // Every type in Repo::types(true) is switched off, so a new screen has no line to offer.
        for (CylType t : Repo::types(true)) {
            t.active = false;
            Repo::saveType(t);
        }
        auto* bare = new NewPurchasePage();
        nav::push(home, bare);
        QVERIFY(QTest::qWaitFor([&] { return bare->loaded(); }, 5000));
        QVERIFY(bare->findChildren<QWidget*>(u"lineCard"_s).isEmpty());
        QVERIFY(testing::click(bare, u"saveButton"_s));
        // With no lines there is nothing to count, so the first save rule still fires.
        QTRY_COMPARE(w.toastText(), strings::t("add_qty_first"));
    }

    // Only empties sent: a total of 0, no payable line, and it saves in every pay mode
    // without a supplier.
    void emptiesOnlySavesInAnyModeWithoutASupplier_data() {
        // The same empties-only purchase must save under every pay mode, including credit, which
        // otherwise needs a supplier.
        QTest::addColumn<int>("mode");
        QTest::newRow("paid") << int(purchases::PayMode::full);
        QTest::newRow("partial") << int(purchases::PayMode::partial);
        QTest::newRow("credit") << int(purchases::PayMode::credit);
    }
    void emptiesOnlySavesInAnyModeWithoutASupplier() {
        QFETCH(int, mode);
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        auto* home = w.open(new QWidget);
        auto* page = new NewPurchasePage();
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        // Two empties sent from a stock of 5 empty leaves 3, with no cylinders bought and a total
        // of 0.
        page->setEmptySent(lineOf(page, type), 2);
        page->setPayMode(purchases::PayMode(mode));
        // With nothing to pay, the payable row and the payment-method picker stay hidden whatever
        // mode is chosen.
        QCOMPARE(testing::child<QWidget>(page, u"payableRow"_s)->isVisible(), false);
        QCOMPARE(testing::child<QWidget>(page, u"methodPicker"_s)->isVisible(), false);
        QCOMPARE(page->saveButton()->text(), u"Save  ·  Rs 0"_s);
        // save() is called directly; the button's checks are the same path, and this test is about
        // the result.
        page->save();
        QTRY_COMPARE(w.toastText(), u"Purchase saved"_s);
        const QList<Purchase> all = Repo::purchases(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        QCOMPARE(all[0].total, 0.0);
        QCOMPARE(all[0].paid, 0.0);
        QCOMPARE(testing::typeOf(type).emptyQty, qint64(3));
        // Its detail: no supplier, the item with no cylinders in and its empties, no payable.
        PurchaseDetailPage* detail = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (detail = w.win->findChild<PurchaseDetailPage*>()); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        QCOMPARE(testing::textOf(detail, u"detailSupplier"_s), u"No supplier"_s);
        // The item line shows a count of 0 at the line's price of 3,000. It is listed because
        // empties went out, even though nothing came in.
        QCOMPARE(testing::textOf(detail, u"itemQty"_s), u"0 × 3,000"_s);
        QVERIFY(testing::visibleLabelTexts(detail).contains(u"Empty out: 2"_s));
        QVERIFY(!detail->findChild<QLabel*>(u"detailPayable"_s));
    }

    // The price prompt: Cancel keeps the price, an emptied entry confirmed sets it to 0.
    void pricePromptCancelKeepsAndEmptySetsZero() {
        // The cancel pass runs first. If it changed the price, the second pass would not find 3000
        // in the prompt's field.
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        auto* page = w.open(new NewPurchasePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        const int line = lineOf(page, type);
        auto* chip = page->findChildren<QWidget*>(u"lineCard"_s).at(line)->findChild<Button*>(u"priceChip"_s);
        QVERIFY(chip);
        QCOMPARE(chip->text(), u"Rs 3,000"_s);
        for (const bool ok : {false, true}) {
            chip->click();
            QWidget* prompt = nullptr;
            QTRY_VERIFY((prompt = w.win->findChild<QWidget*>(u"promptNumber"_s)));
            auto* field = testing::child<NumField>(prompt, u"promptField"_s);
            QCOMPARE(field->text(), u"3000"_s);
            // The entry is emptied in both passes. Only OK turns an empty entry into a price of 0;
            // Cancel discards it.
            field->setText(QString());
            QVERIFY(testing::click(prompt, ok ? u"okButton"_s : u"cancelButton"_s));
            QTRY_VERIFY(!w.win->findChild<QWidget*>(u"promptNumber"_s));
            QCOMPARE(page->draft().lines[line].price, ok ? 0.0 : 3000.0);
        }
        // The chip follows the draft and shows the zero price after the confirmed pass.
        QCOMPARE(chip->text(), u"Rs 0"_s);
    }

    // A supplier id that is gone starts the screen without a supplier; the picker's
    // no-supplier entry clears a chosen one.
    void noSupplierFromAGoneIdOrThePicker() {
        BuyWindow w;
        // The supplier is deleted right after it is added, so its id is known but gone. A screen
        // opened with it must start as if no id had been given.
        const qint64 gone = testing::addSupplier(u"Gone Traders"_s);
        QVERIFY(Repo::deleteSupplier(gone));
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        auto* home = w.open(new QWidget);
        auto* page = new NewPurchasePage(gone);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QVERIFY(!page->supplier());
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"No supplier"_s);
        page->setSupplier(Repo::supplier(sup));
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"Bilal Traders"_s);
        QVERIFY(testing::click(page, u"supplierCard"_s));
        QWidget* sheet = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (sheet = w.win->findChild<QWidget*>(u"supplierPicker"_s)); }));
        // Choosing "no supplier" in the picker clears a supplier already set, not just an unset
        // one.
        QVERIFY(testing::click(sheet, u"noSupplierEntry"_s));
        QTRY_VERIFY(!page->supplier());
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"No supplier"_s);
    }

    void emptiesQuestionCancelSavesNothingOkSaves() {
        BuyWindow w;
        // Only 2 empties are in stock and 5 are being sent, so saving first asks whether to send
        // more empties than the stock holds.
        const qint64 type = testing::addCylType(u"12 kg"_s, 12, 3400, 3000, 0, 2);
        auto* page = w.open(new NewPurchasePage());
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        int line = -1;
        for (int i = 0; i < page->draft().lines.size(); ++i)
            if (page->draft().lines[i].type.id == type) line = i;
        page->setEmptySent(line, 5);
        for (bool ok : {false, true}) {
            // Each pass calls save again. The question appears synchronously, so the dialog
            // message can be read straight after.
            page->save();
            auto* msg = w.win->findChild<QLabel*>(u"dialogMessage"_s);
            QVERIFY(msg);
            // The message text starts with the type name, its empty stock and the count being
            // sent, then a blank line before the rest.
            QVERIFY(msg->property("plainText").toString().startsWith(u"12 kg: Empty 2, sending 5\n\n"_s));
            QVERIFY(testing::click(w.win.get(), ok ? u"okButton"_s : u"cancelButton"_s));
            if (!ok) {
                QTest::qWait(50);
                QVERIFY(Repo::purchases(u"0000"_s, u"9999"_s).isEmpty());
                // A cancelled question stores nothing and leaves the button ready for another
                // attempt.
                QVERIFY(page->saveButton()->isEnabled());
            }
        }
        QTRY_COMPARE(int(Repo::purchases(u"0000"_s, u"9999"_s).size()), 1);
        // The purchase's row can show before its stock move has been written in the same
        // transaction (the test reads through the worker's connection), so this waits too.
        QTRY_COMPARE(testing::typeOf(type).emptyQty, qint64(-3));
    }

    void deletingClosesTheDetailAndReversesStock() {
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        // 3 full in and 2 empties out with 9,000 paid. That is 3 × 3000 paid in full, so the
        // supplier owes nothing even before the deletion.
        const qint64 pid = testing::buy(sup, {testing::buyLine(type, 3, 2)}, 9000);
        auto* home = w.open(new QWidget);
        auto* detail = new PurchaseDetailPage(pid);
        nav::push(home, detail);
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        QPointer<PurchaseDetailPage> alive(detail);
        // Deleting asks first. The OK press on the window's dialog confirms it and closes the
        // detail.
        QVERIFY(testing::click(detail, u"deleteAction"_s));
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_VERIFY(!alive);
        QVERIFY(w.toastText().isEmpty());
        QVERIFY(!Repo::purchase(pid));
        // The stock returns to its starting 5 full and 5 empty, so both the cylinders in and the
        // empties out are undone.
        QCOMPARE(testing::typeOf(type).fullQty, qint64(5));
        QCOMPARE(testing::typeOf(type).emptyQty, qint64(5));
        QCOMPARE(Repo::supplier(sup)->balance, 0.0);
    }

    // A purchase without supplier that only sent empties: its detail names no supplier,
    // lists the empties with a quantity of 0, a total of 0 and no payable line.
    void anEmptiesOnlyDetailWithoutSupplier() {
        BuyWindow w;
        // A price of 1,000 with no cylinders bought gives the item amount "0" and a total of Rs 0.
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 1000, 5, 5);
        const qint64 id = testing::buy(std::nullopt, {testing::buyLine(type, 0, 2)}, 0);
        auto* home = w.open(new QWidget);
        auto* detail = new PurchaseDetailPage(id);
        nav::push(home, detail);
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        QCOMPARE(testing::textOf(detail, u"detailSupplier"_s), strings::t("no_supplier"));
        QCOMPARE(int(detail->findChildren<QWidget*>(u"itemRow"_s).size()), 1);
        QCOMPARE(testing::textOf(detail, u"itemQty"_s), u"0 × 1,000"_s);
        QCOMPARE(testing::textOf(detail, u"itemAmount"_s), u"0"_s);
        // The empties label is built from the translated "empty_sent" text, so the check holds
        // whatever words that key carries.
        QVERIFY(testing::visibleLabelTexts(detail).contains(strings::t("empty_sent") + u": 2"_s));
        QCOMPARE(testing::textOf(detail, u"detailTotal"_s), u"Rs 0"_s);
        QVERIFY(!detail->findChild<QLabel*>(u"detailPayable"_s));
    }

    // Three purchases of one cylinder at 1,000 with 600 paid each give 3,000 in total and 3 × 400
    // = 1,200 payable. A fourth, empties-only purchase adds a count but no money.
    void purchaseListSumsTheWholePeriodWhenCut() {
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 1000, 5, 5);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        for (int i = 0; i < 3; ++i) testing::buy(sup, {testing::buyLine(type, 1)}, 600);
        testing::buy(std::nullopt, {testing::buyLine(type, 0, 1)}, 0);
        auto* page = w.open(new PurchasesPage());
        auto* list = page->list();
        // With the limit set to 2 only the newest two rows show. The bump makes the list reload
        // under the new limit.
        list->setLimit(2);
        w.bus.bump();
        QTRY_COMPARE(list->table()->rowCount(), 2);
        QTRY_VERIFY(list->cutNote()->isVisible());
        QCOMPARE(list->cutNote()->text(), u"Showing the newest 2. Choose a shorter period to find others."_s);
        // The summary band comes with the period's totals, a read of its own.
        QTRY_VERIFY(page->findChild<QLabel*>(u"summaryCount"_s));
        // The summary counts all 4 purchases and Rs 3,000, although only 2 rows are shown: the
        // totals come from their own read of the whole period, not from the shown rows.
        QTRY_COMPARE(testing::textOf(page, u"summaryCount"_s), u"4 Purchases · Rs 3,000"_s);
        QCOMPARE(testing::textOf(page, u"summaryPayable"_s), u"Payable Rs 1,200"_s);
        // Newest first: the empties-only purchase without supplier.
        QCOMPARE(list->table()->cellTextAt(0, 1), u"No supplier"_s);
        // The empties-only purchase has no amount and no payable, so both columns show a dash.
        QCOMPARE(list->table()->cellTextAt(0, 2), u"-"_s);
        QCOMPARE(list->table()->cellTextAt(0, 5), u"-"_s);
        // The second row is one of the 1,000 purchases with 600 paid, leaving Rs 400 payable.
        QCOMPARE(list->table()->cellTextAt(1, 5), u"Rs 400"_s);
        testing::snap(page, u"purchases_en"_s);
    }

    // A period without purchases: the strip with nothing in it over the placeholder.
    void anEmptyPeriodShowsZeroesOverThePlaceholder() {
        // No purchases at all: the summary still shows zero figures, and the placeholder below it
        // offers a new purchase.
        BuyWindow w;
        auto* page = w.open(new PurchasesPage());
        QTRY_VERIFY(page->findChild<QLabel*>(u"summaryCount"_s));
        QTRY_COMPARE(testing::textOf(page, u"summaryCount"_s), u"0 Purchases · Rs 0"_s);
        QCOMPARE(testing::textOf(page, u"summaryPayable"_s), u"Payable Rs 0"_s);
        QVERIFY(testing::visibleLabelTexts(page).contains(strings::t("no_purchases")));
        QVERIFY(testing::child<QWidget>(page, u"emptyNewPurchase"_s));
    }

    // A purchase numbered by the server shows as pending; one paid within 0.009 of its
    // total owes nothing in the list and the detail.
    void pendingNumberAndAPaidCrumb() {
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 1000, 5, 5);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        qint64 pid = 0;
        {
            // The numbering scope covers only this purchase, so it is left for the server to
            // number and carries no number yet.
            RepoJobs::NumberingScope online(true);
            // 2 × 1000 = 2,000 against 1,999.995 paid leaves 0.005. That is within the 0.009
            // crumb, so neither the list nor the detail shows anything owed.
            pid = testing::buy(sup, {testing::buyLine(type, 2)}, 1999.995);
        }
        auto* list = w.open(new PurchasesPage());
        QTRY_COMPARE(list->list()->table()->rowCount(), 1);
        const QString ref = u"P-"_s + strings::t("doc_pending");
        // The reference pairs the "P-" prefix with the translated pending word, and the detail's
        // title shows the same text.
        QCOMPARE(list->list()->table()->cellTextAt(0, 0), ref);
        QCOMPARE(list->list()->table()->cellTextAt(0, 5), u"-"_s);
        auto* detail = new PurchaseDetailPage(pid);
        nav::push(list, detail);
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        QCOMPARE(detail->findChild<AppBar*>()->title(), ref);
        QVERIFY(!detail->findChild<QLabel*>(u"detailPayable"_s));
    }

    // Deleting from the edit form: a supplier without history is removed, one with a
    // purchase archived; either way the form gives -1 and the supplier's page closes too.
    void deletingFromTheFormClosesTheSuppliersPage_data() {
        // With no history the supplier row is deleted outright. After one purchase it is archived
        // instead, and each case has its own toast.
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no history") << false << u"Deleted"_s;
        QTest::newRow("with a purchase") << true << u"Hidden (it has history, so it was archived)"_s;
    }
    void deletingFromTheFormClosesTheSuppliersPage() {
        QFETCH(bool, history);
        QFETCH(QString, toast);
        BuyWindow w;
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        if (history)
            testing::buy(sup, {testing::buyLine(testing::addCylType(u"T"_s, 11.8, 3400, 1000), 1)}, 0);
        auto* home = w.open(new QWidget);
        QPointer<SupplierDetailPage> page = new SupplierDetailPage(sup);
        nav::push(home, page.data());
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QVERIFY(testing::click(page, u"editAction"_s));
        SupplierFormPage* form = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (form = w.win->findChild<SupplierFormPage*>()); }, 5000));
        QVERIFY(testing::click(form, u"deleteAction"_s));
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_COMPARE(w.toastText(), toast);
        // The supplier's page, under the form, closes as well as the form, since the supplier it
        // showed is gone from the list.
        QTRY_VERIFY(!page);
        QVERIFY(!w.win->findChild<SupplierFormPage*>());
        // An archived supplier can still be read by id, but Repo::suppliers() leaves it out in
        // both cases.
        QCOMPARE(Repo::supplier(sup).has_value(), history);
        QVERIFY(Repo::suppliers().isEmpty());
    }

    // An opening balance alone is one line without a date: owed in red with "+", paid in
    // advance in green with "-".
    void anOpeningBalanceIsItsOnlyLine_data() {
        // A positive opening balance is owed by the shop; a negative one was paid in advance and
        // reads as clear.
        QTest::addColumn<double>("opening");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("caption");
        QTest::newRow("owed") << 500.0 << u"+ Rs 500"_s << u"Payable"_s;
        QTest::newRow("advance") << -200.0 << u"- Rs 200"_s << u"Clear"_s;
    }
    void anOpeningBalanceIsItsOnlyLine() {
        QFETCH(double, opening);
        QFETCH(QString, amount);
        QFETCH(QString, caption);
        BuyWindow w;
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s, opening);
        auto* home = w.open(new QWidget);
        auto* page = new SupplierDetailPage(sup);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QCOMPARE(int(page->findChildren<QWidget*>(u"ledgerRow"_s).size()), 1);
        QCOMPARE(testing::textOf(page, u"ledgerTitle"_s), u"Opening balance"_s);
        QCOMPARE(testing::textOf(page, u"ledgerAmount"_s), amount);
        // The balance on the single line equals the opening amount, formatted without the sign
        // shown on the amount.
        QCOMPARE(testing::textOf(page, u"ledgerBalance"_s), u"Bal: "_s + fmt::money(opening));
        QCOMPARE(testing::textOf(page, u"balanceCaption"_s), caption);
        // An opening balance counts as a transaction, so the "no transactions" placeholder stays
        // away.
        QVERIFY(!page->findChild<QWidget*>(u"noTransactions"_s));
    }

    void supplierLedgerMatchesTheRepositoryAndPaysOnce() {
        BuyWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 1000, 5, 5);
        // An opening 500, plus 2 × 1,000 bought, minus 300 paid, leaves Rs 2,200 owed.
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s, 500);
        testing::buy(sup, {testing::buyLine(type, 2)}, 300);
        auto* home = w.open(new QWidget);
        auto* page = new SupplierDetailPage(sup);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        const QList<LedgerEntry> ledger = Repo::supplierLedger(sup);
        auto rowsShown = [&] { return page->findChildren<QWidget*>(u"ledgerRow"_s); };
        QCOMPARE(int(rowsShown().size()), int(ledger.size()));
        const QList<QLabel*> amounts = page->findChildren<QLabel*>(u"ledgerAmount"_s);
        const QList<QLabel*> bals = page->findChildren<QLabel*>(u"ledgerBalance"_s);
        // The screen lists the ledger newest first, the reverse of Repo::supplierLedger's order,
        // so row i pairs with entry size − 1 − i.
        for (int i = 0; i < ledger.size(); ++i) {
            const LedgerEntry& e = ledger[ledger.size() - 1 - i];
            // A debit shows as "+" with its amount; any other entry shows as "−" with its credit.
            const QString amount =
                e.debit > 0 ? u"+ "_s + fmt::money(e.debit) : u"- "_s + fmt::money(e.credit);
            QCOMPARE(amounts[i]->text(), amount);
            QCOMPARE(bals[i]->text(), u"Bal: "_s + fmt::money(e.balance));
        }
        QCOMPARE(testing::textOf(page, u"balanceFigure"_s), u"Rs 2,200"_s);
        testing::snap(page, u"supplier_detail_en"_s);

        QVERIFY(testing::click(page, u"payButton"_s));
        auto* dialog = w.win->findChild<DialogFrame*>(u"payDialog"_s);
        QVERIFY(dialog);
        auto* amount = testing::child<NumField>(dialog, u"payAmount"_s);
        // The pay dialog starts with the amount owed, 2,200, written without decimals or grouping.
        QCOMPARE(amount->text(), u"2200"_s);
        amount->setText(u"3000"_s);
        auto* save = testing::child<Button>(dialog, u"saveButton"_s);
        // Two quick clicks must store one payment: the ledger grows by one entry, not two.
        save->click();
        save->click();
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        // Paying 3,000 against 2,200 owed turns the balance to −800, an advance that the caption
        // shows as "Clear".
        QTRY_COMPARE(Repo::supplier(sup)->balance, -800.0);
        QCOMPARE(int(Repo::supplierLedger(sup).size()), int(ledger.size()) + 1);
        QTRY_COMPARE(testing::textOf(page, u"balanceCaption"_s), u"Clear"_s);
    }

    // The pay dialog starts with what the shop owes, and empty when it owes nothing; a
    // supplier without records shows a green 0, "Clear" and no transactions.
    void payDialogStartsWithWhatIsOwed_data() {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QString>("prefill");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("caption");
        // The prefill drops trailing zeros: 125.5 stays as is and 300.0 becomes "300". When
        // nothing is owed, or there is an advance, the field starts empty.
        QTest::newRow("125.5") << 125.5 << u"125.5"_s << u"Rs 125.5"_s << u"Payable"_s;
        QTest::newRow("300") << 300.0 << u"300"_s << u"Rs 300"_s << u"Payable"_s;
        QTest::newRow("nothing") << 0.0 << QString() << u"Rs 0"_s << u"Clear"_s;
        // An advance of 50 shows its size without a sign, in green, as "Clear".
        QTest::newRow("advance") << -50.0 << QString() << u"Rs 50"_s << u"Clear"_s;
    }
    void payDialogStartsWithWhatIsOwed() {
        QFETCH(double, opening);
        QFETCH(QString, prefill);
        BuyWindow w;
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s, opening);
        auto* home = w.open(new QWidget);
        auto* page = new SupplierDetailPage(sup);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QTEST(testing::textOf(page, u"balanceFigure"_s), "figure");
        QTEST(testing::textOf(page, u"balanceCaption"_s), "caption");
        auto* figure = testing::child<QLabel>(page, u"balanceFigure"_s);
        // Only an amount owed is shown in red; zero and advances share the green.
        QCOMPARE(figure->palette().color(QPalette::WindowText).rgba(),
                 opening > 0 ? theme::errorRed : theme::green);
        // Only a zero opening leaves the supplier with no transactions to list.
        QCOMPARE(bool(page->findChild<QWidget*>(u"noTransactions"_s)), opening == 0.0);
        QVERIFY(testing::click(page, u"payButton"_s));
        DialogFrame* dialog = nullptr;
        QTRY_VERIFY((dialog = w.win->findChild<DialogFrame*>(u"payDialog"_s)));
        QCOMPARE(testing::child<NumField>(dialog, u"payAmount"_s)->text(), prefill);
    }

    void payDialogWithoutAnAmountStoresNothing() {
        BuyWindow w;
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s);
        auto* home = w.open(new QWidget);
        auto* page = new SupplierDetailPage(sup);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->record().has_value(); }, 5000));
        QVERIFY(page->findChild<QWidget*>(u"noTransactions"_s));
        // pay() opens the dialog directly for the given supplier and returns it, skipping the pay
        // button.
        DialogFrame* dialog = page->pay(*Repo::supplier(sup));
        QVERIFY(testing::child<NumField>(dialog, u"payAmount"_s)->text().isEmpty());
        // Saving with no amount does nothing: no ledger entry, no toast.
        testing::child<Button>(dialog, u"saveButton"_s)->click();
        QTest::qWait(50);
        QCOMPARE(int(Repo::supplierLedger(sup).size()), 1);  // the opening line only
        QVERIFY(w.toastText().isEmpty());
    }

    void suppliersListShowsBalanceStatus() {
        BuyWindow w;
        // 0.005 is close enough to zero to read as "Clear". The checks assume the rows come in the
        // order Asif, Bilal, Chaudhry.
        const qint64 a = testing::addSupplier(u"Asif Gas"_s, 0.005);
        testing::addSupplier(u"Bilal Traders"_s, -20);
        testing::addSupplier(u"Chaudhry & Sons"_s, 750);
        (void)a;
        auto* page = w.open(new SuppliersPage());
        auto* table = page->findChild<DeskTableBase*>();
        QVERIFY(table);
        QTRY_COMPARE(table->rowCount(), 3);
        QCOMPARE(table->cellTextAt(0, 3), u"Clear"_s);
        // An advance shows its size without a sign in the amount column and "Paid extra" as its
        // status.
        QCOMPARE(table->cellTextAt(1, 2), u"Rs 20"_s);
        QCOMPARE(table->cellTextAt(1, 3), u"Paid extra"_s);
        QCOMPARE(table->cellTextAt(2, 3), u"To pay"_s);
        testing::snap(page, u"suppliers_en"_s);
    }

    // The export sits in the header before "Add supplier", and, the list being every
    // supplier, its menu has the one group "All records", which writes them all.
    void supplierExportSitsInTheHeaderWithOneGroup() {
        BuyWindow w;
        testing::addSupplier(u"Asif Gas"_s, 750);
        testing::addSupplier(u"Bilal Traders"_s);
        auto* page = w.open(new SuppliersPage());
        QTRY_COMPARE(page->findChild<DeskTableBase*>()->rowCount(), 2);
        // The header carries exactly two actions: the export button first and "Add supplier" last.
        // The list's own toolbar stays hidden, so there is only one export button.
        const QList<QWidget*> actions = page->appBar()->actions();
        QCOMPARE(actions.size(), 2);
        auto* button = qobject_cast<ExportButton*>(actions.first());
        QVERIFY(button);
        QCOMPARE(button->objectName(), u"exportButton"_s);
        QCOMPARE(page->findChildren<ExportButton*>().size(), 1);
        QVERIFY(!page->list()->findChild<QWidget*>(u"listToolbar"_s)->isVisible());
        // "Before" is checked by position: the export button's left edge lies left of the last
        // action's.
        QVERIFY(button->mapTo(page, QPoint(0, 0)).x() < actions.last()->mapTo(page, QPoint(0, 0)).x());

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->menu() && button->menu()->isVisible());
        QStringList captions;
        for (QLabel* l : button->menu()->findChildren<QLabel*>(u"caption"_s)) captions << l->text();
        QCOMPARE(captions, QStringList{strings::t("export_all").toUpper()});
        // One caption, in capitals, stands for the single "All records" group, followed by its CSV
        // and Excel entries.
        QCOMPARE(int(button->menu()->actions().size()), 3);  // the caption, CSV, Excel
        w.snap(u"suppliers_export_menu_en"_s);
        button->menu()->close();

        const QString path = testing::dataDir().filePath(u"suppliers.csv"_s);
        // A fixed target writes into the test's data directory without a file dialog. The file
        // must then hold both suppliers.
        button->setSaveTarget(std::make_shared<exporter::FixedPathTarget>(path));
        QVERIFY(testing::finished(button->run(u"view"_s, false)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(f.readAll());
        QVERIFY(csv.contains(u"Asif Gas"_s));
        QVERIFY(csv.contains(u"Bilal Traders"_s));
    }

    void screensInRomanUrdu() {
        // The same data in Roman Urdu. Each screen is pushed over the suppliers list in turn and
        // snapped once loaded.
        BuyWindow w(u"ur"_s);
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 1000, 5, 5);
        const qint64 sup = testing::addSupplier(u"Bilal Traders"_s, 500);
        const qint64 pid = testing::buy(sup, {testing::buyLine(type, 2, 1)}, 300);
        auto* list = w.open(new SuppliersPage());
        QTRY_COMPARE(list->findChild<DeskTableBase*>()->rowCount(), 1);
        // The first column header uses the Urdu "supplier" text, showing the language reached the
        // table.
        QCOMPARE(list->findChild<DeskTableBase*>()->headerLabel(0), strings::t("supplier"));
        testing::snap(list, u"suppliers_ur"_s);
        auto* purchases = new PurchasesPage();
        nav::push(list, purchases);
        QTRY_COMPARE(purchases->list()->table()->rowCount(), 1);
        testing::snap(purchases, u"purchases_ur"_s);
        auto* detail = new PurchaseDetailPage(pid);
        nav::push(list, detail);
        QVERIFY(QTest::qWaitFor([&] { return detail->record().has_value(); }, 5000));
        testing::snap(detail, u"purchase_detail_ur"_s);
        auto* sdetail = new SupplierDetailPage(sup);
        nav::push(list, sdetail);
        QVERIFY(QTest::qWaitFor([&] { return sdetail->record().has_value(); }, 5000));
        testing::snap(sdetail, u"supplier_detail_ur"_s);
        auto* page = new NewPurchasePage(sup);
        nav::push(list, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        QCOMPARE(testing::textOf(page, u"supplierName"_s), u"Bilal Traders"_s);
        testing::snap(page, u"new_purchase_ur"_s);
        // The form is opened with the stored supplier, so the snapshot shows the edit form rather
        // than a blank one.
        auto* form = new SupplierFormPage(Repo::supplier(sup));
        nav::push(list, form);
        testing::snap(form, u"supplier_form_ur"_s);
    }
};

TANKORA_TEST_MAIN(TstBuyingScreens)
#include "tst_buying_screens.moc"
