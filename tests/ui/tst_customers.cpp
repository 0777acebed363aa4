// The customers list, the customer form and the customer picker on a fresh shop seeded
// through the repository: search and filters with their empty texts, the keyboard,
// the form's checks in their order, save, archive against delete, the copy the form
// edits and the unsaved-changes question, and the picker's walk-in and add paths.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_picker.h"
#include "ui/customers/customers_page.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose repository writes move a DataBus that the screens follow.
struct Window : testing::ShopWindow {
    DataBus bus;
    explicit Window(const AppState::Settings& s = {}, QSize size = testing::kWindowSize)
        : ShopWindow(s, size) {
        publish(&bus, nullptr);
        AsyncViewBase::setDefaultBus(&bus);
        Repo::changeHook = [b = &bus] { QMetaObject::invokeMethod(b, &DataBus::bump, Qt::QueuedConnection); };
    }
    ~Window() override { Repo::changeHook = nullptr; }
};

// Waits for the list's next applied load after `act` and gives the names it shows.
template <class Act>
QStringList namesAfter(ListView<Customer, QString>* list, Act act) {
    QSignalSpy shown(list, &ListViewBase::rowsShown);
    act();
    if (!QTest::qWaitFor([&] { return shown.count() > 0; }, 5000)) return {u"<no load>"_s};
    QStringList out;
    for (int i = 0; i < list->table()->rowCount(); ++i) out << list->table()->cellTextAt(i, 0);
    return out;
}

// The names the list shows now (none while it shows its empty state).
QStringList shownNames(ListView<Customer, QString>* list) {
    QStringList out;
    if (!list->showsTable()) return out;
    for (int i = 0; i < list->table()->rowCount(); ++i) out << list->table()->cellTextAt(i, 0);
    return out;
}

// The names of the first load.
QStringList firstNames(ListView<Customer, QString>* list) {
    if (!QTest::qWaitFor([&] { return list->loader()->isLoaded(); }, 5000)) return {u"<not loaded>"_s};
    return shownNames(list);
}

CustomerFormPage* topForm(Window& w) {
    return qobject_cast<CustomerFormPage*>(w.root->top());
}

}  // namespace

