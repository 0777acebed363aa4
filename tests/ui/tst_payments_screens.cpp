// The collection screens on a real shop: a payment received from the credit list by
// keyboard (stored once, numbered, the toast, the sheet, the balances moved), an
// overpayment, the save checks, a failed save, the late load of the form's customer,
// the unsaved-input question, the payment sheet's variants and actions, the credit
// list's order, totals and in-row button, and the history's period figures beyond its
// 500 rows. Screenshots in English and Roman Urdu with TANKORA_SHOTS.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QTableView>

#include <memory>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "services/platform.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/payments/credit_list.h"
#include "ui/payments/payment_history.h"
#include "ui/payments/payment_sheet.h"
#include "ui/payments/payments_page.h"
#include "ui/payments/receive_payment_page.h"
#include "ui/sales/sale_detail_page.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app.
struct PayWindow : testing::ShopWindow {
    explicit PayWindow(const QString& lang = u"en"_s, const QString& role = QString())
        : ShopWindow(role.isEmpty()
                         ? AppState::Settings{{u"lang"_s, lang}}
                         : AppState::Settings{
                               {u"lang"_s, lang}, {u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, role}}) {
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
        Platform::install(platform);
    }
    ~PayWindow() override {
        Repo::installHook(&bus, {});
        Platform::install(nullptr);
    }
    payments::PaymentSheet* sheet() const { return win->findChild<payments::PaymentSheet*>(); }
    template <class T>
    T* top() const {
        return qobject_cast<T*>(root->top());
    }
    DataBus bus;
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
};

// Waits until the list has applied a load with `rows` rows.
bool rowsApplied(ListViewBase* list, int rows) {
    return QTest::qWaitFor(
        [&] { return list->loader()->isLoaded() && list->tableBase()->rowCount() == rows; }, 5000);
}

QString balanceCell(DeskTableBase* t, int row) {
    return t->cellTextAt(row, 3);
}

}  // namespace

class TstPaymentsScreens : public QObject {
    Q_OBJECT

  private slots:
    void creditListOrderTotalsAndOpenings() {
        PayWindow w;
        testing::addCustomer(u"Asif Gas"_s, 300);
        const qint64 big = testing::addCustomer(u"Bilal Hotel"_s, 1200, u"wholesale"_s, u"0300-1234567"_s);
        testing::addCustomer(u"Crumb"_s, 0.005);
        testing::addCustomer(u"Ahead"_s, -50);
        const qint64 gone = testing::addCustomer(u"Archived"_s, 900);
        Repo::addPayment(gone, QDateTime::currentDateTime(), u"cash"_s, QString(), 100);
        QVERIFY(!Repo::deleteCustomer(gone));  // archived: it has a payment
        auto* page = w.open(new PaymentsPage(false));
        CreditList* credit = page->creditList();
        QVERIFY(credit);
        auto* table = credit->list()->table();
        QVERIFY(rowsApplied(credit->list(), 2));
        QCOMPARE(table->cellTextAt(0, 0), u"Bilal Hotel"_s);
        QCOMPARE(table->cellTextAt(0, 1), u"0300-1234567"_s);
        QCOMPARE(table->cellTextAt(0, 2), u"Wholesale"_s);
        QCOMPARE(balanceCell(table, 0), u"Rs 1,200"_s);
        QCOMPARE(table->cellTextAt(1, 0), u"Asif Gas"_s);
        QCOMPARE(table->cellTextAt(1, 1), u"-"_s);
        QCOMPARE(table->cellTextAt(1, 4), u"Receive"_s);
        QTRY_COMPARE(testing::textOf(page, u"udhaarCaption"_s), u"Total udhaar · 2 Customers"_s);
        QCOMPARE(testing::textOf(page, u"udhaarTotal"_s), u"Rs 1,500"_s);
        w.snap(u"credit_list_en"_s);

        // The in-row button opens the form for that customer, not the row.
        const QRect button = table->buttonRect(0, 4);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, button.center());
        QTRY_VERIFY(w.top<ReceivePaymentPage>());
        auto* form = w.top<ReceivePaymentPage>();
        QTRY_VERIFY(form->customer().has_value());
        QCOMPARE(form->customer()->id, std::optional<qint64>(big));
        QCOMPARE(w.root->depth(), 2);
        nav::back(form);
        QTRY_COMPARE(w.root->depth(), 1);

