/*
 * Tests the support contact: reading it from a JSON map (trimming text, making the chat number
 * from the phone), writing it back in key order, its cache file beside the database, the
 * process-wide holder's changed signal, and the throttled refresh through an injected fetch. Fetch
 * stands in for the network, while answering, failing and unanswered build futures that are
 * already finished, so each refresh path runs without waiting on anything real. init removes the
 * cache file and empties the holder before every test. Refresh tests also reset the remembered
 * refresh, and one swaps in a fake clock.
 */
#include "support/test_env.h"

#include "data/db.h"
#include "services/support_info.h"

#include <QPromise>
#include <QSignalSpy>

using namespace tankora;
using json = nlohmann::ordered_json;

namespace {

// The service's answer through an injected fetch that counts its calls.
struct Fetch {
    // Counts each run of the returned function, so a test can tell whether a refresh asked at all
    // or was held back.
    int calls = 0;
    std::function<QFuture<json>()> answer;
    SupportInfo::ConfigFetch fn() {
        // The lambda captures this, so the Fetch must outlive every refresh given fn(); each test
        // keeps it on its stack and waits for the refresh to finish.
        return [this] {
            ++calls;
            return answer();
        };
    }
};
// A future already finished with one result, as a successful fetch delivers it.
QFuture<json> answering(const json& j) {
    QPromise<json> p;
    p.start();
    p.addResult(j);
    p.finish();
    return p.future();
}
QFuture<json> failing() {
    QPromise<json> p;
    p.start();
    // Finished with an exception and no result; only its presence matters, not the message.
    p.setException(std::make_exception_ptr(std::runtime_error("offline")));
    p.finish();
    return p.future();
}
// Finished without an answer: cancelled (a request aborted on its way), or ended with
// nothing added.
QFuture<json> unanswered(bool cancelled) {
    QPromise<json> p;
    p.start();
    // Cancelling through a future of the promise marks the shared state cancelled before finish,
    // so the future ends with no result.
    if (cancelled) p.future().cancel();
    p.finish();
    return p.future();
}
void wait(QFuture<void> f) {
    // qWaitFor keeps the event loop running for up to 5000 ms; a failed QVERIFY here returns only
    // from this helper, so the test is marked failed but the caller goes on.
    QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 5000));
}

}  // namespace

// The support contact value, its process-wide holder and its cache file.
class TstSupportInfo : public QObject {
    Q_OBJECT

