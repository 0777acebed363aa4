// Settings in memory (getters, defaults, load and save), the PIN digest, and the
// change counter.
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>

#include <functional>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/test_env.h"

using namespace tankora;

namespace {

// Every raw statement in these tests goes through the handle AppDb::db() returns, so the rows they
// write and check are in the settings table of the database that handle opens.
SQLite::Database& dbh() {
    return AppDb::db();
}

// Replaces the settings table's rows. "key=value" stores a value, "key" alone a NULL value.
void storeRows(const QStringList& rows) {
    // Rows are cleared first, so each case holds exactly the listed rows and nothing left from an
    // earlier case.
    dbh().exec("DELETE FROM settings");
    for (const QString& r : rows) {
        SQLite::Statement st(dbh(), "INSERT INTO settings(key, value) VALUES(?, ?)");
        // Only the first '=' splits, so "a=b=c" stores key "a" with value "b=c". "lang=" stores an
        // empty string, which the getters treat apart from the NULL that "lang" stores.
        const qsizetype eq = r.indexOf(QLatin1Char('='));
        st.bind(1, (eq < 0 ? r : r.left(eq)).toStdString());
        // bind() with only an index binds SQL NULL in SQLiteCpp.
        if (eq < 0)
            st.bind(2);
        else
            st.bind(2, r.mid(eq + 1).toStdString());
        st.exec();
    }
}

// Lowercase hex of SHA-256 over the UTF-8 of salt, ':' and PIN, always 64 characters. The salt
// text is hashed as written, not decoded, so a missing salt hashes ":4321" for PIN "4321".
QString digest(const QString& salt, const QString& pin) {
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + pin).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

// Waits, spinning the event loop (the last step of load/save runs on this thread).
template <class T>
bool settle(QFuture<T>& f) {
    // Up to 500 waits of 10 ms, about five seconds. qWait spins the event loop, which lets the
    // step of load or save that runs on this thread finish. A timeout returns false, and the
    // calling QVERIFY fails.
    for (int i = 0; i < 500 && !f.isFinished(); ++i) QTest::qWait(10);
    return f.isFinished();
}

// Whether `f` ended with an exception.
template <class T>
bool failed(QFuture<T>& f) {
    // waitForFinished rethrows an exception stored in the future. catch (...) counts any type,
    // since only whether the future failed matters here.
    try {
        f.waitForFinished();
        return false;
    } catch (...) {
        return true;
    }
}

// Test rows spelled as plain literals.
QStringList sl(std::initializer_list<const char*> items) {
    // Each literal is read as UTF-8.
    QStringList out;
    for (const char* i : items) out << QString::fromUtf8(i);
    return out;
}

// Bools become text, so every getter's result compares as a QString in the one data table.
QString b(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Qt Test calls init() before each private slot below, and runs each _data slot's rows through the
// slot of the same name.
class TstAppState : public QObject {
    Q_OBJECT

  private slots:
    // Resets everything these tests touch: language and currency are global and load/save change
    // them, and changeHook captures a local in saveRoundTrip. Without the reset those would carry
    // over into the next test.
    void init() {
        dbh().exec("DELETE FROM settings");
        strings::setLang(QStringLiteral("en"));
        fmt::setCurrencySymbol(QStringLiteral("Rs"));
        Repo::changeHook = nullptr;
    }

    // Each row gives the stored rows, a getter key looked up in getters(), and the expected text.
    // The rows tell missing, empty and NULL values apart, and check that some values are matched
    // exactly.
    void getters_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("expected");

        // An empty list is the "missing" case: the table has no rows at all.
        const QStringList none;
        QTest::newRow("lang missing") << none << "lang"
                                      << "en";
        // An empty stored lang comes back empty rather than as the "en" default. NULL reads the
        // same.
        QTest::newRow("lang empty stays empty") << sl({"lang="}) << "lang"
                                                << "";
        QTest::newRow("lang NULL reads empty") << sl({"lang"}) << "lang"
                                               << "";
        QTest::newRow("lang ur") << sl({"lang=ur"}) << "lang"
                                 << "ur";
        // Currency falls back to "Rs" whether the row is missing, empty or NULL, unlike lang.
        QTest::newRow("currency missing") << none << "currencySym"
                                          << "Rs";
        QTest::newRow("currency empty") << sl({"currency="}) << "currencySym"
                                        << "Rs";
        QTest::newRow("currency NULL") << sl({"currency"}) << "currencySym"
                                       << "Rs";
        QTest::newRow("currency set") << sl({"currency=PKR"}) << "currencySym"
                                      << "PKR";
        QTest::newRow("shop name missing") << none << "shopName"
                                           << "";
        // The five profile getters are joined with '|', so one row checks them all.
        QTest::newRow("profile texts") << sl({"shop_name=Gas Point", "owner_name=Asif", "phone=03001234567",
                                              "address=Main Road", "receipt_note=Thanks"})
                                       << "profile"
                                       << "Gas Point|Asif|03001234567|Main Road|Thanks";
        QTest::newRow("setup not done") << none << "setupDone"
                                        << "false";
        QTest::newRow("setup done") << sl({"setup_done=1"}) << "setupDone"
                                    << "true";
        // setup_done is true only for the exact text "1". "yes" and "1 " both read false.
        QTest::newRow("setup done only for exactly 1") << sl({"setup_done=yes"}) << "setupDone"
                                                       << "false";
        QTest::newRow("setup done not for 1 with blank") << sl({"setup_done=1 "}) << "setupDone"
                                                         << "false";
        QTest::newRow("no pin") << none << "pinEnabled"
                                << "false";
        QTest::newRow("salt without digest") << sl({"pin_salt=abc"}) << "pinEnabled"
                                             << "false";
        QTest::newRow("pin set") << sl({"pin_hash=ab"}) << "pinEnabled"
                                 << "true";
        QTest::newRow("offline") << none << "isOnline"
                                 << "false";
        QTest::newRow("online") << sl({"sync_mode=online"}) << "isOnline"
                                << "true";
        QTest::newRow("online is exact") << sl({"sync_mode=Online"}) << "isOnline"
                                         << "false";
        // Read as role|isOwner|canManage. Offline, even a stored salesman role reads as owner.
        QTest::newRow("offline owner") << none << "roles"
                                       << "owner|true|true";
        QTest::newRow("salesman offline is owner") << sl({"sync_role=salesman"}) << "roles"
                                                   << "owner|true|true";
        QTest::newRow("online salesman") << sl({"sync_mode=online", "sync_role=salesman"}) << "roles"
                                         << "salesman|false|false";
        QTest::newRow("online manager") << sl({"sync_mode=online", "sync_role=manager"}) << "roles"
                                        << "manager|false|true";
        // Online with an empty role also reads as owner.
        QTest::newRow("online without role") << sl({"sync_mode=online", "sync_role="}) << "roles"
                                             << "owner|true|true";
        QTest::newRow("display shop default") << none << "displayShop"
                                              << "Tankora";
        QTest::newRow("display shop empty") << sl({"shop_name="}) << "displayShop"
                                            << "Tankora";
        QTest::newRow("display shop name") << sl({"shop_name=Gas Point"}) << "displayShop"
                                           << "Gas Point";
        // print_paper is stored, acc_email is NULL and never_stored is missing. The last two both
        // read empty, giving "80||".
        QTest::newRow("other keys through setting") << sl({"print_paper=80", "acc_email"}) << "other"
                                                    << "80||";
    }

    void getters() {
        QFETCH(QStringList, stored);
        QFETCH(QString, getter);
        QFETCH(QString, expected);

        storeRows(stored);
        AppState s;
        s.loadNow();
        const QMap<QString, std::function<QString()>> get{
            {QStringLiteral("lang"), [&] { return s.lang(); }},
            {QStringLiteral("currencySym"), [&] { return s.currencySym(); }},
            {QStringLiteral("shopName"), [&] { return s.shopName(); }},
            {QStringLiteral("profile"),
             [&] {
                 return QStringList{s.shopName(), s.ownerName(), s.phone(), s.address(), s.receiptNote()}
                     .join(QLatin1Char('|'));
             }},
            {QStringLiteral("setupDone"), [&] { return b(s.setupDone()); }},
            {QStringLiteral("pinEnabled"), [&] { return b(s.pinEnabled()); }},
            {QStringLiteral("isOnline"), [&] { return b(s.isOnline()); }},
            {QStringLiteral("roles"),
             [&] {
                 return s.role() + QLatin1Char('|') + b(s.isOwner()) + QLatin1Char('|') + b(s.canManage());
             }},
            {QStringLiteral("displayShop"), [&] { return s.displayShop(); }},
            {QStringLiteral("other"),
             [&] {
                 return s.setting(QStringLiteral("print_paper")) + QLatin1Char('|') +
                        s.setting(QStringLiteral("acc_email")) + QLatin1Char('|') +
                        s.setting(QStringLiteral("never_stored"));
             }},
        };
        // QMap's const operator[] returns a default-constructed std::function for an unknown key,
        // and calling it would throw. This check turns a misspelled getter into a plain failure.
        QVERIFY(get.contains(getter));
        QCOMPARE(get[getter](), expected);
    }

    // A state never loaded has an empty map and no lock, and reads the English and "Rs" defaults.
    void freshStateIsEmptyAndUnlocked() {
        AppState s;
        QVERIFY(s.settings().isEmpty());
        QVERIFY(!s.locked());
        QCOMPARE(s.lang(), QStringLiteral("en"));
        QCOMPARE(s.currencySym(), QStringLiteral("Rs"));
    }

    void loadAppliesAndNotifies() {
        storeRows({QStringLiteral("lang=ur"), QStringLiteral("currency=$"), QStringLiteral("pin_hash=ab"),
                   QStringLiteral("shop_name")});
        AppState s;
        QSignalSpy spy(&s, &AppState::changed);
        QFuture<void> f = s.load();
        QVERIFY(settle(f));
        QVERIFY(!failed(f));
        QCOMPARE(spy.count(), 1);
        // Four entries, including the NULL shop_name, which is kept as a key.
        QCOMPARE(s.settings().size(), 4);
        QCOMPARE(s.setting(QStringLiteral("shop_name")), QString());  // NULL reads empty
        QCOMPARE(strings::currentLang(), QStringLiteral("ur"));
        QCOMPARE(fmt::currencySymbol(), QStringLiteral("$"));
        QVERIFY(s.locked());  // a PIN is set: the start-up lock is on

        // Lifting the start-up lock emits changed a second time.
        s.unlockStart();
        QVERIFY(!s.locked());
        QCOMPARE(spy.count(), 2);

        // A later load replaces the map as a whole.
        storeRows({QStringLiteral("lang=")});
        // Only "lang=" is stored now. No pin_hash means the lock stays off, the empty language
        // falls back to English, and the missing currency row resets the symbol to "Rs".
        f = s.load();
        QVERIFY(settle(f));
        QCOMPARE(s.settings().size(), 1);
        QVERIFY(!s.locked());
        QCOMPARE(s.lang(), QString());
        QCOMPARE(strings::currentLang(), QStringLiteral("en"));  // the table falls back to English
        QCOMPARE(fmt::currencySymbol(), QStringLiteral("Rs"));
    }

    void saveRoundTrip() {
        storeRows({QStringLiteral("shop_name=Old"), QStringLiteral("pin_hash=ab")});
        AppState s;
        s.loadNow();
        QVERIFY(s.locked());
        int hooks = 0;
        // The hook captures the local `hooks`. init() clears it before the next test, so it never
        // outlives this frame.
        Repo::changeHook = [&] { ++hooks; };
        QSignalSpy spy(&s, &AppState::changed);

        QFuture<void> f = s.save({{QStringLiteral("shop_name"), QStringLiteral("Gas Point")},
                                  {QStringLiteral("currency"), QStringLiteral("€")},
                                  {QStringLiteral("lang"), QStringLiteral("ur")}});
        QVERIFY(settle(f));
        QVERIFY(!failed(f));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(hooks, 0);   // settings are not shop records
        QVERIFY(s.locked());  // save never touches the start-up lock
        QCOMPARE(s.shopName(), QStringLiteral("Gas Point"));
        QCOMPARE(s.setting(QStringLiteral("pin_hash")), QStringLiteral("ab"));  // merged, not replaced
        QCOMPARE(strings::currentLang(), QStringLiteral("ur"));
        QCOMPARE(fmt::currencySymbol(), QStringLiteral("€"));

        // Stored: a fresh state loads the same map.
        AppState again;
        // A fresh state loading the same map shows the merged values reached the table, not just
        // memory.
        again.loadNow();
        QCOMPARE(again.settings(), s.settings());
        QCOMPARE(Repo::getSettings().value(QStringLiteral("currency")), QStringLiteral("€"));
    }

    // Both saves are issued before either is waited on. The second one's values end up in memory
    // and in the table, so they complete in the order issued.
    void savesCompleteInIssueOrder() {
        AppState s;
        QFuture<void> a = s.save({{QStringLiteral("receipt_note"), QStringLiteral("first")}});
        QFuture<void> c = s.save({{QStringLiteral("receipt_note"), QStringLiteral("second")},
                                  {QStringLiteral("phone"), QStringLiteral("0300")}});
        QVERIFY(settle(a));
        QVERIFY(settle(c));
        QCOMPARE(s.receiptNote(), QStringLiteral("second"));
        QCOMPARE(s.phone(), QStringLiteral("0300"));
        QCOMPARE(Repo::getSettings().value(QStringLiteral("receipt_note")), QStringLiteral("second"));
    }

    void failedSaveChangesNothing() {
        storeRows({QStringLiteral("currency=$")});
        AppState s;
        s.loadNow();
        QSignalSpy spy(&s, &AppState::changed);
        const auto before = s.settings();
        // Renaming the table away makes the save's statements fail. The rename back is done before
        // any QVERIFY, because a failing QVERIFY returns at once and would leave the table renamed
        // for every later test.
        dbh().exec("ALTER TABLE settings RENAME TO settings_away");
        QFuture<void> f = s.save({{QStringLiteral("currency"), QStringLiteral("€")},
                                  {QStringLiteral("lang"), QStringLiteral("ur")}});
        // Both outcomes are taken before the rename back and checked only after it.
        const bool done = settle(f);
        const bool threw = failed(f);
        dbh().exec("ALTER TABLE settings_away RENAME TO settings");
        QVERIFY(done);
        QVERIFY(threw);
        // A failed save emits nothing and keeps the map. Language and currency stay as loaded: "$"
        // and the English that init() set.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(s.settings(), before);
        QCOMPARE(fmt::currencySymbol(), QStringLiteral("$"));
        QCOMPARE(strings::currentLang(), QStringLiteral("en"));
        QCOMPARE(Repo::getSettings().value(QStringLiteral("currency")), QStringLiteral("$"));
    }

    void saveSettingsIsAllOrNothing() {
        // Make the second pair fail with a temporary trigger: the first must not stay.
        dbh().exec(
            "CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON settings WHEN NEW.key = 'zz_bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        bool threw = false;
        try {
            Repo::saveSettings({{QStringLiteral("aa_good"), QStringLiteral("1")},
                                {QStringLiteral("zz_bad"), QStringLiteral("1")}});
        } catch (const SQLite::Exception&) {
            threw = true;
        }
        // Dropped before the checks, for the same reason as the rename back above.
        dbh().exec("DROP TRIGGER refuse_bad");
        QVERIFY(threw);
        QVERIFY(!Repo::getSettings().contains(QStringLiteral("aa_good")));
    }

    // ---- PIN --------------------------------------------------------------------------

    void checkPinAgainstKnownVector() {
        const QString salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");  // bytes 0..15
        // Independently computed: sha256("AAECAwQFBgcICQoLDA0ODw==:1234").
        const QString known =
            QStringLiteral("6be5a3b6f9921eb2a32d05cf4fe543e6f35784cef94ee9c947526f570163e7f1");
        // The helper is checked against a fixed value before other tests rely on it.
        QCOMPARE(digest(salt, QStringLiteral("1234")), known);

        storeRows({QStringLiteral("pin_salt=") + salt, QStringLiteral("pin_hash=") + known});
        AppState s;
        s.loadNow();
        // Only the exact PIN matches. A swapped digit, an empty PIN and a trailing blank all fail.
        QVERIFY(s.checkPin(QStringLiteral("1234")));
        QVERIFY(!s.checkPin(QStringLiteral("1243")));
        QVERIFY(!s.checkPin(QString()));
        QVERIFY(!s.checkPin(QStringLiteral("1234 ")));
    }

    // One state is reloaded twice. Each loadNow() reads the rows stored just before it.
    void checkPinEdgeCases() {
        AppState s;
        // A missing salt counts as empty.
        storeRows({QStringLiteral("pin_hash=") + digest(QString(), QStringLiteral("4321"))});
        s.loadNow();
        QVERIFY(s.checkPin(QStringLiteral("4321")));
        // Without a digest, no PIN is right, whatever the salt.
        storeRows({QStringLiteral("pin_salt=abc"), QStringLiteral("pin_hash=")});
        s.loadNow();
        QVERIFY(!s.checkPin(QString()));
        QVERIFY(!s.checkPin(QStringLiteral("abc")));
        QCOMPARE(digest(QStringLiteral("abc"), QString()).size(), 64);
    }

    void setPinTwiceAndClear() {
        AppState s;
        s.loadNow();
        QSignalSpy spy(&s, &AppState::changed);
        // 22 characters from the URL-safe base64 alphabet plus "==" make 24 characters, the base64
        // form of 16 bytes.
        const QRegularExpression saltForm(QStringLiteral("^[A-Za-z0-9_-]{22}==$"));
        const QRegularExpression hexForm(QStringLiteral("^[0-9a-f]{64}$"));

        QStringList salts, hashes;
        for (int i = 0; i < 2; ++i) {
            QFuture<void> f = s.setPin(QStringLiteral("2468"));
            QVERIFY(settle(f));
            QVERIFY(!failed(f));
            const QString salt = s.setting(QStringLiteral("pin_salt"));
            const QString hash = s.setting(QStringLiteral("pin_hash"));
            QVERIFY2(saltForm.match(salt).hasMatch(),
                     qPrintable(QStringLiteral("salt form, length %1").arg(salt.size())));
            QVERIFY(hexForm.match(hash).hasMatch());
            QCOMPARE(hash, digest(salt, QStringLiteral("2468")));
            QVERIFY(s.pinEnabled());
            QVERIFY(s.checkPin(QStringLiteral("2468")));
            QVERIFY(!s.checkPin(QStringLiteral("2469")));
            // setPin neither sets nor lifts the start-up lock.
            QVERIFY(!s.locked());  // setting a PIN leaves the start-up lock alone
            salts << salt;
            hashes << hash;
        }
        // Two setPin calls emit changed twice, one save each, with salt and digest written
        // together.
        QCOMPARE(spy.count(), 2);  // one save each: salt and digest together
        // Each call draws a new salt, so the same PIN gives a different digest each time.
        QVERIFY(salts[0] != salts[1]);
        QVERIFY(hashes[0] != hashes[1]);
        QCOMPARE(Repo::getSettings().value(QStringLiteral("pin_hash")), hashes[1]);
        // The plain PIN is among none of the stored values.
        QVERIFY(!Repo::getSettings().values().contains(QStringLiteral("2468")));  // never in the clear

        QFuture<void> f = s.clearPin();
        QVERIFY(settle(f));
        QCOMPARE(spy.count(), 3);
        QVERIFY(!s.pinEnabled());
        QVERIFY(!s.checkPin(QStringLiteral("2468")));
        const auto stored = Repo::getSettings();
        // clearPin keeps both keys but empties their values, which is enough for pinEnabled() to
        // read false.
        QVERIFY(stored.contains(QStringLiteral("pin_salt")));
        QCOMPARE(stored.value(QStringLiteral("pin_salt")), QString());
        QCOMPARE(stored.value(QStringLiteral("pin_hash")), QString());
    }

    // ---- change counter ---------------------------------------------------------------

    void dataBusCounts() {
        // The counter starts at 0. Each bump() adds one and emits changed, and value() reads the
        // same count as version().
        DataBus bus;
        QSignalSpy spy(&bus, &DataBus::changed);
        QCOMPARE(bus.version(), 0);
        bus.bump();
        bus.bump();
        QCOMPARE(bus.version(), 2);
        QCOMPARE(bus.value(), 2);
        QCOMPARE(spy.count(), 2);
    }
};

TANKORA_TEST_MAIN(TstAppState)
#include "tst_app_state.moc"
