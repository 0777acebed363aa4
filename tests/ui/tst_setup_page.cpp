// First-run setup: the form's checks, what the start button stores, the language
// that changes every text at once, and the log-in choice that stores only the language.
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/strings.h"
#include "data/app_state.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "ui/placeholder_page.h"
#include "ui/setup_page.h"
#include "ui/shared.h"
#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/style.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A picture of the window once its layouts have settled.
void snap(QWidget* w, const QString& name) {
    QTest::qWait(30);
    tankora::testing::shot(w, name);
}

struct Window {
    std::unique_ptr<QWidget> win = std::make_unique<QWidget>();
    std::unique_ptr<AppState> app = std::make_unique<AppState>();
    Navigator* root = nullptr;
    SetupPage* page = nullptr;

    Window() {
        testing::freshShop();
        app->loadNow();
        shared::publish(win.get(), app.get(), nullptr, nullptr);
        win->resize(1280, 800);
        auto* lay = new QVBoxLayout(win.get());
        lay->setContentsMargins(0, 0, 0, 0);
        root = new Navigator;
        lay->addWidget(root);
        page = new SetupPage(app.get());
        root->push(page);
        win->show();
        QApplication::setActiveWindow(win.get());
        (void)QTest::qWaitForWindowActive(win.get());
    }
    void type(TxtField* f, const QString& text) {
        f->lineEdit()->setFocus();
        QTest::keyClicks(f->lineEdit(), text);
    }
    void start() { QTest::mouseClick(page->startButton(), Qt::LeftButton); }
};

QStringList labelTexts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(w)) out << l->text();
    return out;
}

}  // namespace

class TstSetupPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { style::apply(*qApp); }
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
        w.type(w.page->shopField(), shop);
        w.type(w.page->ownerField(), owner);
        w.type(w.page->phoneField(), phone);
        w.start();
        QFETCH(bool, saved);
        if (saved) QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->setupDone(), saved);
        QTEST(!w.page->shopField()->error().isEmpty(), "shopError");
        QTEST(!w.page->ownerField()->error().isEmpty(), "ownerError");
        QTEST(!w.page->phoneField()->error().isEmpty(), "phoneError");
        if (QTest::currentDataTag() == QByteArrayLiteral("both names empty")) {
            QCOMPARE(w.page->shopField()->error(), strings::t("required"));
            snap(w.win.get(), u"setup_errors"_s);
        }
    }

    void startStoresCleanTexts() {
        Window w;
        w.type(w.page->shopField(), u"  Ali   Gas  Shop "_s);
        w.type(w.page->ownerField(), u" Ali    Raza"_s);
        w.type(w.page->phoneField(), u" 0300-1234567 "_s);
        w.start();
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
        snap(w.win.get(), u"setup"_s);
        const QStringList english = labelTexts(w.page);
        QVERIFY(english.contains(strings::t("setup_sub")));
        QTest::mouseClick(w.page->langSegment(1), Qt::LeftButton);
        QCOMPARE(w.page->chosenLang(), u"ur"_s);
        QVERIFY(w.page->langSegment(1)->isChecked());
        QCOMPARE(strings::currentLang(), u"ur"_s);
        // Nothing is stored by the choice itself.
        QCOMPARE(w.app->setting(u"lang"_s), QString());
        const QStringList urdu = labelTexts(w.page);
        for (const char* key : {"setup_sub", "setup_no_account", "setup_online_q", "offline_note_long"})
            QVERIFY2(urdu.contains(strings::t(key)) && !english.contains(strings::t(key)), key);
        QCOMPARE(w.page->shopField()->label(), strings::t("shop_name") + u" *"_s);
        QCOMPARE(w.page->startButton()->text(), strings::t("get_started"));
        snap(w.win.get(), u"setup_urdu"_s);
        w.type(w.page->shopField(), u"Ali Gas"_s);
        w.type(w.page->ownerField(), u"Ali Raza"_s);
        w.start();
        QTRY_VERIFY(w.app->setupDone());
        QCOMPARE(w.app->lang(), u"ur"_s);
    }

    void logInStoresOnlyTheLanguageAndOpensSync() {
        Window w;
        w.type(w.page->shopField(), u"Ali Gas"_s);
        QTest::mouseClick(w.page->langSegment(1), Qt::LeftButton);
        QTest::mouseClick(w.page->loginButton(), Qt::LeftButton);
        QTRY_COMPARE(w.root->depth(), 2);
        auto* sync = qobject_cast<PlaceholderPage*>(w.root->top());
        QVERIFY(sync);
        QCOMPARE(sync->titleKey(), u"online_sync"_s);
        QCOMPARE(sync->property("fromSetup").toBool(), true);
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
