// The settings screen's widget-free rules as tables: what one profile save stores, the
// paper shown for a stored value, the groups per role, how items fall into groups, and
// the support links.
#include <QtTest>

#include <algorithm>

#include "core/strings.h"
#include "support/test_env.h"
#include "ui/settings/settings_rules.h"
#include "ui/settings/support_sheet.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using settings_rules::Group;

class TstSettingsRules : public QObject {
    Q_OBJECT
  private slots:
    void profilePairs_data() {
        QTest::addColumn<QStringList>("typed");  // shop, owner, phone, address, note, currency
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("as typed") << QStringList{u"Ali Gas"_s, u"Ali"_s,    u"0300"_s,
                                                 u"Bazar"_s,   u"Thanks"_s, u"PKR"_s}
                                  << QStringList{u"Ali Gas"_s, u"Ali"_s,    u"0300"_s,
                                                 u"Bazar"_s,   u"Thanks"_s, u"PKR"_s};
        QTest::newRow("names folded, the rest trimmed")
            << QStringList{u"  Ali \t  Gas "_s, u" Ali   Raza "_s,  u" 0300 "_s,
                           u"  Main  Bazar "_s, u" Come  again "_s, u" $ "_s}
            << QStringList{u"Ali Gas"_s,     u"Ali Raza"_s,    u"0300"_s,
                           u"Main  Bazar"_s, u"Come  again"_s, u"$"_s};
        QTest::newRow("empty currency is Rs") << QStringList{u"A"_s, u"B"_s, {}, {}, {}, {}}
                                              << QStringList{u"A"_s, u"B"_s, {}, {}, {}, u"Rs"_s};
        QTest::newRow("blank currency is Rs") << QStringList{u"A"_s, u"B"_s, {}, {}, {}, u"  "_s}
                                              << QStringList{u"A"_s, u"B"_s, {}, {}, {}, u"Rs"_s};
    }
    void profilePairs() {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, stored);
        const auto pairs = settings_rules::profilePairs(
            {typed[0], typed[1], typed[2], typed[3], typed[4], typed[5]}, 1765000000123);
        QCOMPARE(pairs.size(), 7);
        const QStringList keys{u"shop_name"_s, u"owner_name"_s,   u"phone"_s,
                               u"address"_s,   u"receipt_note"_s, u"currency"_s};
        for (int i = 0; i < keys.size(); ++i) QCOMPARE(pairs.value(keys[i]), stored[i]);
        QCOMPARE(pairs.value(u"sync_profile_at"_s), u"1765000000123"_s);
    }

    void paperShown_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("never chosen") << QString() << u"80"_s;
        QTest::newRow("58") << u"58"_s << u"58"_s;
        QTest::newRow("a4") << u"a4"_s << u"a4"_s;
        QTest::newRow("a5") << u"a5"_s << u"a5"_s;
        QTest::newRow("unknown") << u"letter"_s << u"80"_s;
    }
    void paperShown() {
        QFETCH(QString, stored);
        QTEST(settings_rules::paperShown(stored), "shown");
    }

    void groupsFor_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("cylinders");
        QTest::addColumn<bool>("danger");
        QTest::newRow("owner") << u"owner"_s << true << true;
        QTest::newRow("manager") << u"manager"_s << true << false;
        QTest::newRow("salesman") << u"salesman"_s << false << false;
    }
    void groupsFor() {
        QFETCH(QString, role);
        QFETCH(bool, cylinders);
        QFETCH(bool, danger);
        const auto groups = settings_rules::groupsFor(role);
        const auto has = [&](Group g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
        QCOMPARE(has(Group::cylinders), cylinders);
        QCOMPARE(has(Group::dangerZone), danger);
        QCOMPARE(int(groups.size()), 13 - int(!cylinders) - int(!danger));
        QCOMPARE(groups.front(), Group::profileCard);
        QCOMPARE(groups.back(), Group::about);
        for (Group g : {Group::account, Group::onlineSync, Group::shopProfile, Group::language,
                        Group::security, Group::printer, Group::support, Group::backup, Group::updates})
            QVERIFY(has(g));
    }

    void groupOf_data() {
        QTest::addColumn<QList<bool>>("headers");
        QTest::addColumn<QList<int>>("groups");
        QTest::newRow("a panel first forms its own group")
            << QList<bool>{false, true, false, true, false} << QList<int>{0, 1, 1, 2, 2};
        QTest::newRow("header first")
            << QList<bool>{true, false, false, true, false} << QList<int>{0, 0, 0, 1, 1};
        QTest::newRow("headers only") << QList<bool>{true, true} << QList<int>{0, 1};
        QTest::newRow("empty") << QList<bool>{} << QList<int>{};
    }
    void groupOf() {
        QFETCH(QList<bool>, headers);
        QFETCH(QList<int>, groups);
        const auto got = settings_rules::groupOf(std::vector<bool>(headers.begin(), headers.end()));
        QCOMPARE(QList<int>(got.begin(), got.end()), groups);
    }

    void links_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("call");
        QTest::newRow("national with blanks and dashes")
            << u"0300 123-4567"_s << u"https://wa.me/923001234567"_s << u"tel:03001234567"_s;
        QTest::newRow("international with +")
            << u"+92 300 1234567"_s << u"https://wa.me/923001234567"_s << u"tel:+923001234567"_s;
        QTest::newRow("brackets") << u"(042) 111-222"_s << u"https://wa.me/9242111222"_s
                                  << u"tel:042111222"_s;
    }
    void links() {
        QFETCH(QString, published);
        QTEST(support::chatLink(support::waDigits(published)), "chat");
        QTEST(support::callLink(published), "call");
    }
};

TANKORA_TEST_MAIN(TstSettingsRules)
#include "tst_settings_rules.moc"
