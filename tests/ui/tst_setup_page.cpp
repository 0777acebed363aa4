// First-run setup: the form's checks, what the start button stores, the language
// that changes every text at once, and the log-in choice that stores only the language.
#include <QAbstractButton>
#include <QLineEdit>

#include "core/strings.h"
#include "support/ui_test.h"
#include "ui/setup_page.h"
#include "ui/sync/sync_page.h"
#include "widgets/fields.h"
#include "widgets/nav.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Setup on a root navigator filling a 1280 x 800 window, over a new shop.
struct Window : testing::ShopWindow {
    SetupPage* page = nullptr;

    Window() { page = open(new SetupPage(app.get())); }
    TxtField* field(const QString& name) const { return testing::child<TxtField>(page, name); }
    // Types into the three fields in turn.
    void fill(const QString& shop, const QString& owner, const QString& phone) {
        testing::typeInto(field(u"shopField"_s), shop);
        testing::typeInto(field(u"ownerField"_s), owner);
        testing::typeInto(field(u"phoneField"_s), phone);
    }
    bool start() { return testing::click(page, u"startButton"_s); }
};

}  // namespace

class TstSetupPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    void init() { strings::setLang(u"en"_s); }

    void startChecksTheForm_data() {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("shopError");
        QTest::addColumn<bool>("ownerError");
        QTest::addColumn<bool>("phoneError");
        QTest::newRow("both names empty")
            << QString() << QString() << QString() << false << true << true << false;
        QTest::newRow("owner missing")
            << u"Ali Gas"_s << QString() << QString() << false << false << true << false;
        QTest::newRow("bad phone") << u"Ali Gas"_s << u"Ali Raza"_s << u"12"_s << false << false << false
                                   << true;
        QTest::newRow("names, no phone")
            << u"Ali Gas"_s << u"Ali Raza"_s << QString() << true << false << false << false;
    }
    void startChecksTheForm() {
        Window w;
        QFETCH(QString, shop);
        QFETCH(QString, owner);
        QFETCH(QString, phone);
        TxtField* shopField = w.field(u"shopField"_s);
        TxtField* ownerField = w.field(u"ownerField"_s);
        TxtField* phoneField = w.field(u"phoneField"_s);
        QVERIFY(shopField && ownerField && phoneField);
        w.fill(shop, owner, phone);
        QVERIFY(w.start());
        QFETCH(bool, saved);
        if (saved) QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->setupDone(), saved);
        QTEST(!shopField->error().isEmpty(), "shopError");
        QTEST(!ownerField->error().isEmpty(), "ownerError");
        QTEST(!phoneField->error().isEmpty(), "phoneError");
        if (QTest::currentDataTag() == QByteArrayLiteral("both names empty")) {
            QCOMPARE(shopField->error(), strings::t("required"));
            w.snap(u"setup_errors"_s);
        }
    }

    // Enter in a field starts as the button does, the checks first.
    void enterInAFieldStarts_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("saved");
        QTest::newRow("phone, Return") << u"phoneField"_s << int(Qt::Key_Return) << u"03001234567"_s << true;
        QTest::newRow("phone, keypad Enter") << u"phoneField"_s << int(Qt::Key_Enter) << QString() << true;
        QTest::newRow("shop name, Return") << u"shopField"_s << int(Qt::Key_Return) << QString() << true;
        QTest::newRow("bad phone, Return") << u"phoneField"_s << int(Qt::Key_Return) << u"12"_s << false;
    }
    void enterInAFieldStarts() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(QString, phone);
        QFETCH(bool, saved);
        Window w;
        w.fill(u"Ali Gas"_s, u"Ali Raza"_s, phone);
        TxtField* f = w.field(field);
        QVERIFY(f);
        f->lineEdit()->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key(key)));
        if (saved) QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->setupDone(), saved);
        QCOMPARE(w.field(u"phoneField"_s)->error().isEmpty(), saved);
    }

    void startStoresCleanTexts() {
        Window w;
        w.fill(u"  Ali   Gas  Shop "_s, u" Ali    Raza"_s, u" 0300-1234567 "_s);
        QVERIFY(w.start());
        QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->shopName(), u"Ali Gas Shop"_s);
        QCOMPARE(w.app->ownerName(), u"Ali Raza"_s);
        QCOMPARE(w.app->phone(), u"0300-1234567"_s);
        QCOMPARE(w.app->setting(u"lang"_s), u"en"_s);
        QVERIFY(!w.app->pinEnabled());
        // Stored, not only held in memory.
        AppState again;
        again.loadNow();
        QCOMPARE(again.shopName(), u"Ali Gas Shop"_s);
        QVERIFY(again.setupDone());
    }

    void romanUrduChangesEveryTextAtOnce() {
        Window w;
        w.snap(u"setup"_s);
        const QStringList english = testing::visibleLabelTexts(w.page);
        QVERIFY(english.contains(strings::t("setup_sub")));
        auto* urdu = testing::child<QAbstractButton>(w.page, u"langUrdu"_s);
        QVERIFY(urdu);
        QTest::mouseClick(urdu, Qt::LeftButton);
        QCOMPARE(w.page->chosenLang(), u"ur"_s);
        QVERIFY(urdu->isChecked());
        QCOMPARE(strings::currentLang(), u"ur"_s);
        // Nothing is stored by the choice itself.
        QCOMPARE(w.app->setting(u"lang"_s), QString());
        const QStringList urduTexts = testing::visibleLabelTexts(w.page);
        for (const char* key : {"setup_sub", "setup_no_account", "setup_online_q", "offline_note_long"})
            QVERIFY2(urduTexts.contains(strings::t(key)) && !english.contains(strings::t(key)), key);
        TxtField* shopField = w.field(u"shopField"_s);
        QVERIFY(shopField);
        QCOMPARE(shopField->label(), strings::t("shop_name") + u" *"_s);
        auto* start = testing::child<QAbstractButton>(w.page, u"startButton"_s);
        QVERIFY(start);
        QCOMPARE(start->text(), strings::t("get_started"));
        w.snap(u"setup_urdu"_s);
        testing::typeInto(w.field(u"shopField"_s), u"Ali Gas"_s);
        testing::typeInto(w.field(u"ownerField"_s), u"Ali Raza"_s);
        QVERIFY(w.start());
        QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->lang(), u"ur"_s);
    }

    void logInStoresOnlyTheLanguageAndOpensSync() {
        Window w;
        testing::typeInto(w.field(u"shopField"_s), u"Ali Gas"_s);
        QVERIFY(testing::click(w.page, u"langUrdu"_s));
        QVERIFY(testing::click(w.page, u"loginButton"_s));
        QTRY_COMPARE(w.root->depth(), 2);
        auto* sync = qobject_cast<SyncPage*>(w.root->top());
        QVERIFY(sync);
        QCOMPARE(sync->titleKey(), u"online_sync"_s);
        QCOMPARE(sync->fromSetup(), true);
        QCOMPARE(w.app->setting(u"lang"_s), u"ur"_s);
        QCOMPARE(w.app->shopName(), QString());
        QVERIFY(!w.app->setupDone());
        // Its back arrow returns to setup.
        nav::back(sync);
        QCOMPARE(w.root->top(), w.page);
    }
};

TANKORA_TEST_MAIN(TstSetupPage)
#include "tst_setup_page.moc"
