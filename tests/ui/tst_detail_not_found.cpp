// Every detail page (sale, purchase, supplier, customer) shows the same not-found look
// when its record is missing: "Nothing found" with the page's own icon, under an app bar
// with no title and no actions, the back arrow only. Also when the record is deleted
// while the page is open: the stale title and the actions that would act on nothing
// (Edit, Export, Statement, Delete) go away.
#include <QAbstractButton>

#include <functional>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/ui_test.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "widgets/async_view.h"
#include "widgets/cards.h"
#include "widgets/detail_page.h"
#include "widgets/icons.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A shop window whose views reload after every write, as in the app.
struct Window : testing::ShopWindow {
    Window() : ShopWindow({{u"lang"_s, u"en"_s}}) {
        AsyncViewBase::setDefaultBus(&bus);
        Repo::installHook(&bus, [this] { bus.bump(); });
    }
    ~Window() override { Repo::installHook(&bus, {}); }
    DataBus bus;
};

// Makes a record of one kind and gives its id.
using Make = std::function<qint64()>;
// Opens the detail page of an id.
using Open = std::function<DetailPageBase*(qint64)>;
// Deletes the record.
using Remove = std::function<void(qint64)>;

struct Kind {
    Make make;
    Open open;
    Remove remove;
};

Kind kindOf(const QString& name) {
    if (name == u"sale"_s)
        return {[] {
                    const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
                    testing::SaleOpts o;
                    o.paid = 3400;
                    return testing::sell(std::nullopt, {testing::cylLine(cyl, 1)}, o);
                },
                [](qint64 id) -> DetailPageBase* { return new SaleDetailPage(id); },
                [](qint64 id) { Repo::deleteSale(id); }};
    if (name == u"purchase"_s)
        return {[] {
                    const qint64 cyl = testing::addCylType(u"Test 11.8"_s, 11.8, 3400, 3000, 5);
                    return testing::buy(testing::addSupplier(u"Bilal Traders"_s), {testing::buyLine(cyl, 2)},
                                        6000);
                },
                [](qint64 id) -> DetailPageBase* { return new PurchaseDetailPage(id); },
                [](qint64 id) { Repo::deletePurchase(id); }};
    if (name == u"supplier"_s)
        return {[] { return testing::addSupplier(u"Bilal Traders"_s); },
                [](qint64 id) -> DetailPageBase* { return new SupplierDetailPage(id); },
                [](qint64 id) { QVERIFY(Repo::deleteSupplier(id)); }};
    return {[] { return testing::addCustomer(u"Ali Raza"_s); },
            [](qint64 id) -> DetailPageBase* { return new CustomerDetailPage(id); },
            [](qint64 id) { QVERIFY(Repo::deleteCustomer(id)); }};
}

QList<QWidget*> visibleActions(const DetailPageBase* page) {
    QList<QWidget*> out;
    for (QWidget* a : page->appBar()->actions())
        if (a->isVisibleTo(page->appBar())) out << a;
    return out;
}

}  // namespace

class TstDetailNotFound : public QObject {
    Q_OBJECT
  private slots:
    void missingRecordShowsNothingFound_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("deletedWhileOpen");
        QTest::addColumn<uint>("icon");
        const QList<std::pair<QString, uint>> kinds{{u"sale"_s, icons::receipt},
                                                    {u"purchase"_s, icons::local_shipping},
                                                    {u"supplier"_s, icons::factory},
                                                    {u"customer"_s, icons::person_off}};
        for (const auto& [kind, icon] : kinds) {
            QTest::newRow(qPrintable(kind + u", never there"_s)) << kind << false << icon;
            QTest::newRow(qPrintable(kind + u", deleted while open"_s)) << kind << true << icon;
        }
    }
    void missingRecordShowsNothingFound() {
        QFETCH(QString, kind);
        QFETCH(bool, deletedWhileOpen);
        QFETCH(uint, icon);
        Window w;
        auto* home = w.open(new QWidget);
        const Kind k = kindOf(kind);
        const qint64 id = k.make();
        DetailPageBase* page = k.open(deletedWhileOpen ? id : id + 1000);
        nav::push(home, page);
        QVERIFY(QTest::qWaitFor([&] { return page->loader()->isLoaded(); }, 5000));
        if (deletedWhileOpen) {
            QVERIFY(!page->notFound());
            QVERIFY(!page->appBar()->title().isEmpty());
            QTRY_VERIFY(!visibleActions(page).isEmpty());
            k.remove(id);
            QVERIFY(QTest::qWaitFor([&] { return page->notFound(); }, 5000));
        }
        QVERIFY(page->notFound());
        QCOMPARE(page->appBar()->title(), QString());
        QCOMPARE(visibleActions(page), QList<QWidget*>());
        QVERIFY(page->appBar()->backButton() && page->appBar()->backButton()->isVisible());
        auto* empty = testing::child<EmptyState>(page, u"notFoundState"_s);
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->text(), strings::t("nothing_found"));
        QCOMPARE(uint(empty->icon()), icon);
        testing::snap(page, kind + (deletedWhileOpen ? u"_deleted_while_open"_s : u"_not_found"_s));
    }
};

TANKORA_TEST_MAIN(TstDetailNotFound)
#include "tst_detail_not_found.moc"
