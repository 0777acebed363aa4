// The support sheet: what it shows for each kind of contact, chat, call and copy through
// the platform, the sheet following a refresh that answers while it is open, and every
// opening asking the service again.
#include <QAbstractButton>
#include <QLabel>
#include <QPromise>
#include <QtTest>

#include "services/platform.h"
#include "services/support_info.h"
#include "support/gui_test.h"
#include "support/test_env.h"
#include "ui/settings/support_sheet.h"
#include "widgets/nav.h"
#include "widgets/toast.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// Builds a future that has already finished with j, so a sheet given it gets its answer straight
// away instead of waiting on a test to answer.
QFuture<json> answering(const json& j) {
    QPromise<json> p;
    p.start();
    p.addResult(j);
    p.finish();
    return p.future();
}

// Each test makes one of these: it installs the recording TestPlatform, so links opened and text
// copied land in its lists, and it calls SupportInfo::forgetRefreshForTest before any sheet opens.
struct Window : testing::HomeWindow {
    Window() {
        Platform::install(platform);
        SupportInfo::forgetRefreshForTest();
    }
    ~Window() override {
        // A request still under way ends as a failed one would.
        if (pending && !pending->future().isFinished()) {
            pending->setException(std::make_exception_ptr(std::runtime_error("closed")));
            pending->finish();
        }
        // Uninstalls the platform and sets SupportInfo back to empty, so the next test starts with
        // no support details known.
        Platform::install(nullptr);
        SupportInfo::current().set(SupportInfo::empty());
    }
    // Opens the sheet; the service answers `answer` (a pending answer when null).
    support::SupportSheet* open(const json* answer = nullptr) {
        // The fetch lambda counts every call. With an answer it returns a finished future. Without
        // one it keeps a started promise in pending, so the test decides when and how the service
        // answers. Only the pointer is captured, so the caller's json must outlive any call.
        support::showSupport(home, [this, answer] {
            ++fetches;
            if (answer) return answering(*answer);
            pending = std::make_shared<QPromise<json>>();
            pending->start();
            return pending->future();
        });
        // Null when the top of the stack is not a SupportSheet, which the tests catch with
        // QVERIFY.
        return qobject_cast<support::SupportSheet*>(root->top());
    }
    bool has(const QString& name) const {
        // isVisibleTo asks relative to the top widget, so a row the sheet hid counts as absent
        // even when the window itself is not on screen.
        auto* w = root->top() ? root->top()->findChild<QWidget*>(name) : nullptr;
        return w && w->isVisibleTo(root->top());
    }
    int fetches = 0;
    std::shared_ptr<QPromise<json>> pending;
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
};

}  // namespace

