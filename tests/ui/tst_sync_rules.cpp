// The sync screens' widget-free rules: how long ago the last sync was, the status line,
// the user line, the log-in and password checks, and how a shop joins from the counts.
#include <QtTest>

#include "core/strings.h"
#include "support/test_env.h"
#include "sync/sync_service.h"
#include "ui/sync/sync_rules.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using Counts = QMap<QString, qint64>;

// Checks the sync screens' rules as plain functions of their inputs, one data-driven slot pair per
// rule, plus two single slots. Each `_data` slot fills a table of rows, and QtTest runs the slot
// of the same name once for each row, fetching the columns by name. Times use a fixed `now`, so
// the results do not depend on the real clock. Expected texts come from `strings::t` where a
// rule's words are translated, so the rows hold only the parts the rule itself builds.
class TstSyncRules : public QObject {
    Q_OBJECT

  private slots:
    // Every unit is floored and never pluralised, so 47 h 59 min still reads "1 days ago". A time
    // in the future falls back to "Just now" rather than giving a negative count.
    void ago_data() {
        QTest::addColumn<qint64>("secondsAgo");  // -1: no last sync
        QTest::addColumn<QString>("text");
        QTest::newRow("never") << qint64(-1) << u"Never"_s;
        QTest::newRow("59 s") << qint64(59) << u"Just now"_s;
        QTest::newRow("60 s") << qint64(60) << u"1 min ago"_s;
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << u"59 min ago"_s;
        QTest::newRow("60 min") << qint64(3600) << u"1 hours ago"_s;
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << u"23 hours ago"_s;
        QTest::newRow("24 h") << qint64(24 * 3600) << u"1 days ago"_s;
        QTest::newRow("47 h 59 min") << qint64(47 * 3600 + 59 * 60) << u"1 days ago"_s;
        QTest::newRow("3 days") << qint64(3 * 86400 + 5) << u"3 days ago"_s;
        QTest::newRow("5 min ahead") << qint64(-5 * 60) << u"Just now"_s;
    }
    void ago() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // Pinned, so that `addSecs` gives the same last-sync time on every run.
        const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26));
        std::optional<QDateTime> last;
        // Only -1 leaves `last` empty. The -300 row becomes a time five minutes after `now`.
        if (secondsAgo != -1) last = now.addSecs(-secondsAgo);
        QCOMPARE(sync_rules::ago(last, now), text);
    }
    // The unit words follow the language; the count stays a plain number.
    void agoInRomanUrdu() {
        // The language is set process-wide, so this slot switches back to English at its end for
        // the slots that follow.
        strings::setLang(u"ur"_s);
        const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26));
        QCOMPARE(sync_rules::ago(now.addSecs(-7200), now), u"2 "_s + strings::t("hours_ago"));
        // If the Urdu word were the same as the English one, the comparison above would pass even
        // if `ago` ignored the language.
        QVERIFY(strings::t("hours_ago") != u"hours ago"_s);
        strings::setLang(u"en"_s);
    }

    // The service's time less this computer's: more than 5 minutes either way is said,
    // in the largest unit, rounded.
    void clockWarning_data() {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<QString>("gap");  // "" when nothing is said
        QTest::addColumn<bool>("ahead");
        // One minute in milliseconds. A positive offset means this computer is behind the service.
        const qint64 min = 60000;
        QTest::newRow("in step") << qint64(0) << QString() << false;
        // Exactly 5 minutes stays silent, while 1 ms more already reports "5 min".
        QTest::newRow("5 min behind") << 5 * min << QString() << false;
        QTest::newRow("5 min ahead") << -5 * min << QString() << true;
        QTest::newRow("just over 5 min behind") << 5 * min + 1 << u"5 min"_s << false;
        QTest::newRow("59 min ahead") << -(59 * min + 20000) << u"59 min"_s << true;
        // Rounding 59 min 40 s gives 60 min, which moves up a unit to "1 hours". Likewise, 23 h 40
        // min rounds to 24 h and reads "1 days".
        QTest::newRow("59 min 40 s behind") << 59 * min + 40000 << u"1 hours"_s << false;
        QTest::newRow("23 h 20 min ahead") << -(23 * 60 + 20) * min << u"23 hours"_s << true;
        QTest::newRow("23 h 40 min behind") << (23 * 60 + 40) * min << u"1 days"_s << false;
        // 1.5 s short of three days still rounds to "3 days".
        QTest::newRow("a request under 3 days behind") << 3 * 24 * 60 * min - 1500 << u"3 days"_s << false;
        QTest::newRow("3 days ahead") << -(3 * 24 * 60 + 7) * min << u"3 days"_s << true;
    }
    void clockWarning() {
        QFETCH(qint64, offsetMs);
        QFETCH(QString, gap);
        QFETCH(bool, ahead);
        const QString text = sync_rules::clockWarning(offsetMs);
        if (gap.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
            return;
        }
        // The rule's output is the whole sentence, with the rounded gap put into the `gap` slot of
        // the ahead or behind string.
        QCOMPARE(text, strings::t(ahead ? "clock_ahead" : "clock_behind", {{"gap", gap}}));
    }

    // Colours are compared as lower-case `#rrggbb`, which is the form `QColor::name()` returns.
    void status_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("errorShown");
        QTest::newRow("idle hides an old error")
            << int(SyncState::idle) << u"Server error 502"_s << u"Online"_s << u"#2e7d32"_s << false;
        QTest::newRow("error shows it")
            << int(SyncState::error) << u"Server error 502"_s << u"Not synced"_s << u"#e09a00"_s << true;
        QTest::newRow("syncing shows it")
            << int(SyncState::syncing) << u"Server error 502"_s << u"Syncing"_s << u"#020033"_s << true;
        // An error state with no error text shows nothing, so `showsError` needs both a showing
        // state and a non-empty text.
        QTest::newRow("error without text")
            << int(SyncState::error) << QString() << u"Not synced"_s << u"#e09a00"_s << false;
        QTest::newRow("signed out reads online")
            << int(SyncState::signedOut) << QString() << u"Online"_s << u"#2e7d32"_s << false;
    }
    void status() {
        QFETCH(int, state);
        QFETCH(QString, lastError);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(bool, errorShown);
        // The state's text and colour come from the state alone. `lastError` is used only in
        // `showsError`.
        const sync_rules::Status s = sync_rules::status(SyncState(state));
        QCOMPARE(s.text, text);
        QCOMPARE(s.color.name(), color);
        QCOMPARE(sync_rules::showsError(SyncState(state), lastError), errorShown);
    }

    void userLine_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("line");
        QTest::newRow("owner") << u"owner"_s << u"Noor · Owner"_s;
        QTest::newRow("manager") << u"manager"_s << u"Noor · Manager"_s;
        QTest::newRow("salesman") << u"salesman"_s << u"Noor · Salesman"_s;
        // A role with no words of its own falls back to the bare `role_`-prefixed key, not to the
        // raw role.
        QTest::newRow("unknown shows its key") << u"cashier"_s << u"Noor · role_cashier"_s;
    }
    void userLine() {
        QFETCH(QString, role);
        QFETCH(QString, line);
        QCOMPARE(sync_rules::userLine(u"Noor"_s, role), line);
    }

    void checks_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("loginError");
        QTest::addColumn<QString>("passwordError");
        // Taken from the strings table so that the rows match whatever words that table holds.
        const QString required = strings::t("required");
        const QString tooShort = strings::t("password_short");
        // The login is trimmed and needs at least three characters. The password is not trimmed
        // and needs six, so six blanks pass.
        QTest::newRow("two letters, five characters") << u"ab"_s << u"12345"_s << required << tooShort;
        QTest::newRow("three letters in blanks") << u"  abc  "_s << u"123456"_s << QString() << QString();
        QTest::newRow("blanks only") << u"      "_s << u"      "_s << required << QString();
        // An empty password fails the length check, not the required check.
        QTest::newRow("empty") << QString() << QString() << required << tooShort;
    }
    void checks() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, loginError);
        QFETCH(QString, passwordError);
        QCOMPARE(sync_rules::loginCheck(login), loginError);
        QCOMPARE(sync_rules::passwordCheck(password), passwordError);
    }

    void decide_data() {
        QTest::addColumn<Counts>("local");
        QTest::addColumn<Counts>("server");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<int>("join");
        // Only these four tables show up in the rows that decide anything. The `otherTables` row
        // shows that other tables' counts do not stop a download.
        const Counts none{{u"customers"_s, 0}, {u"sales"_s, 0}, {u"payments"_s, 0}, {u"purchases"_s, 0}};
        const Counts onePurchase{
            {u"customers"_s, 0}, {u"sales"_s, 0}, {u"payments"_s, 0}, {u"purchases"_s, 1}};
        const Counts some{{u"customers"_s, 3}, {u"sales"_s, 7}, {u"payments"_s, 1}, {u"purchases"_s, 0}};
        const Counts otherTables{{u"cylinder_types"_s, 4}, {u"suppliers"_s, 2}};
        using J = sync_rules::Join;
        // An empty local side downloads whether or not the server has records.
        QTest::newRow("both empty: download") << none << none << true << int(J::download);
        QTest::newRow("nothing here, owner: download") << none << some << true << int(J::download);
        QTest::newRow("only other tables here: download") << otherTables << some << true << int(J::download);
        // One record in any counted table is enough to make the local side non-empty.
        QTest::newRow("a purchase counts") << onePurchase << none << true << int(J::upload);
        QTest::newRow("empty online, owner: upload") << some << none << true << int(J::upload);
        // Uploading into an empty online shop is left to the owner. Anyone else is asked.
        QTest::newRow("empty online, manager: ask") << some << none << false << int(J::ask);
        QTest::newRow("both have records: ask") << some << onePurchase << true << int(J::ask);
    }
    void decide() {
        QFETCH(Counts, local);
        QFETCH(Counts, server);
        QFETCH(bool, owner);
        QFETCH(int, join);
        // `Join` is compared as an int because the table column holds ints.
        QCOMPARE(int(sync_rules::decide(local, server, owner)), join);
    }

    void countLines() {
        const Counts c{{u"customers"_s, 12}, {u"payments"_s, 1}};
        QCOMPARE(sync_rules::countLine(c, "customers"), u"12 customers"_s);
        // A table missing from the map counts as 0. The unit word is not made singular, so 1 gives
        // "1 payments".
        QCOMPARE(sync_rules::countLine(c, "sales"), u"0 sales"_s);
        QCOMPARE(sync_rules::countLine(c, "payments"), u"1 payments"_s);
    }
};

// The `.moc` include below is needed because `Q_OBJECT` is declared in this `.cpp` file, so moc's
// output for it must be compiled here.
TANKORA_TEST_MAIN(TstSyncRules)
#include "tst_sync_rules.moc"
