// What the entry screens say when a sync of their save's commit fails (full_disk_vfs.h).
// The folder's sync after the journal is removed comes when the save is already in the
// file: the screen says it is saved and shows the stored record. A drive that fails from
// there on (that sync and every read after it) leaves the save unknown: the screen shows
// the disk's error and keeps the entry, and Save again, once the disk answers, stores it
// once, not twice.
#include <QTabBar>
#include <QtTest>

#include <functional>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/fault.h"
#include "data/repo.h"
#include "full_disk_vfs.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_tabs.h"
#include "ui/payments/payment_sheet.h"
#include "ui/payments/receive_payment_page.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/stock/stock_page.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/nav.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

FullDiskVfs& disk() {
    return FullDiskVfs::instance();
}

// A shop window whose views reload after every write, as in the app.
struct Window : ShopWindow {
    Window() : ShopWindow({{u"lang"_s, u"en"_s}}) {
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    ~Window() override { Repo::installHook(&bus, {}); }
    DataBus bus;
};

// One entry screen or dialog: opened and filled in, its save button, what it says when
// saved (nothing for a form whose opener tells), the record that then takes its place (or
// the dialog or form gone), and the documents of its kind in the file.
struct Entry {
    std::function<QWidget*(Window&)> open;
    std::function<QAbstractButton*(QWidget*)> saveButton;
    const char* savedKey;
    std::function<bool(Window&)> showsRecord;
    const char* table;
};

QAbstractButton* dialogSave(QWidget* dialog) {
    return dialog ? dialog->findChild<Button*>(u"saveButton"_s) : nullptr;
}

// Saved from a dialog: it has closed.
std::function<bool(Window&)> closed(const QString& name) {
    return [name](Window& w) { return !w.win->findChild<DialogFrame*>(name); };
}

const Shop& shopNow(Window&) {
    static Shop shop;
    shop = smallShop();
    return shop;
}

Entry entryOf(const QByteArray& screen) {
    if (screen == "new sale")
        return {[](Window& w) -> QWidget* {
                    (void)shopNow(w);
                    auto* page = w.open(new NewSalePage());
                    if (!QTest::qWaitFor([&] { return page->loaded(); }, 5000)) return nullptr;
                    const QList<SaleLine> lines = page->draft().lines;
                    // A type with full cylinders in stock (smallShop's 11.8 kg).
                    for (int i = 0; i < lines.size(); ++i)
                        if (lines[i].type.name == u"Test 11.8"_s) page->setQty(i, 1);
                    return page;
                },
                [](QWidget* p) -> QAbstractButton* { return static_cast<NewSalePage*>(p)->saveButton(); },
                "sale_saved", [](Window& w) { return w.win->findChild<SaleDetailPage*>() != nullptr; }, "sales"};
    if (screen == "new purchase")
        return {[](Window& w) -> QWidget* {
                    (void)shopNow(w);
                    auto* page = w.open(new NewPurchasePage());
                    if (!QTest::qWaitFor([&] { return page->loaded(); }, 5000)) return nullptr;
                    page->setQty(0, 2);
                    return page;
                },
                [](QWidget* p) -> QAbstractButton* { return static_cast<NewPurchasePage*>(p)->saveButton(); },
                "purchase_saved", [](Window& w) { return w.win->findChild<PurchaseDetailPage*>() != nullptr; },
                "purchases"};
    if (screen == "supplier payment")
        return {[](Window& w) -> QWidget* {
                    const Shop& shop = shopNow(w);
                    auto* page = new SupplierDetailPage(shop.supplier);
                    nav::push(w.open(new QWidget), page);
                    if (!QTest::qWaitFor([&] { return page->record().has_value(); }, 5000)) return nullptr;
                    if (!click(page, u"payButton"_s)) return nullptr;
                    auto* dialog = w.win->findChild<DialogFrame*>(u"payDialog"_s);
                    if (dialog) child<NumField>(dialog, u"payAmount"_s)->setText(u"700"_s);
                    return dialog;
                },
                dialogSave, "saved", closed(u"payDialog"_s), "supplier_payments"};
    if (screen == "cylinder return")
        return {[](Window& w) -> QWidget* {
                    const Shop& shop = shopNow(w);
                    const qint64 c = addCustomer(u"Sara Khan"_s);
                    Repo::setHeld(c, shop.cyl11, 5, 5000);
                    auto* page = new CustomerDetailPage(c);
                    nav::push(w.open(new QWidget), page);
                    if (!QTest::qWaitFor([&] { return page->loader()->isLoaded(); }, 5000)) return nullptr;
                    page->tabs()->setCurrentIndex(1);
                    return page->cylindersTab()->openReturn(Repo::heldCylinders(c).first());
                },
                dialogSave, "saved", [](Window& w) { return !w.win->findChild<QWidget*>(u"returnNoteField"_s); },
                "cylinder_returns"};
    if (screen == "new customer" || screen == "new supplier") {
        const bool customer = screen == "new customer";
        return {[customer](Window& w) -> QWidget* {
                    (void)shopNow(w);
                    FormPage* form = customer ? static_cast<FormPage*>(new CustomerFormPage())
                                              : static_cast<FormPage*>(new SupplierFormPage());
                    nav::push(w.open(new QWidget), form);
                    typeInto(child<TxtField>(form, u"nameField"_s), u"Zafar Hotel"_s);
                    typeInto(child<TxtField>(form, u"openingField"_s), u"1200"_s);
                    return form;
                },
                [](QWidget* p) -> QAbstractButton* { return static_cast<FormPage*>(p)->submitButton(); },
                customer ? "saved" : nullptr,
                [customer](Window& w) {
                    return customer ? !w.win->findChild<CustomerFormPage*>()
                                    : !w.win->findChild<SupplierFormPage*>();
                },
                customer ? "customers" : "suppliers"};
    }
    if (screen == "stock count")
        return {[](Window& w) -> QWidget* {
                    const Shop& shop = shopNow(w);
                    auto* card = w.open(new TypeCard(typeOf(shop.cyl45), 0, Repo::types(true)));
                    QWidget* dialog = card->adjust();
                    child<TxtField>(dialog, u"fullField"_s)->setText(u"7"_s);
                    child<TxtField>(dialog, u"emptyField"_s)->setText(u"3"_s);
                    return dialog;
                },
                dialogSave, "saved", closed(u"adjustDialog"_s), "stock_moves"};
    return {[](Window& w) -> QWidget* {
                (void)shopNow(w);
                const qint64 c = addCustomer(u"Bilal Hotel"_s, 1200);
                auto* form = w.open(new ReceivePaymentPage(c));
                if (!QTest::qWaitFor([&] { return form->customer().has_value(); }, 5000)) return nullptr;
                typeInto(form->amountField(), u"500"_s);
                return form;
            },
            [](QWidget* p) -> QAbstractButton* { return static_cast<ReceivePaymentPage*>(p)->submitButton(); },
            "payment_saved", [](Window& w) { return w.win->findChild<payments::PaymentSheet*>() != nullptr; },
            "payments"};
}

qint64 documents(const char* table) {
    return countOf(std::string("SELECT COUNT(*) FROM ") + table);
}

}  // namespace