        // A click elsewhere in the row opens the customer.
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, table->cellRect(1, 0).center());
        QTRY_VERIFY(w.top<CustomerDetailPage>());
    }

    // A long credit list reaches every debtor: its note says what it shows, and "Show
    // more" adds the next page in the list's own order until the last debtor is shown.
    void showMoreReachesEveryDebtor() {
        PayWindow w;
        for (int i = 0; i < 7; ++i)
            testing::addCustomer(u"Debtor %1"_s.arg(i), i == 3 || i == 4 ? 500 : 100.0 * (i + 1));
        testing::addCustomer(u"Ahead"_s, -50);
        auto* page = new PaymentsPage(false);
        page->creditList()->setPageSize(3);
        w.open(page);
        ListView<Customer, int>* list = page->creditList()->list();
        QVERIFY(rowsApplied(list, 3));
        QVERIFY(list->cutNote()->isVisibleTo(list));
        QCOMPARE(list->cutNote()->text(), u"Showing the 3 largest debts."_s);
        QAbstractButton* more = list->moreButton();
        QVERIFY(more && more->isVisibleTo(list));
        QCOMPARE(more->text(), u"Show more"_s);
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(rowsApplied(list, 6));
        QCOMPARE(list->cutNote()->text(), u"Showing the 6 largest debts."_s);
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(rowsApplied(list, 7));
        QVERIFY(!list->cutNote()->isVisibleTo(list));
        QVERIFY(!more->isVisibleTo(list));
        QStringList shown, whole;
        for (const Customer& c : list->table()->rows()) shown << c.name;
        for (const Customer& c : Repo::customers(u"udhaar"_s)) whole << c.name;
        QCOMPARE(shown, whole);
        // A change of the records reloads as many as were shown, not the first page.
        testing::addCustomer(u"New debtor"_s, 50);
        QVERIFY(rowsApplied(list, 8));
        QCOMPARE(list->table()->rows().back().name, u"New debtor"_s);
    }

    void nobodyOwingShowsTheEmptyStateAndAZeroStrip() {
        PayWindow w;
        testing::addCustomer(u"Ahead"_s, -50);
        auto* page = w.open(new PaymentsPage(false));
        ListViewBase* list = page->creditList()->list();
        QTRY_VERIFY(list->loader()->isLoaded());
        QVERIFY(!list->showsTable());
        QCOMPARE(static_cast<EmptyState*>(list->emptyStateWidget())->text(),
                 u"No udhaar. Everyone has paid!"_s);
        QTRY_COMPARE(testing::textOf(page, u"udhaarCaption"_s), u"Total udhaar · 0 Customers"_s);
        QCOMPARE(testing::textOf(page, u"udhaarTotal"_s), u"Rs 0"_s);
    }

    // From the credit list by keyboard: Right onto the row's button, Enter, the amount
    // typed into the focused field, Enter saves. Extra presses store nothing more.
    void receivedByKeyboardIsStoredOnceAndMovesTheBalances() {
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        testing::addCustomer(u"Asif Gas"_s, 300);
        auto* page = w.open(new PaymentsPage(false));
        auto* table = page->creditList()->list()->table();
        QVERIFY(rowsApplied(page->creditList()->list(), 2));
        table->view()->setFocus(Qt::TabFocusReason);
        QCOMPARE(table->currentRow(), 0);
        QVERIFY(testing::pressKey(Qt::Key_Right));
        QCOMPARE(table->buttonColumn(), 4);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        ReceivePaymentPage* form = nullptr;
        QTRY_VERIFY((form = w.top<ReceivePaymentPage>()));
        QTRY_VERIFY(form->customerLoadDone());
        QCOMPARE(testing::textOf(form, u"customerName"_s), u"Bilal Hotel"_s);
        QCOMPARE(testing::child<Button>(form, u"fullBalanceChip"_s)->text(), u"Full: Rs 1,200"_s);
        QTRY_COMPARE(QApplication::focusWidget(), form->amountField()->editor());
        QTest::keyClicks(QApplication::focusWidget(), u"500"_s);
        QCOMPARE(testing::textOf(form, u"balanceAfter"_s), u"Remaining udhaar: Rs 700"_s);
        w.snap(u"receive_payment_en"_s);
        Button* save = form->submitButton();
        // Enter held down (its repeat marked as the X server marks it) and a click while
        // the first save runs store nothing more.
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTest::simulateEvent(QApplication::focusWidget(), true, Qt::Key_Return, Qt::NoModifier, QString(), true);
        save->click();
        QTRY_COMPARE(w.toastText(), u"Payment saved"_s);
        QTRY_VERIFY(w.sheet());
        payments::PaymentSheet* sheet = w.sheet();
        QVERIFY(!w.win->findChild<ReceivePaymentPage*>());

        const QList<Payment> all = Repo::payments(u"0000"_s, u"9999"_s);
        QCOMPARE(int(all.size()), 1);
        QCOMPARE(all[0].no(), u"R-00001"_s);
        QCOMPARE(all[0].customerId, std::optional<qint64>(c));
        QCOMPARE(all[0].amount, 500.0);
        QCOMPARE(all[0].method, u"cash"_s);
        QCOMPARE(testing::textOf(sheet, u"sheetTitle"_s), u"Payment saved"_s);
        QVERIFY(testing::textOf(sheet, u"sheetSub"_s).startsWith(u"R-00001 · "_s));
        QCOMPARE(testing::child<KV>(sheet, u"amountRow"_s)->value(), u"Rs 500"_s);
        QCOMPARE(testing::child<KV>(sheet, u"balanceRow"_s)->label(), u"Remaining udhaar"_s);
        QCOMPARE(testing::child<KV>(sheet, u"balanceRow"_s)->value(), u"Rs 700"_s);
        QVERIFY(!sheet->findChild<QWidget*>(u"deleteButton"_s));
        w.snap(u"payment_sheet_saved_en"_s);

        // The list behind the sheet and the customer's ledger moved.
        QTRY_COMPARE(balanceCell(table, 0), u"Rs 700"_s);
        QCOMPARE(Repo::ledger(c).last().balance, 700.0);
        QCOMPARE(Repo::ledger(c).last().credit, 500.0);
    }

    // Nothing bounds the amount: the excess is an advance, and the customer paid in
    // full leaves the credit list.
    void anOverpaymentBecomesAnAdvance() {
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        auto* page = w.open(new PaymentsPage(false));
        QVERIFY(rowsApplied(page->creditList()->list(), 1));
        auto* form = new ReceivePaymentPage(c);
        nav::push(page, form);
        QTRY_VERIFY(form->customer().has_value());
        testing::typeInto(form->amountField(), u"2000"_s);
        QCOMPARE(testing::textOf(form, u"balanceAfter"_s), u"Advance: Rs 800"_s);
        form->submitButton()->click();
        QTRY_VERIFY(w.sheet());
        KV* bal = testing::child<KV>(w.sheet(), u"balanceRow"_s);
        QCOMPARE(bal->label(), u"Advance"_s);
        QCOMPARE(bal->value(), u"Rs 800"_s);
        QCOMPARE(Repo::customerBalance(c), -800.0);
        QTRY_VERIFY(!page->creditList()->list()->showsTable());
    }

    void saveChecksShowTheirTextsAndStoreNothing_data() {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no customer, no amount") << false << QString() << u"Select a customer first"_s;
        QTest::newRow("empty amount") << true << QString() << u"Enter an amount"_s;
        QTest::newRow("lone point") << true << u"."_s << u"Enter an amount"_s;
        QTest::newRow("zero") << true << u"0"_s << u"Enter an amount"_s;
    }
    void saveChecksShowTheirTextsAndStoreNothing() {
        QFETCH(bool, customer);
        QFETCH(QString, amount);
        QFETCH(QString, toast);
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        auto* form = w.open(new ReceivePaymentPage(customer ? std::optional<qint64>(c) : std::nullopt));
        QTRY_VERIFY(form->customerLoadDone());
        testing::typeInto(form->amountField(), amount);
        form->submitButton()->click();
        QTRY_COMPARE(w.toastText(), toast);
        QVERIFY(form->submitButton()->isEnabled());
        QVERIFY(Repo::payments(u"0000"_s, u"9999"_s).isEmpty());
        if (!customer) w.snap(u"receive_payment_empty_en"_s);
    }

    // A customer gone since it was chosen (deleted elsewhere): the save fails with the
    // repository's text, the form keeps its input and can be saved again.
    void aFailedSaveKeepsTheFormFilledAndUsable() {
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        auto* form = w.open(new ReceivePaymentPage(c));
        QTRY_VERIFY(form->customer().has_value());
        QVERIFY(Repo::deleteCustomer(c));
        testing::typeInto(form->amountField(), u"500"_s);
        form->submitButton()->click();
        QTRY_VERIFY(w.toastText().startsWith(u"Bad state: "_s));
        QTRY_VERIFY(form->submitButton()->isEnabled());
        QCOMPARE(form->amountField()->text(), u"500"_s);
        QCOMPARE(w.root->top(), form);
        QVERIFY(Repo::payments(u"0000"_s, u"9999"_s).isEmpty());
        const qint64 other = testing::addCustomer(u"Asif Gas"_s, 300);
        form->setCustomer(*Repo::customer(other));
        form->submitButton()->click();
        QTRY_VERIFY(w.sheet());
        QCOMPARE(Repo::customerBalance(other), -200.0);
    }

    // The given customer's load comes back after the user chose another one: the choice
    // stays, and the money goes to the chosen customer.
    void aLateLoadNeverReplacesTheChosenCustomer() {
        PayWindow w;
        const qint64 given = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        const qint64 chosen = testing::addCustomer(u"Asif Gas"_s, 300);
        const Customer pick = *Repo::customer(chosen);
        auto* home = w.open(new QWidget);
        auto gate = std::make_shared<QSemaphore>();
        QFuture<void> held = Repo::run([gate] { gate->acquire(); });
        auto* form = new ReceivePaymentPage(given);
        nav::push(home, form);
        QTest::qWait(30);
        QVERIFY(!form->customerLoadDone());
        form->setCustomer(pick);
        gate->release();
        QVERIFY(testing::finished(held));
        QTRY_VERIFY(form->customerLoadDone());
        QCOMPARE(form->customer()->id, std::optional<qint64>(chosen));
        QCOMPARE(testing::textOf(form, u"customerName"_s), u"Asif Gas"_s);
        testing::typeInto(form->amountField(), u"100"_s);
        form->submitButton()->click();
        QTRY_VERIFY(w.sheet());
        QCOMPARE(Repo::customerBalance(chosen), 200.0);
        QCOMPARE(Repo::customerBalance(given), 1200.0);
    }

    // A name longer than the card is cut on its one line with an ellipsis; the card
    // keeps the height of one line.
    void aLongNameIsCutOnTheCustomerCard_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ur") << u"ur"_s;
    }
    void aLongNameIsCutOnTheCustomerCard() {
        QFETCH(QString, lang);
        PayWindow w(lang);
        const QString name = u"Bismillah Gas and General Store Main Boulevard Gulberg Lahore"_s;
        const qint64 c = testing::addCustomer(name, 1200);
        const qint64 shortName = testing::addCustomer(u"Ali"_s, 300);
        auto* form = w.open(new ReceivePaymentPage(c));
        QTRY_VERIFY(form->customerLoadDone());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* label = testing::child<QLabel>(form, u"customerName"_s);
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        QVERIFY(testing::showsOneElidedLine(label));
        QCOMPARE(label->toolTip(), name);
        const int oneLine = testing::child<QWidget>(form, u"customerCard"_s)->height();
        w.snap(u"receive_payment_long_name_"_s + lang);
        form->setCustomer(*Repo::customer(shortName));
        QCOMPARE(label->text(), u"Ali"_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(testing::child<QWidget>(form, u"customerCard"_s)->height(), oneLine);
    }

    // Only typed money or words are asked about on leaving.
    void leavingAsksOnlyAboutTypedInput() {
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        auto* home = w.open(new QWidget);
        auto* form = new ReceivePaymentPage(c);
        nav::push(home, form);
        QTRY_VERIFY(form->customer().has_value());
        testing::child<MethodPicker>(form, u"methodPicker"_s)->setValue(u"bank"_s);
        nav::back(form);
        QTRY_COMPARE(w.root->depth(), 1);
        auto* typed = new ReceivePaymentPage();
        nav::push(home, typed);
        testing::typeInto(testing::child<TxtField>(typed, u"noteField"_s), u"March"_s);
        nav::back(typed);
        QTest::qWait(30);
        QVERIFY(w.root->topIsModal());
        QCOMPARE(w.root->pageAt(1), typed);
    }

    void theSheetOfAStoredPayment_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("deletable");
        QTest::newRow("owner") << QString() << true;
        QTest::newRow("salesman") << u"salesman"_s << false;
    }
    void theSheetOfAStoredPayment() {
        QFETCH(QString, role);
        QFETCH(bool, deletable);
        PayWindow w(u"en"_s, role);
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        const qint64 id = Repo::addPayment(c, QDateTime(QDate(2025, 3, 5), QTime(16, 30)), u"jazzcash"_s,
                                           u"for March"_s, 400);
        auto* home = w.open(new QWidget);
        payments::showPaymentSheet(home, id);
        QTRY_VERIFY(w.sheet());
        payments::PaymentSheet* sheet = w.sheet();
        QCOMPARE(testing::textOf(sheet, u"sheetTitle"_s), u"Payment receipt"_s);
        QCOMPARE(testing::textOf(sheet, u"sheetSub"_s), u"R-00001 · 05 Mar 2025, 04:30 PM"_s);
        QCOMPARE(testing::child<KV>(sheet, u"customerRow"_s)->value(), u"Bilal Hotel"_s);
        QCOMPARE(testing::child<KV>(sheet, u"methodRow"_s)->value(), u"JazzCash"_s);
        QCOMPARE(testing::child<KV>(sheet, u"noteRow"_s)->value(), u"for March"_s);
        QCOMPARE(testing::child<KV>(sheet, u"balanceRow"_s)->value(), u"Rs 800"_s);
        QVERIFY(!sheet->findChild<QWidget*>(u"openSaleButton"_s));
        QCOMPARE(sheet->findChild<QWidget*>(u"deleteButton"_s) != nullptr, deletable);
        if (!deletable) return;
        w.snap(u"payment_sheet_en"_s);

        // The actions: print with the reference as the job, PDF as R-00001.pdf, the text
        // to the clipboard; a failed print is an error toast and the sheet stays.
        QVERIFY(testing::click(sheet, u"printButton"_s));
        QTRY_COMPARE(int(w.platform->prints.size()), 1);
        QCOMPARE(w.platform->prints[0].jobName, u"R-00001"_s);
        QVERIFY(w.platform->prints[0].pdf.startsWith("%PDF"));
        QVERIFY(testing::click(sheet, u"pdfButton"_s));
        QTRY_COMPARE(int(w.platform->saves.size()), 1);
        QCOMPARE(w.platform->saves[0].fileName, u"R-00001.pdf"_s);
        QVERIFY(testing::click(sheet, u"shareButton"_s));
        QTRY_COMPARE(int(w.platform->clipboard.size()), 1);
        QVERIFY(w.platform->clipboard[0].contains(u"R-00001"_s));
        w.platform->printFailure = u"Printer jammed"_s;
        QVERIFY(testing::click(sheet, u"printButton"_s));
        QTRY_VERIFY(w.toastText().contains(u"Printer jammed"_s));
        QTRY_VERIFY(testing::child<Button>(sheet, u"printButton"_s)->isEnabled());
        QCOMPARE(w.sheet(), sheet);

        // Delete asks, then the payment is gone with the sheet and the udhaar is back.
        QVERIFY(testing::click(sheet, u"deleteButton"_s));
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_VERIFY(!w.sheet());
        QVERIFY(!Repo::payment(id));
        QCOMPARE(Repo::customerBalance(c), 1200.0);
    }

    // Saved online, a payment waits for the number the online shop gives. Once a sync
    // has stored it the sheet shows it in place; print, PDF and share use the number
    // stored when they are pressed, even before the sheet has heard of it.
    void theSheetTakesTheNumberOnceItIsStored_data() {
        QTest::addColumn<bool>("syncTold");
        QTest::newRow("after the sync's change") << true;
        QTest::newRow("before the sheet heard of it") << false;
    }
    void theSheetTakesTheNumberOnceItIsStored() {
        QFETCH(bool, syncTold);
        PayWindow w(u"en"_s, u"owner"_s);
        w.publish(&w.bus, nullptr);
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200);
        qint64 id = 0;
        {
            RepoJobs::NumberingScope online(true);
            id = Repo::addPayment(c, QDateTime(QDate(2025, 3, 5), QTime(16, 30)), u"cash"_s, QString(), 400);
        }
        auto* home = w.open(new QWidget);
        payments::showPaymentSheet(home, id, true);
        QTRY_VERIFY(w.sheet());
        payments::PaymentSheet* sheet = w.sheet();
        const QString when = u" · 05 Mar 2025, 04:30 PM"_s;
        QCOMPARE(testing::textOf(sheet, u"sheetSub"_s), u"R-"_s + strings::t("doc_pending") + when);
        w.snap(u"payment_sheet_pending_en"_s);

        // What a sync pull does: the number written, then the change hook.
        AppDb::db().exec("UPDATE payments SET no = 12 WHERE id = " + std::to_string(id));
        if (syncTold) {
            Repo::changed();
            QTRY_COMPARE(testing::textOf(sheet, u"sheetSub"_s), u"R-00012"_s + when);
            w.snap(u"payment_sheet_numbered_en"_s);
        }
        QVERIFY(testing::click(sheet, u"printButton"_s));
        QTRY_COMPARE(int(w.platform->prints.size()), 1);
        QCOMPARE(w.platform->prints[0].jobName, u"R-00012"_s);
        QCOMPARE(testing::textOf(sheet, u"sheetSub"_s), u"R-00012"_s + when);
        QVERIFY(testing::click(sheet, u"pdfButton"_s));
        QTRY_COMPARE(int(w.platform->saves.size()), 1);
        QCOMPARE(w.platform->saves[0].fileName, u"R-00012.pdf"_s);
        QVERIFY(testing::click(sheet, u"shareButton"_s));
        QTRY_COMPARE(int(w.platform->clipboard.size()), 1);
        QVERIFY(w.platform->clipboard[0].contains(u"R-00012"_s));
        QVERIFY(!w.platform->clipboard[0].contains(strings::t("doc_pending")));
    }

    // A walk-in sale's payment: no customer, no balance, the sale to open, no delete.
    void theSheetOfASalesPayment() {
        PayWindow w;
        const qint64 type = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5, 5);
        testing::SaleOpts o;
        o.paid = 3400;
        o.chargeDeposit = false;
        const qint64 sale = testing::sell(std::nullopt, {testing::cylLine(type, 1, 1)}, o);
        const Payment p = Repo::payments(u"0000"_s, u"9999"_s).first();
        auto* page = w.open(new PaymentsPage(false, 1));
        PaymentHistory* history = page->history();
        QVERIFY(history);
        QVERIFY(rowsApplied(history->list(), 1));
        auto* table = history->list()->table();
        QCOMPARE(table->cellTextAt(0, 1), u"Walk-in customer"_s);
        QCOMPARE(table->cellTextAt(0, 3), fmt::saleNo(1));
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, table->cellRect(0, 1).center());
        QTRY_VERIFY(w.sheet());
        payments::PaymentSheet* sheet = w.sheet();
        QCOMPARE(sheet->payment().id, p.id);
        QCOMPARE(testing::child<KV>(sheet, u"customerRow"_s)->value(), u"Walk-in customer"_s);
        QCOMPARE(testing::child<KV>(sheet, u"saleRow"_s)->value(), u"S-00001"_s);
        QVERIFY(!sheet->findChild<QWidget*>(u"balanceRow"_s));
        QVERIFY(!sheet->findChild<QWidget*>(u"deleteButton"_s));
        QVERIFY(testing::click(sheet, u"openSaleButton"_s));
        QTRY_VERIFY(!w.sheet());
        QTRY_VERIFY(qobject_cast<SaleDetailPage*>(w.root->top()));
        QCOMPARE(qobject_cast<SaleDetailPage*>(w.root->top())->saleId(), sale);
    }

    // More payments today than the list shows: the strip sums the whole period from its
    // aggregate, the list its newest 500 with the cut note; the period bar moves both.
    void historyTotalsCoverTheWholePeriod() {
        PayWindow w;
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s);
        const QString today = fmt::toDb(QDateTime::currentDateTime()).left(10);
        AppDb::db().exec("BEGIN");  // one commit, not 504
        for (int i = 0; i < 503; ++i)
            testing::rawPayment(c, today + u" 00:00:01"_s, 10 + (i % 3), std::nullopt, i + 1);
        testing::rawPayment(c, u"2020-01-01 10:00:00"_s, 1000, std::nullopt, 504);
        AppDb::db().exec("COMMIT");
        auto* page = w.open(new PaymentsPage(true, 1));
        PaymentHistory* history = page->history();
        QVERIFY(rowsApplied(history->list(), 500));
        QVERIFY(history->list()->cutNote()->isVisible());
        // It has a period and no search: the note advises only what narrows it.
        QCOMPARE(history->list()->cutNote()->text(), u"Showing the newest 500. Choose a shorter period to find others."_s);
        // 168 x 10 + 168 x 11 + 167 x 12.
        QTRY_VERIFY(history->summary()->isLoaded());
        QCOMPARE(testing::textOf(page, u"historyCount"_s), u"503 Payments"_s);
        QCOMPARE(testing::textOf(page, u"historyTotal"_s), u"Rs 5,532"_s);
        QCOMPARE(history->list()->table()->cellTextAt(0, 0), u"R-00503"_s);
        w.snap(u"payment_history_en"_s);
        history->periodBar()->clicked(3);
        QTRY_COMPARE(testing::textOf(page, u"historyCount"_s), u"504 Payments"_s);
        QCOMPARE(testing::textOf(page, u"historyTotal"_s), u"Rs 6,532"_s);

        // Away to the credit list and back: the history starts on today again.
        page->tabs()->setCurrentIndex(0);
        QVERIFY(page->creditList());
        page->tabs()->setCurrentIndex(1);
        QVERIFY(page->history());
        QCOMPARE(page->history()->list()->query().filter, Period::today);
        QTRY_VERIFY(page->history()->summary()->isLoaded());
        QCOMPARE(testing::textOf(page, u"historyCount"_s), u"503 Payments"_s);
    }

    void screensInRomanUrdu() {
        PayWindow w(u"ur"_s);
        const qint64 c = testing::addCustomer(u"Bilal Hotel"_s, 1200, u"wholesale"_s);
        testing::addCustomer(u"Asif Gas"_s, 300);
        const qint64 id = Repo::addPayment(c, QDateTime::currentDateTime(), u"cash"_s, u"Pehli qist"_s, 200);
        auto* page = w.open(new PaymentsPage(true, 0));
        QVERIFY(rowsApplied(page->creditList()->list(), 2));
        QCOMPARE(page->creditList()->list()->table()->headerLabel(3), strings::t("udhaar"));
        w.snap(u"credit_list_ur"_s);
        page->tabs()->setCurrentIndex(1);
        QVERIFY(rowsApplied(page->history()->list(), 1));
        QTRY_VERIFY(page->history()->summary()->isLoaded());
        QCOMPARE(testing::textOf(page, u"historyCount"_s), u"1 Wusooli"_s);
        w.snap(u"payment_history_ur"_s);
        payments::showPaymentSheet(page, id);
        QTRY_VERIFY(w.sheet());
        QCOMPARE(testing::textOf(w.sheet(), u"sheetTitle"_s), strings::t("payment_receipt"));
        w.snap(u"payment_sheet_ur"_s);
        nav::pop(w.sheet());
        QTRY_VERIFY(!w.sheet());
        auto* form = new ReceivePaymentPage(c);
        nav::push(page, form);
        QTRY_VERIFY(form->customer().has_value());
        testing::typeInto(form->amountField(), u"1500"_s);
        QCOMPARE(testing::textOf(form, u"balanceAfter"_s), strings::t("advance") + u": Rs 500"_s);
        w.snap(u"receive_payment_ur"_s);
    }
};

TANKORA_TEST_MAIN(TstPaymentsScreens)
#include "tst_payments_screens.moc"
