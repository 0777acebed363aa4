// The capitals each screen's name and note fields give to typed letters: a capital per
// word in names, one per sentence in addresses and notes, on the real screens of a new
// shop (the field's own rule is tested in tst_field_input).
#include <functional>

#include "core/strings.h"
#include "data/repo.h"
#include "support/ui_test.h"
#include "ui/customers/customer_form_page.h"
#include "ui/payments/receive_payment_page.h"
#include "ui/prices/current_prices_tab.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/sales/new_sale_page.h"
#include "ui/setup_page.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Opens one screen on the window and gives back the widget its field lies in, once the
// screen is ready for typing (null when it never was).
using Opener = std::function<QWidget*(testing::ShopWindow&)>;

template <class Page>
QWidget* openLoaded(testing::ShopWindow& w, Page* page) {
    w.open(page);
    return QTest::qWaitFor([&] { return page->loaded(); }, 5000) ? page : nullptr;
}

const QMap<QString, Opener>& openers() {
    static const QMap<QString, Opener> map{
        {u"setup"_s, [](testing::ShopWindow& w) -> QWidget* { return w.open(new SetupPage(w.app.get())); }},
        {u"customer form"_s, [](testing::ShopWindow& w) -> QWidget* { return w.open(new CustomerFormPage); }},
        {u"supplier form"_s, [](testing::ShopWindow& w) -> QWidget* { return w.open(new SupplierFormPage); }},
        {u"receive payment"_s,
         [](testing::ShopWindow& w) -> QWidget* { return w.open(new ReceivePaymentPage); }},
        {u"new sale"_s, [](testing::ShopWindow& w) { return openLoaded(w, new NewSalePage); }},
        {u"new purchase"_s, [](testing::ShopWindow& w) { return openLoaded(w, new NewPurchasePage); }},
        {u"price dialog"_s,
         [](testing::ShopWindow& w) -> QWidget* {
             QWidget* home = w.open(new QWidget);
             return prices::editPrices(home, Repo::types(true).value(0));
         }},
    };
    return map;
}

}  // namespace

class TstFieldCapitals : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        testing::useAppStyle();
        strings::setLang(u"en"_s);
    }

    void typedLettersTakeTheFieldsCapitals_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("kept");
        // Typed into each field: "ali gas. new road".
        const QString words = u"Ali Gas. New Road"_s;
        const QString sentences = u"Ali gas. New road"_s;
        QTest::newRow("setup, shop name") << u"setup"_s << u"shopField"_s << words;
        QTest::newRow("setup, owner name") << u"setup"_s << u"ownerField"_s << words;
        QTest::newRow("customer, name") << u"customer form"_s << u"nameField"_s << words;
        QTest::newRow("customer, address") << u"customer form"_s << u"addressField"_s << sentences;
        QTest::newRow("customer, note") << u"customer form"_s << u"noteField"_s << sentences;
        QTest::newRow("supplier, name") << u"supplier form"_s << u"nameField"_s << words;
        QTest::newRow("supplier, address") << u"supplier form"_s << u"addressField"_s << sentences;
        QTest::newRow("payment, note") << u"receive payment"_s << u"noteField"_s << sentences;
        QTest::newRow("sale, note") << u"new sale"_s << u"noteField"_s << sentences;
        QTest::newRow("purchase, note") << u"new purchase"_s << u"noteField"_s << sentences;
        QTest::newRow("price, note") << u"price dialog"_s << u"noteField"_s << sentences;
    }
    void typedLettersTakeTheFieldsCapitals() {
        QFETCH(QString, screen);
        QFETCH(QString, field);
        testing::ShopWindow w;
        QWidget* root = openers().value(screen)(w);
        QVERIFY(root);
        TxtField* f = testing::child<TxtField>(root, field);
        QVERIFY(f);
        testing::typeInto(f, u"ali gas. new road"_s);
        QTEST(f->text(), "kept");
    }
};

TANKORA_TEST_MAIN(TstFieldCapitals)
#include "tst_field_capitals.moc"