class TstSupportSheet : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }

    void showsWhatIsKnown_data() {
        // Each row's text is wrapped under a "support" key before it reaches the sheet.
        QTest::addColumn<QString>("support");  // the service's "support" object as JSON text
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("nothing known") << u"{}"_s << QStringList{u"supportIntro"_s, u"supportNeedInternet"_s}
                                       << QStringList{u"supportPhone"_s, u"chatButton"_s, u"callButton"_s,
                                                      u"copyButton"_s, u"supportCompany"_s};
        // No chat number is given, yet the chat button shows because it is made from the phone.
        QTest::newRow("phone only: chat from the phone")
            << uR"({"phone":"0300 1234567"})"_s
            << QStringList{u"supportPhone"_s, u"chatButton"_s, u"callButton"_s, u"copyButton"_s}
            << QStringList{u"supportNeedInternet"_s, u"supportEmail"_s};
        QTest::newRow("e-mail only") << uR"({"company":"Kelvaro","email":"help@kelvaro.example"})"_s
                                     << QStringList{u"supportCompany"_s, u"supportEmail"_s}
                                     << QStringList{u"supportNeedInternet"_s, u"chatButton"_s,
                                                    u"callButton"_s};
        // With no phone, only the chat button shows: call, copy and the phone row stay hidden.
        QTest::newRow("chat number only")
            << uR"({"whatsapp":"923001234567"})"_s << QStringList{u"chatButton"_s}
            << QStringList{u"callButton"_s, u"copyButton"_s, u"supportPhone"_s};
    }
    void showsWhatIsKnown() {
        QFETCH(QString, support);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        Window w;
        const json answer = {{"support", json::parse(support.toStdString())}};
        QVERIFY(w.open(&answer));
        // Waits because the finished future still reaches the sheet through the event loop.
        QTRY_COMPARE(w.fetches, 1);
        for (const QString& name : shown) QTRY_VERIFY2(w.has(name), qPrintable(name));
        // Hidden rows are checked once, without waiting, after every shown row has appeared.
        for (const QString& name : hidden) QVERIFY2(!w.has(name), qPrintable(name));
    }

    void chatCallAndCopy() {
        Window w;
        SupportInfo::current().set(SupportInfo::fromMap(
            {{"company", "Kelvaro Tech"}, {"phone", "(0300) 123-4567"}, {"hours", "9 to 6"}}));
        // Known details are set first and the service is left unanswered, so the sheet shows what
        // is already known.
        support::SupportSheet* sheet = w.open();
        QVERIFY(sheet);
        QCOMPARE(testing::textOf(sheet, u"supportPhone"_s), u"(0300) 123-4567"_s);
        QCOMPARE(testing::textOf(sheet, u"supportCompany"_s), u"Kelvaro Tech"_s);
        QCOMPARE(testing::textOf(sheet, u"supportHours"_s), u"9 to 6"_s);
        w.snap(u"support_sheet"_s);
        QVERIFY(testing::click(sheet, u"chatButton"_s));
        QVERIFY(testing::click(sheet, u"callButton"_s));
        // For the phone "(0300) 123-4567", the chat link gets 923001234567 and the call link gets
        // 03001234567.
        QCOMPARE(w.platform->links, (QStringList{u"https://wa.me/923001234567"_s, u"tel:03001234567"_s}));
        QVERIFY(testing::click(sheet, u"copyButton"_s));
        // The copy keeps the phone exactly as shown, with its brackets and dash.
        QCOMPARE(w.platform->clipboard, QStringList{u"(0300) 123-4567"_s});
        QCOMPARE(w.toastText(), u"(0300) 123-4567"_s);
        QVERIFY(!w.toast()->isError());
        QCOMPARE(testing::child<QAbstractButton>(sheet, u"copyButton"_s)->toolTip(), u"Copy"_s);
    }

    void followsARefreshThatAnswersLater() {
        Window w;
        // Nothing is known yet and the answer is left pending, so the sheet first asks for
        // internet.
        support::SupportSheet* sheet = w.open();
        QVERIFY(sheet);
        QVERIFY(w.has(u"supportNeedInternet"_s));
        QVERIFY(w.pending);
        // Answering while the sheet is open must replace that notice with the phone.
        w.pending->addResult(json{{"support", {{"company", "Kelvaro"}, {"phone", "042-111"}}}});
        w.pending->finish();
        QTRY_VERIFY(w.has(u"supportPhone"_s));
        QCOMPARE(testing::textOf(sheet, u"supportPhone"_s), u"042-111"_s);
        QVERIFY(!w.has(u"supportNeedInternet"_s));
    }

    void everyOpeningAsksAgain() {
        Window w;
        const json answer = {{"support", {{"phone", "0300"}}}};
        QVERIFY(w.open(&answer));
        QTRY_COMPARE(w.fetches, 1);
        QTRY_VERIFY(w.has(u"supportPhone"_s));
        // Closed and opened at once: within 600 s, yet asked again.
        QVERIFY(nav::pop(w.root->top()));
        QVERIFY(w.open(&answer));
        // A second opening calls the fetch again, even with the first answer at hand.
        QTRY_COMPARE(w.fetches, 2);
        // The sheet closes as every sheet does.
        QTest::keyClick(w.root->top(), Qt::Key_Escape);
        // Escape closes the sheet, leaving no modal on top.
        QTRY_VERIFY(!w.root->topIsModal());
    }
};

TANKORA_TEST_MAIN(TstSupportSheet)
#include "tst_support_sheet.moc"