class TstCustomers : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { strings::setLang(u"en"_s); }

    // ---- list ------------------------------------------------------------------------

    void searchMatchesNamePhoneAndAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name, any case") << u"ALI"_s << QStringList{u"Ali Raza"_s};
        QTest::newRow("inside the phone") << u"123"_s << QStringList{u"Sara Khan"_s};
        QTest::newRow("inside the address") << u"Gulberg"_s << QStringList{u"Bilal Gas"_s, u"Sara Khan"_s};
        QTest::newRow("Arabic script") << u"ملک"_s << QStringList{u"ملک صاحب"_s};
        QTest::newRow("a quote") << u"D'Souza"_s << QStringList{u"D'Souza Traders"_s};
        QTest::newRow("blanks only") << u"   "_s
                                     << QStringList{u"Ali Raza"_s, u"Bilal Gas"_s, u"D'Souza Traders"_s,
                                                    u"Sara Khan"_s, u"ملک صاحب"_s};
        QTest::newRow("nothing") << u"zzz"_s << QStringList{};
    }
    void searchMatchesNamePhoneAndAddress() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        Window w;
        testing::addCustomer(u"Sara Khan"_s, 0, u"retail"_s, u"0300-1234567"_s, u"Gulberg III"_s);
        testing::addCustomer(u"Ali Raza"_s);
        testing::addCustomer(u"Bilal Gas"_s, 0, u"wholesale"_s, QString(), u"Main Blvd, Gulberg"_s);
        testing::addCustomer(u"ملک صاحب"_s);
        testing::addCustomer(u"D'Souza Traders"_s);
        const qint64 gone = testing::addCustomer(u"Ali Archived"_s);
        testing::rawSale(gone, u"2025-03-05 10:00:00"_s, 100);  // history: archived, not deleted
        Repo::deleteCustomer(gone);
        auto* page = w.open(new CustomersPage(false));
        ListView<Customer, QString>* list = page->list();
        QCOMPARE(firstNames(list).size(), 5);
        // Typed as one input (the Arabic text has no key to click).
        list->searchBox()->lineEdit()->setFocus();
        list->searchBox()->lineEdit()->insert(text);
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(list), names, 5000);
        if (names.isEmpty()) {
            auto* empty = qobject_cast<EmptyState*>(list->emptyStateWidget());
            QVERIFY(empty);
            QCOMPARE(empty->text(), u"Nothing found"_s);
        }
    }

    void filtersAndTheirEmptyTexts() {
        Window w;
        auto* page = w.open(new CustomersPage(false));
        ListView<Customer, QString>* list = page->list();
        firstNames(list);
        QCOMPARE(qobject_cast<EmptyState*>(list->emptyStateWidget())->text(), u"No customers yet"_s);
        QVERIFY(testing::child<QWidget>(list, u"emptyAddButton"_s));

        // Nobody owes: the credit filter says so, not that the shop has no customers.
        testing::addCustomer(u"Zain Clear"_s);
        testing::addCustomer(u"Asad Advance"_s, -200);
        QCOMPARE(namesAfter(list, [&] { QTest::mouseClick(page->chips()->chip(3), Qt::LeftButton); }),
                 QStringList{});
        QCOMPARE(qobject_cast<EmptyState*>(list->emptyStateWidget())->text(),
                 u"No udhaar. Everyone has paid!"_s);
        QCOMPARE(list->emptyStateWidget()->findChildren<QWidget*>(u"emptyAddButton"_s).size(), 0);

        // Owing, largest first; 0.005 is clear; an advance never owes.
        const qint64 small = testing::addCustomer(u"ahmed small"_s, 100);
        testing::addCustomer(u"Babar Big"_s, 5000, u"wholesale"_s);
        testing::addCustomer(u"Crumb"_s, 0.005);
        QVERIFY(small > 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(list), (QStringList{u"Babar Big"_s, u"ahmed small"_s}), 5000);
        QCOMPARE(list->table()->cellTextAt(0, 4), u"Rs 5,000\nTo receive"_s);
        QCOMPARE(list->table()->cellTextAt(0, 2), u"Wholesale"_s);

        // Other filters go by name, ignoring case.
        QCOMPARE(
            namesAfter(list, [&] { QTest::mouseClick(page->chips()->chip(0), Qt::LeftButton); }),
            (QStringList{u"ahmed small"_s, u"Asad Advance"_s, u"Babar Big"_s, u"Crumb"_s, u"Zain Clear"_s}));
        QCOMPARE(list->table()->cellTextAt(1, 4), u"Rs 200\nPaid extra"_s);
        QCOMPARE(list->table()->cellTextAt(3, 4), u"Rs 0\nClear"_s);
        QCOMPARE(list->table()->cellTextAt(0, 1), u"-"_s);  // no phone
        QCOMPARE(list->table()->cellTextAt(0, 3), u"-"_s);  // holds nothing
        QCOMPARE(namesAfter(list, [&] { QTest::mouseClick(page->chips()->chip(2), Qt::LeftButton); }),
                 QStringList{u"Babar Big"_s});
        QCOMPARE(qobject_cast<EmptyState*>(list->emptyStateWidget())->text(),
                 u"No udhaar. Everyone has paid!"_s);
    }

    // The view reads only its limit, first by name, and says so under the rows; its
    // export of "this list" reads past it.
    void theViewReadsItsLimitTheExportMore() {
        Window w;
        for (const QString& n : {u"Dawood"_s, u"ali"_s, u"Chand"_s, u"Bashir"_s}) testing::addCustomer(n);
        auto* page = new CustomersPage(false);
        page->list()->setLimit(2);
        w.open(page);
        QCOMPARE(firstNames(page->list()), (QStringList{u"ali"_s, u"Bashir"_s}));
        QVERIFY(page->list()->cutNote()->isVisibleTo(page));
        QCOMPARE(page->list()->cutNote()->text(), u"Showing the first 2 by name. Search to find others."_s);
        QFuture<QList<Customer>> all = page->list()->load(ListViewBase::kExportLimit);
        QVERIFY(testing::finished(all));
        QCOMPARE(all.result().size(), 4);
        // Under udhaar the list goes by balance, and its note says so.
        testing::addCustomer(u"Eve Owes"_s, 10);
        testing::addCustomer(u"Fazal Owes"_s, 20);
        testing::addCustomer(u"Gul Owes"_s, 30);
        QTest::mouseClick(page->chips()->chip(3), Qt::LeftButton);
        QTRY_COMPARE(firstNames(page->list()), (QStringList{u"Gul Owes"_s, u"Fazal Owes"_s}));
        QCOMPARE(page->list()->cutNote()->text(), u"Showing the 2 largest debts. Search to find others."_s);
        QTest::mouseClick(page->chips()->chip(0), Qt::LeftButton);
        QTRY_COMPARE(firstNames(page->list()), (QStringList{u"ali"_s, u"Bashir"_s}));
        QCOMPARE(page->list()->cutNote()->text(), u"Showing the first 2 by name. Search to find others."_s);
    }

    void keyboardSearchesMovesOpensAndAdds() {
        Window w;
        testing::addCustomer(u"Ali Raza"_s);
        const qint64 sara = testing::addCustomer(u"Sara Khan"_s);
        auto* page = w.open(new CustomersPage(false));
        QCOMPARE(firstNames(page->list()).size(), 2);
        page->setFocus();
        QTRY_VERIFY(page->list()->searchBox()->lineEdit()->hasFocus());
        QCOMPARE(
            namesAfter(page->list(), [] { QTest::keyClicks(QApplication::focusWidget(), u"a"_s); }).size(),
            2);
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QCOMPARE(page->list()->table()->currentRow(), 0);
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QVERIFY(testing::pressKey(Qt::Key_Return));
        auto* detail = qobject_cast<CustomerDetailPage*>(w.root->top());
        QVERIFY(detail);
        QCOMPARE(detail->customerId(), sara);
        nav::pop(detail);
        QTRY_COMPARE(w.root->top(), static_cast<QWidget*>(page));
        page->list()->searchBox()->lineEdit()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(topForm(w));
        QCOMPARE(topForm(w)->editing(), false);
    }

    void listShotsInBothLanguages_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        QTest::newRow("English") << u"en"_s << 1280;
        QTest::newRow("Roman Urdu") << u"ur"_s << 1280;
        QTest::newRow("English, narrow") << u"en"_s << 800;
        QTest::newRow("Roman Urdu, narrow") << u"ur"_s << 800;
    }
    void listShotsInBothLanguages() {
        QFETCH(QString, lang);
        QFETCH(int, width);
        // The language is the shop's setting: loading it sets the texts' language.
        Window w({{u"lang"_s, lang}}, QSize(width, 800));
        const QString header = strings::t("customer_type");
        QCOMPARE(header == u"Customer type"_s, lang == u"en"_s);
        testing::Shop shop = testing::addSmallShop();
        const qint64 sara =
            testing::addCustomer(u"Sara Khan"_s, 2500, u"retail"_s, u"0300-1234567"_s, u"Gulberg III"_s);
        testing::addCustomer(u"Bilal Gas Agency"_s, -800, u"wholesale"_s, u"0321-7654321"_s);
        testing::addCustomer(u"Imran Traders"_s);
        testing::sell(sara, {testing::cylLine(shop.cyl11, 2)});
        auto* page = w.open(new CustomersPage(true));
        QCOMPARE(firstNames(page->list()).size(), 3);
        QCOMPARE(page->list()->table()->headerLabel(2), header);
        QCOMPARE(page->list()->table()->cellTextAt(2, 3), u"2"_s);
        w.snap(u"customers_list_"_s + lang + (width < 1280 ? u"_narrow"_s : QString()));
    }

    // ---- form ------------------------------------------------------------------------

    void formChecksInOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("phoneError");
        QTest::newRow("name missing") << QString() << QString() << strings::t("required") << QString();
        QTest::newRow("one letter") << u"A"_s << QString() << strings::t("name_too_short") << QString();
        QTest::newRow("digits only") << u"12345"_s << QString() << strings::t("name_needs_letters")
                                     << QString();
        QTest::newRow("short phone") << u"Ali Raza"_s << u"12345"_s << QString()
                                     << strings::t("phone_invalid");
        QTest::newRow("both") << u"A"_s << u"12345"_s << strings::t("name_too_short")
                              << strings::t("phone_invalid");
    }
    void formChecksInOrder() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, nameError);
        QFETCH(QString, phoneError);
        Window w;
        auto* form = w.open(new CustomerFormPage());
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), name);
        testing::typeInto(testing::child<TxtField>(form, u"phoneField"_s), phone);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QCOMPARE(testing::child<TxtField>(form, u"nameField"_s)->error(), nameError);
        QCOMPARE(testing::child<TxtField>(form, u"phoneField"_s)->error(), phoneError);
        QCOMPARE(w.root->top(), static_cast<QWidget*>(form));
        QCOMPARE(testing::countOf("SELECT COUNT(*) FROM customers"), qint64(0));
        if (QTest::currentDataTag() == QByteArray("both")) w.snap(u"customer_form_errors"_s);
    }

    void formSavesCleanedValuesAndClosesWithTheId_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("advance");
        QTest::addColumn<double>("opening");
        QTest::newRow("name only") << QString() << false << 0.0;
        QTest::newRow("owes") << u"1500"_s << false << 1500.0;
        QTest::newRow("advance") << u"500"_s << true << -500.0;
        QTest::newRow("advance, no amount") << QString() << true << 0.0;
    }
    void formSavesCleanedValuesAndClosesWithTheId() {
        QFETCH(QString, amount);
        QFETCH(bool, advance);
        QFETCH(double, opening);
        Window w;
        std::optional<qint64> result;
        auto* form = new CustomerFormPage();
        w.open(new QWidget);
        nav::push<qint64>(w.root->top(), form, [&](std::optional<qint64> id) { result = id; });
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"  Ali    Raza  "_s);
        testing::typeInto(testing::child<TxtField>(form, u"openingField"_s), amount);
        if (advance)
            QTest::mouseClick(testing::child<ChoiceChips>(form, u"advanceChip"_s)->chip(0), Qt::LeftButton);
        QCOMPARE(testing::textOf(form, u"balanceHelp"_s),
                 strings::t(advance ? "advance_help" : "previous_balance_help"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(w.toastText(), u"Saved"_s);
        std::optional<Customer> c = Repo::customer(*result);
        QVERIFY(c);
        QCOMPARE(c->name, u"Ali Raza"_s);
        QCOMPARE(c->type, u"retail"_s);
        QCOMPARE(c->openingBalance, opening);
        QCOMPARE(c->phone, QString());

        // Reopened, the amount is positive and the chip tells the sign.
        auto* again = new CustomerFormPage(*c);
        w.root->push(again);
        QCOMPARE(again->advance(), opening < 0);
        QCOMPARE(testing::child<TxtField>(again, u"openingField"_s)->text(), amount);
        QVERIFY(!again->isDirty());
    }

    // From the keyboard: Enter on a focused chip presses it (the Advance chip), and Enter
    // on the focused Save saves, as Space does.
    void formByKeyboardEnterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void formByKeyboardEnterPressesTheFocusedButton() {
        QFETCH(int, key);
        Window w;
        std::optional<qint64> result;
        auto* form = new CustomerFormPage();
        w.open(new QWidget);
        nav::push<qint64>(w.root->top(), form, [&](std::optional<qint64> id) { result = id; });
        auto* name = testing::child<TxtField>(form, u"nameField"_s);
        QTRY_VERIFY(name->lineEdit()->hasFocus());
        QTest::keyClicks(name->lineEdit(), u"Ali Raza"_s);
        testing::typeInto(testing::child<TxtField>(form, u"openingField"_s), u"500"_s);
        QAbstractButton* advance = testing::child<ChoiceChips>(form, u"advanceChip"_s)->chip(0);
        for (int i = 0; i < 20 && QApplication::focusWidget() != advance; ++i)
            QVERIFY(testing::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(advance));
        QVERIFY(testing::pressKey(Qt::Key(key)));
        QVERIFY(form->advance());
        QCOMPARE(w.root->top(), static_cast<QWidget*>(form));
        for (int i = 0; i < 20 && QApplication::focusWidget() != form->submitButton(); ++i)
            QVERIFY(testing::pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->submitButton()));
        QVERIFY(testing::pressKey(Qt::Key(key)));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(w.toastText(), u"Saved"_s);
        const std::optional<Customer> c = Repo::customer(*result);
        QVERIFY(c);
        QCOMPARE(c->name, u"Ali Raza"_s);
        QCOMPARE(c->openingBalance, -500.0);
    }

    void formEditsACopyAndAsksOnlyWhenChanged() {
        Window w;
        const qint64 id = testing::addCustomer(u"Sara Khan"_s, 300, u"retail"_s, u"0300-1234567"_s);
        const Customer loaded = *Repo::customer(id);
        Customer mine = loaded;
        w.open(new QWidget);
        auto* form = new CustomerFormPage(mine);
        w.root->push(form);
        QVERIFY(!form->isDirty());
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u" Bibi"_s);
        auto* type = testing::child<SegmentedChoice>(form, u"typeChoice"_s);
        QVERIFY(type);
        // A person for retail, a shop for wholesale.
        QCOMPARE(type->icon(0), icons::person);
        QCOMPARE(type->icon(1), icons::storefront);
        QTest::mouseClick(type->segment(1), Qt::LeftButton);
        QVERIFY(form->isDirty());
        QCOMPARE(mine.name, loaded.name);  // the caller's record is untouched
        // Back with unsaved edits asks; the answer "keep editing" keeps the form.
        nav::back(form);
        QTRY_VERIFY(w.root->top() != form);
        QVERIFY(testing::child<QWidget>(w.win.get(), u"cancelButton"_s));
        QTest::mouseClick(testing::child<QAbstractButton>(w.win.get(), u"cancelButton"_s), Qt::LeftButton);
        QTRY_COMPARE(w.root->top(), static_cast<QWidget*>(form));
        // Changing the type back to what was loaded leaves only the name changed.
        QTest::mouseClick(testing::child<SegmentedChoice>(form, u"typeChoice"_s)->segment(0), Qt::LeftButton);
        QVERIFY(form->isDirty());
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.root->top() != form, 5000);
        QCOMPARE(Repo::customer(id)->name, u"Sara Khan Bibi"_s);
        QCOMPARE(Repo::customer(id)->openingBalance, 300.0);
        QCOMPARE(mine.name, loaded.name);
    }

    void deleteWithoutHistoryArchiveWithIt_data() {
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no history") << false << u"Deleted"_s;
        QTest::newRow("a sale") << true << strings::t("archived");
    }
    void deleteWithoutHistoryArchiveWithIt() {
        QFETCH(bool, history);
        QFETCH(QString, toast);
        Window w;
        const qint64 id = testing::addCustomer(u"Sara Khan"_s);
        if (history) testing::rawSale(id, u"2025-03-05 10:00:00"_s, 500);
        w.open(new QWidget);
        std::optional<qint64> result;
        auto* form = new CustomerFormPage(*Repo::customer(id));
        nav::push<qint64>(w.root->top(), form, [&](std::optional<qint64> r) { result = r; });
        QVERIFY(form->deleteAction() && form->deleteAction()->isVisibleTo(form));
        QTest::mouseClick(static_cast<QAbstractButton*>(form->deleteAction()), Qt::LeftButton);
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(*result, qint64(-1));
        QCOMPARE(w.toastText(), toast);
        QCOMPARE(Repo::customer(id).has_value(), history);
        if (history) QVERIFY(!Repo::customer(id)->active);
        QVERIFY(Repo::customers().isEmpty());
    }

    void deleteFollowsTheRole_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("shown");
        QTest::newRow("offline") << QString() << u"salesman"_s << true;
        QTest::newRow("online manager") << u"online"_s << u"manager"_s << true;
        QTest::newRow("online salesman") << u"online"_s << u"salesman"_s << false;
    }
    void deleteFollowsTheRole() {
        QFETCH(QString, mode);
        QFETCH(QString, role);
        QFETCH(bool, shown);
        Window w({{u"sync_mode"_s, mode}, {u"sync_role"_s, role}});
        const qint64 id = testing::addCustomer(u"Sara Khan"_s);
        auto* form = w.open(new CustomerFormPage(*Repo::customer(id)));
        QCOMPARE(form->deleteAction()->isVisibleTo(form), shown);
        auto* adding = new CustomerFormPage();
        w.root->push(adding);
        QVERIFY(!adding->deleteAction());
    }

    // The previous balance is offered to the owner and a manager, not to a salesman, for a
    // new customer and in an edit; his save keeps the balance as it was and stores his
    // other changes.
    void balanceFollowsTheRole_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("offline") << QString() << u"salesman"_s << true;
        QTest::newRow("online owner") << u"online"_s << u"owner"_s << true;
        QTest::newRow("online manager") << u"online"_s << u"manager"_s << true;
        QTest::newRow("online salesman") << u"online"_s << u"salesman"_s << false;
    }
    void balanceFollowsTheRole() {
        QFETCH(QString, mode);
        QFETCH(QString, role);
        QFETCH(bool, offered);
        Window w({{u"sync_mode"_s, mode}, {u"sync_role"_s, role}});
        const qint64 id = testing::addCustomer(u"Sara Khan"_s, 1234.5);
        w.open(new QWidget);
        std::optional<qint64> result;
        auto* form = new CustomerFormPage(*Repo::customer(id));
        nav::push<qint64>(w.root->top(), form, [&](std::optional<qint64> r) { result = r; });
        QCOMPARE(form->offersBalance(), offered);
        QCOMPARE(testing::child<QWidget>(form, u"balanceBox"_s)->isVisibleTo(form), offered);
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u" Bibi"_s);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(Repo::customer(id)->name, u"Sara Khan Bibi"_s);
        QCOMPARE(Repo::customer(id)->openingBalance, 1234.5);

        auto* adding = new CustomerFormPage();
        w.root->push(adding);
        QCOMPARE(testing::child<QWidget>(adding, u"balanceBox"_s)->isVisibleTo(adding), offered);
        // A role turning to salesman while the form is open hides it at once.
        w.app->saveNow({{u"sync_mode"_s, u"online"_s}, {u"sync_role"_s, u"salesman"_s}});
        QTRY_VERIFY(!adding->offersBalance());
    }

    // ---- picker ----------------------------------------------------------------------

    void pickerEntries_data() {
        QTest::addColumn<bool>("walkIn");
        QTest::newRow("with walk-in") << true;
        QTest::newRow("without walk-in") << false;
    }
    void pickerEntries() {
        QFETCH(bool, walkIn);
        Window w;
        testing::Shop shop = testing::addSmallShop();
        const qint64 sara = testing::addCustomer(u"Sara Khan"_s, 2500, u"retail"_s, u"0300-1234567"_s);
        testing::addCustomer(u"Bilal Gas Agency"_s, -800, u"wholesale"_s, u"0321-7654321"_s);
        testing::addCustomer(u"Imran Traders"_s);
        testing::sell(sara, {testing::cylLine(shop.cyl11, 3)});
        w.open(new QWidget);
        std::vector<std::optional<Customer>> answers;
        auto* sheet = qobject_cast<customers::CustomerPicker*>(customers::pickCustomer(
            w.root->top(), [&](std::optional<Customer> c) { answers.push_back(c); }, walkIn));
        QVERIFY(sheet);
        QCOMPARE(firstNames(sheet->list()).size(), 3);
        QCOMPARE(sheet->findChildren<QWidget*>(u"walkInButton"_s).size(), walkIn ? 1 : 0);
        DeskTableBase* table = sheet->list()->table();
        QCOMPARE(table->cellAt(2, 0).sub, u"0300-1234567 · Retail · 3 cyl"_s);
        QCOMPARE(table->cellAt(0, 0).sub, u"0321-7654321 · Wholesale"_s);
        w.snap(walkIn ? u"customer_picker"_s : u"customer_picker_no_walk_in"_s);
        // In the sheet's width every part shows whole: the sub-line beside the initials
        // box (34 and a gap of 10) and the balance with its word.
        const QFontMetricsF sub(paint::font(11.5, QFont::Normal));
        for (int row = 0; row < table->rowCount(); ++row) {
            const DeskCell name = table->cellAt(row, 0);
            QTRY_VERIFY2_WITH_TIMEOUT(table->cellRect(row, 0).width() - 44 >= sub.horizontalAdvance(name.sub),
                                      qPrintable(name.sub), 5000);
        }
        QVERIFY(table->cellRect(0, 1).width() >= 140);
        // The sheet: as wide as a sheet may be, 0.8 of the window tall whatever it lists.
        QCOMPARE(sheet->width(), 560);
        QCOMPARE(sheet->height(), int(w.win->height() * 0.8));

        if (walkIn) {
            QVERIFY(testing::click(sheet, u"walkInButton"_s));
            QTRY_COMPARE(answers.size(), std::size_t(1));
            QVERIFY(answers[0]);
            QCOMPARE(answers[0]->id, std::optional<qint64>(-1));
            QCOMPARE(&customers::walkIn(), &customers::walkIn());  // one record for the run
            QCOMPARE(customers::walkIn().type, u"retail"_s);
            QVERIFY(customers::walkIn().name.isEmpty());
        } else {
            // Only blanks list everyone; a phone part finds its customer; a click picks it.
            auto* search = testing::child<SearchBox>(sheet, u"pickerSearch"_s);
            testing::typeInto(search->lineEdit(), u"   "_s);
            QTest::qWait(100);
            QCOMPARE(shownNames(sheet->list()).size(), 3);
            search->lineEdit()->clear();
            testing::typeInto(search->lineEdit(), u"1234"_s);
            QTRY_COMPARE_WITH_TIMEOUT(shownNames(sheet->list()), QStringList{u"Sara Khan"_s}, 5000);
            QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, table->cellRect(0, 0).center());
            QTRY_COMPARE(answers.size(), std::size_t(1));
            QCOMPARE(answers[0]->id, std::optional<qint64>(sara));
            QCOMPARE(answers[0]->held, qint64(3));
        }
    }

    // At a narrow window the form keeps every field and its message inside the window, and
    // the picker sheet shows each column whole, in both languages.
    void narrowFormAndPicker_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void narrowFormAndPicker() {
        QFETCH(QString, lang);
        Window w({{u"lang"_s, lang}}, QSize(800, 800));
        testing::Shop shop = testing::addSmallShop();
        const qint64 sara = testing::addCustomer(u"Sara Khan"_s, 2500, u"retail"_s, u"0300-1234567"_s);
        testing::addCustomer(u"Bilal Gas Agency"_s, -800, u"wholesale"_s, u"0321-7654321"_s);
        testing::sell(sara, {testing::cylLine(shop.cyl11, 3)});

        auto* form = w.open(new CustomerFormPage());
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"A"_s);
        testing::typeInto(testing::child<TxtField>(form, u"phoneField"_s), u"12345"_s);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QCOMPARE(testing::child<TxtField>(form, u"nameField"_s)->error(), strings::t("name_too_short"));
        QCOMPARE(testing::child<TxtField>(form, u"phoneField"_s)->error(), strings::t("phone_invalid"));
        QTest::qWait(50);
        const QRect window = w.win->rect();
        for (TxtField* f : form->findChildren<TxtField*>()) {
            if (!f->isVisible()) continue;
            const QRect at(f->mapTo(w.win.get(), QPoint()), f->size());
            QVERIFY2(window.contains(at), qPrintable(f->label()));
            QVERIFY2(f->width() >= 200, qPrintable(f->label()));
        }
        QVERIFY(window.contains(
            QRect(form->submitButton()->mapTo(w.win.get(), QPoint()), form->submitButton()->size())));
        // The address shows two lines, the note three, empty as they are.
        for (auto [name, lines] : {std::pair{u"addressField"_s, 2}, std::pair{u"noteField"_s, 3}}) {
            auto* f = testing::child<TxtField>(form, name);
            QVERIFY(f && f->textEdit());
            const int spacing = QFontMetrics(f->textEdit()->font()).lineSpacing();
            QVERIFY2(f->textEdit()->viewport()->height() >= lines * spacing, qPrintable(name));
            QVERIFY2(f->textEdit()->viewport()->height() < (lines + 1) * spacing, qPrintable(name));
        }
        w.snap(u"customer_form_errors_"_s + lang + u"_narrow"_s);

        w.open(new QWidget);
        auto* sheet = qobject_cast<customers::CustomerPicker*>(customers::pickCustomer(
            w.root->top(), [](std::optional<Customer>) {}, true));
        QVERIFY(sheet);
        QCOMPARE(firstNames(sheet->list()).size(), 2);
        QVERIFY(sheet->width() <= w.win->width());
        DeskTableBase* table = sheet->list()->table();
        const QFontMetricsF sub(paint::font(11.5, QFont::Normal));
        for (int row = 0; row < table->rowCount(); ++row) {
            const DeskCell name = table->cellAt(row, 0);
            QTRY_VERIFY2_WITH_TIMEOUT(table->cellRect(row, 0).width() - 44 >= sub.horizontalAdvance(name.sub),
                                      qPrintable(name.sub), 5000);
        }
        QVERIFY(table->cellRect(0, 1).width() >= 140);
        w.snap(u"customer_picker_"_s + lang + u"_narrow"_s);
    }

    // Opened, the search box has the keyboard: type, Down into the rows, Enter picks;
    // Escape closes with nothing.
    void pickerFromTheKeyboard() {
        Window w;
        testing::addCustomer(u"Ali Raza"_s);
        const qint64 sara = testing::addCustomer(u"Sara Khan"_s);
        w.open(new QWidget);
        std::vector<std::optional<Customer>> answers;
        auto* sheet = qobject_cast<customers::CustomerPicker*>(
            customers::pickCustomer(w.root->top(), [&](std::optional<Customer> c) { answers.push_back(c); }));
        QVERIFY(sheet);
        QCOMPARE(firstNames(sheet->list()).size(), 2);
        auto* search = testing::child<SearchBox>(sheet, u"pickerSearch"_s);
        QTRY_VERIFY(search->lineEdit()->hasFocus());
        QCOMPARE(namesAfter(sheet->list(), [] { QTest::keyClicks(QApplication::focusWidget(), u"sa"_s); }),
                 QStringList{u"Sara Khan"_s});
        QVERIFY(testing::pressKey(Qt::Key_Down));
        QCOMPARE(sheet->list()->table()->currentRow(), 0);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_COMPARE(answers.size(), std::size_t(1));
        QVERIFY(answers[0]);
        QCOMPARE(answers[0]->id, std::optional<qint64>(sara));

        sheet = qobject_cast<customers::CustomerPicker*>(
            customers::pickCustomer(w.root->top(), [&](std::optional<Customer> c) { answers.push_back(c); }));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QTRY_COMPARE(answers.size(), std::size_t(2));
        QVERIFY(!answers[1]);
    }

    void pickerAddsACustomerOrStaysOpen() {
        Window w;
        w.open(new QWidget);
        std::vector<std::optional<Customer>> answers;
        auto* sheet =
            customers::pickCustomer(w.root->top(), [&](std::optional<Customer> c) { answers.push_back(c); });
        QVERIFY(sheet);
        // Left without saving (after discarding): back at the open picker, no answer.
        QVERIFY(testing::click(sheet, u"pickerAddButton"_s));
        CustomerFormPage* form = topForm(w);
        QVERIFY(form);
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"Half typed"_s);
        nav::back(form);
        QVERIFY(testing::click(w.win.get(), u"okButton"_s));  // discard
        QTRY_COMPARE(w.root->top(), sheet);
        QVERIFY(answers.empty());

        // Saved: the sheet closes with the new customer as the repository reads it.
        QVERIFY(testing::click(sheet, u"pickerAddButton"_s));
        form = topForm(w);
        QVERIFY(form);
        testing::typeInto(testing::child<TxtField>(form, u"nameField"_s), u"Naya Gahak"_s);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), std::size_t(1), 5000);
        QVERIFY(answers[0] && answers[0]->id && *answers[0]->id > 0);
        QCOMPARE(answers[0]->name, u"Naya Gahak"_s);

        // Closed with its close button: nothing.
        sheet =
            customers::pickCustomer(w.root->top(), [&](std::optional<Customer> c) { answers.push_back(c); });
        QVERIFY(testing::click(sheet, u"pickerClose"_s));
        QTRY_COMPARE(answers.size(), std::size_t(2));
        QVERIFY(!answers[1]);
    }
};

TANKORA_TEST_MAIN(TstCustomers)
#include "tst_customers.moc"