    static void writeCacheText(const QByteArray& text) {
        // The cache lives in the database folder, which may not exist yet in a fresh test
        // environment.
        QDir().mkpath(AppDb::folder());
        QFile f(SupportInfo::file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

  private slots:
    void init() {
        // Clearing both the file and the holder keeps a cache or contact left by one test from
        // leaking into the next.
        QFile::remove(SupportInfo::file());
        SupportInfo::current().set(SupportInfo::empty());
    }

    void waDigits_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("digits");
        QTest::newRow("national with blanks and dashes")
            << QStringLiteral("0300 123-4567") << QStringLiteral("923001234567");
        QTest::newRow("international with plus")
            << QStringLiteral("+92 300 1234567") << QStringLiteral("923001234567");
        QTest::newRow("brackets") << QStringLiteral("(042) 111-222") << QStringLiteral("9242111222");
        // Only the first leading zero becomes 92: "00923001234567" loses one zero and gains "92",
        // giving "920923001234567".
        QTest::newRow("only one zero replaced")
            << QStringLiteral("00923001234567") << QStringLiteral("920923001234567");
        QTest::newRow("empty") << QString() << QString();
    }
    void waDigits() {
        QFETCH(QString, input);
        QFETCH(QString, digits);
        QCOMPARE(support::waDigits(input), digits);
    }

    void fromMap() {
        const SupportInfo a = SupportInfo::fromMap(json::parse(
            R"({"company":"  Kelvaro Tech ","phone":"0300-111 2223","whatsapp":null,"email":"help@example.com","hours":"9 to 6"})"));
        // The company comes back trimmed, while the phone keeps its blanks and dash as typed.
        QCOMPARE(a.company(), QStringLiteral("Kelvaro Tech"));
        QCOMPARE(a.phone(), QStringLiteral("0300-111 2223"));
        // No chat number given: made from the phone.
        QCOMPARE(a.whatsapp(), QStringLiteral("923001112223"));
        QCOMPARE(a.email(), QStringLiteral("help@example.com"));
        QCOMPARE(a.hours(), QStringLiteral("9 to 6"));

        // A number is taken as its text; missing keys are empty.
        const SupportInfo b =
            SupportInfo::fromMap(json::parse(R"({"phone":923001112223,"whatsapp":"0333 4445556"})"));
        QCOMPARE(b.phone(), QStringLiteral("923001112223"));
        QCOMPARE(b.whatsapp(), QStringLiteral("923334445556"));
        QCOMPARE(b.company(), QString());

        // A top-level array is not a map, so the result is an empty contact rather than an error.
        QVERIFY(SupportInfo::fromMap(json::parse("[1,2]")).isEmpty());
    }

    void toMapKeepsKeyOrder() {
        const SupportInfo info(QStringLiteral("K"), QStringLiteral("1"), QStringLiteral("2"),
                               QStringLiteral("e"), QStringLiteral("h"));
        // ordered_json keeps insertion order, so the dump shows exactly the order in which toMap
        // writes its keys.
        QCOMPARE(QByteArray::fromStdString(info.toMap().dump()),
                 QByteArrayLiteral(R"({"company":"K","phone":"1","whatsapp":"2","email":"e","hours":"h"})"));
    }

    void cacheRoundTrip() {
        QCOMPARE(QFileInfo(SupportInfo::file()).fileName(), QStringLiteral("tkr_support.json"));
        QCOMPARE(QFileInfo(SupportInfo::file()).absolutePath(), QFileInfo(AppDb::filePath()).absolutePath());
        const SupportInfo info(QStringLiteral("Kelvaro Tech"), QStringLiteral("0300-1112223"),
                               QStringLiteral("923001112223"), QString(), QStringLiteral("9 to 6"));
        SupportInfo::writeCache(info);
        // The spy starts after writeCache, so the single signal counted comes from loadCache
        // putting the read value into the holder.
        QSignalSpy spy(&SupportInfo::current(), &SupportInfoHolder::changed);
        QVERIFY(SupportInfo::loadCache());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(SupportInfo::current().value(), info);
    }

    // A damaged cache is ignored: the contact stays as it was, nobody is told.
    void badCacheIgnored_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArrayLiteral("{\"phone\": ");
        QTest::newRow("not an object") << QByteArrayLiteral("[\"0300\"]");
    }
    void badCacheIgnored() {
        QFETCH(QByteArray, text);
        writeCacheText(text);
        QSignalSpy spy(&SupportInfo::current(), &SupportInfoHolder::changed);
        QVERIFY(!SupportInfo::loadCache());
        QCOMPARE(spy.count(), 0);
        QVERIFY(SupportInfo::current().value().isEmpty());
    }

    void missingCacheIgnored() { QVERIFY(!SupportInfo::loadCache()); }

    void refreshAtMostEvery600Seconds() {
        // The fake clock is in microseconds, so 600 seconds is 600'000'000.
        qint64 us = 1'000'000;
        SupportInfo::setClockForTest([&] { return us; });
        SupportInfo::forgetRefreshForTest();
        // The guard puts the real clock back even when a failed QCOMPARE returns early.
        const auto restore = qScopeGuard([] { SupportInfo::setClockForTest({}); });
        Fetch fetch;
        fetch.answer = [] {
            return answering(
                {{"email_verify", false}, {"support", {{"company", "Kelvaro"}, {"phone", "0300 111-2223"}}}});
        };
        wait(SupportInfo::init(fetch.fn()));
        QCOMPARE(fetch.calls, 1);
        const SupportInfo info = SupportInfo::current().value();
        QCOMPARE(info.company(), QStringLiteral("Kelvaro"));
        QCOMPARE(info.whatsapp(), QStringLiteral("923001112223"));
        // Cached on disk for the next run.
        SupportInfo::current().set(SupportInfo::empty());
        QVERIFY(SupportInfo::loadCache());
        QCOMPARE(SupportInfo::current().value(), info);

        // 1'000'000 + 599'999'999 is one microsecond short of 600 s after the first fetch, so the
        // plain refresh is skipped; the forced one (true) fetches anyway.
        us += 599'999'999;
        wait(SupportInfo::refresh(fetch.fn()));
        QCOMPARE(fetch.calls, 1);
        wait(SupportInfo::refresh(fetch.fn(), true));
        QCOMPARE(fetch.calls, 2);
        // Another 600 s puts the clock at least 600 s past both earlier fetches, so a plain
        // refresh fetches again.
        us += 600'000'000;
        wait(SupportInfo::refresh(fetch.fn()));
        QCOMPARE(fetch.calls, 3);
    }