class TstSaveOutcomeScreens : public QObject {
    Q_OBJECT

    static void screens() {
        QTest::addColumn<QByteArray>("screen");
        for (const char* screen : {"new sale", "new purchase", "receive payment", "supplier payment",
                                   "cylinder return", "stock count", "new customer", "new supplier"})
            QTest::newRow(screen) << QByteArray(screen);
    }

  private slots:
    void initTestCase() { (void)disk(); }

    void cleanup() {
        disk().clear();
        AppDb::close();
        AppDb::setVfs({});
    }

    // The folder's sync refused: the save is in the file, and the screen says so.
    void saveInTheFileIsShownSaved_data() { screens(); }
    void saveInTheFileIsShownSaved() {
        QFETCH(QByteArray, screen);
        const Entry e = entryOf(screen);
        Window w;
        QWidget* page = e.open(w);
        QVERIFY(page);
        const qint64 before = documents(e.table);
        AppDb::close();
        AppDb::setVfs(FullDiskVfs::kName);

        disk().arm(FullDiskVfs::Place::FolderSync, FullDiskVfs::Fault::IoError, 0);
        e.saveButton(page)->click();
        if (e.savedKey) QTRY_COMPARE(w.toastText(), strings::t(e.savedKey));
        QVERIFY(QTest::qWaitFor([&] { return e.showsRecord(w); }, 5000));
        if (!e.savedKey) QVERIFY(w.toastText().isEmpty());
        QVERIFY(disk().refusals() > 0);
        w.snap(QStringLiteral("saved_after_folder_sync_") + QString::fromLatin1(screen).replace(u' ', u'_'));
        disk().clear();
        QCOMPARE(documents(e.table), before + 1);
        QVERIFY(checkInvariants());
    }

    // The drive fails after the commit: the screen shows the disk's error and keeps the
    // entry; saved again, the stored document is found, not stored a second time.
    void unknownSaveTriedAgainIsStoredOnce_data() { screens(); }
    void unknownSaveTriedAgainIsStoredOnce() {
        QFETCH(QByteArray, screen);
        const Entry e = entryOf(screen);
        Window w;
        QWidget* page = e.open(w);
        QVERIFY(page);
        const qint64 before = documents(e.table);
        AppDb::close();
        AppDb::setVfs(FullDiskVfs::kName);

        disk().arm(FullDiskVfs::Place::FolderSync, FullDiskVfs::Fault::IoError, 0);
        disk().failReadsAfterRefusal();
        e.saveButton(page)->click();
        QTRY_COMPARE(w.toastText(), fault::text(fault::Kind::io));
        QTRY_VERIFY(e.saveButton(page)->isEnabled());
        QVERIFY(!e.showsRecord(w));
        w.snap(QStringLiteral("unknown_save_") + QString::fromLatin1(screen).replace(u' ', u'_'));

        disk().clear();
        e.saveButton(page)->click();
        QVERIFY(QTest::qWaitFor([&] { return e.showsRecord(w); }, 5000));
        if (e.savedKey) QCOMPARE(w.toastText(), strings::t(e.savedKey));
        QCOMPARE(documents(e.table), before + 1);
        QVERIFY(checkInvariants());
    }
};

TANKORA_TEST_MAIN(TstSaveOutcomeScreens)
#include "tst_save_outcome_screens.moc"