    // Every failure is dropped, keeps the contact and records no success.
    void refreshFailuresDropped_data() {
        QTest::addColumn<QString>("fetch");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no network") << QStringLiteral("fails") << QByteArray();
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << QByteArray();
        QTest::newRow("finished without an answer") << QStringLiteral("unanswered") << QByteArray();
        QTest::newRow("fetch throws") << QStringLiteral("throws") << QByteArray();
        QTest::newRow("a list") << QStringLiteral("answers") << QByteArray("[1]");
        QTest::newRow("support not an object")
            << QStringLiteral("answers") << QByteArray(R"({"support":"0300"})");
    }
    void refreshFailuresDropped() {
        QFETCH(QString, fetch);
        QFETCH(QByteArray, answer);
        // Clears the remembered success so an earlier test's fetch cannot hold this refresh back.
        SupportInfo::forgetRefreshForTest();
        const SupportInfo known(QStringLiteral("K"), QStringLiteral("0300"), QStringLiteral("92300"), {}, {});
        SupportInfo::current().set(known);
        Fetch f;
        f.answer = [&]() -> QFuture<json> {
            if (fetch == u"fails") return failing();
            if (fetch == u"cancelled") return unanswered(true);
            if (fetch == u"unanswered") return unanswered(false);
            // Thrown by the fetch call itself, not carried in a future.
            if (fetch == u"throws") throw std::runtime_error("no client");
            return answering(json::parse(answer.toStdString()));
        };
        QSignalSpy spy(&SupportInfo::current(), &SupportInfoHolder::changed);
        wait(SupportInfo::refresh(f.fn()));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(SupportInfo::current().value(), known);
        // A failure writes no cache file; init removed any earlier one.
        QVERIFY(!QFile::exists(SupportInfo::file()));
        // Failures record no success, so the next refresh is not throttled and asks again,
        // bringing calls to 2.
        wait(SupportInfo::refresh(f.fn()));
        QCOMPARE(f.calls, 2);
    }

    // An answer without "support" is a success: the contact becomes empty and is cached.
    void answerWithoutSupportEmptiesTheContact() {
        SupportInfo::forgetRefreshForTest();
        SupportInfo::current().set(SupportInfo(QStringLiteral("K"), QStringLiteral("0300"), {}, {}, {}));
        Fetch fetch;
        // The answer has no "support" key at all.
        fetch.answer = [] { return answering({{"email_verify", false}}); };
        wait(SupportInfo::refresh(fetch.fn()));
        QVERIFY(SupportInfo::current().value().isEmpty());
        QVERIFY(QFile::exists(SupportInfo::file()));
        // That empty answer counted as a success and started the 600 s window, so this refresh
        // skips the fetch and calls stays 1.
        wait(SupportInfo::refresh(fetch.fn()));
        QCOMPARE(fetch.calls, 1);
    }

    void everySetNotifies() {
        QSignalSpy spy(&SupportInfo::current(), &SupportInfoHolder::changed);
        // The holder emits on each set, even when the value equals the one it already holds.
        SupportInfo::current().set(SupportInfo::empty());
        SupportInfo::current().set(SupportInfo::empty());
        QCOMPARE(spy.count(), 2);
    }
};

TANKORA_TEST_MAIN(TstSupportInfo)
#include "tst_support_info.moc"
