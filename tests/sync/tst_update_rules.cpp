// The update rules without network: manifests as the server may write them, when the
// automatic check is due, what it offers, the installer's file name, the two checks.
#include "support/test_env.h"
#include "sync/update_rules.h"

#include <QtTest>

using namespace tankora;
using namespace tankora::update_rules;

namespace {
const QString kBase = QStringLiteral("https://updates.example");
// JSON written with ' for ", to keep the table readable.
QByteArray j(const char* text) {
    return QByteArray(text).replace('\'', '"');
}
const QString kHash = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
}  // namespace

class TestUpdateRules : public QObject {
    Q_OBJECT
  private slots:
    void manifest_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("minBuild");
        QTest::newRow("full")
            << j("{'version':'1.4.0','build':19,'url':'https://x.example/a.exe', "
                 "'size':52428800,'sha256':'ABCdef','notes':'  Faster  \\n','min_build':0,'extra':[1]}")
            << "1.4.0" << 19 << "https://x.example/a.exe" << qint64(52428800) << "abcdef"
            << "Faster" << 0;
        QTest::newRow("numbers as text") << j("{'version':'2','build':'19','size':'7','min_build':'19'}")
                                         << "2" << 19 << kBase << qint64(7) << ""
                                         << "" << 19;
        QTest::newRow("19.0 is no whole number")
            << j("{'version':1.5,'build':19.0,'size':1e3,'min_build':'x'}") << "1.5" << 0 << kBase
            << qint64(0) << ""
            << "" << 0;
        QTest::newRow("missing fields") << QByteArray("{}") << "" << 0 << kBase << qint64(0) << ""
                                        << "" << 0;
        QTest::newRow("bare path on the update server")
            << j("{'url':'/downloads/t.deb'}") << "" << 0 << kBase + QStringLiteral("/downloads/t.deb")
            << qint64(0) << ""
            << "" << 0;
        QTest::newRow("http kept as given")
            << j("{'url':'http://x.example/a'}") << "" << 0 << "http://x.example/a" << qint64(0) << ""
            << "" << 0;
    }
    void manifest() {
        QFETCH(QByteArray, body);
        const UpdateInfo m = parseManifest(body, kBase);
        QTEST(m.version, "version");
        QTEST(m.build, "build");
        QTEST(m.url, "url");
        QTEST(m.size, "size");
        QTEST(m.sha256, "sha");
        QTEST(m.notes, "notes");
        QTEST(m.minBuild, "minBuild");
    }

    void badManifest_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("text") << QByteArray("\"x\"");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("malformed utf-8") << QByteArray("{\"notes\":\"\xc3\x28\"}");
    }
    void badManifest() {
        QFETCH(QByteArray, body);
        try {
            (void)parseManifest(body, kBase);
            QFAIL("accepted");
        } catch (const UpdateError& e) {
            QCOMPARE(e.message(), kBadManifest);
        }
    }

    void due_data() {
        QTest::addColumn<QString>("autoSetting");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("due");
        QTest::newRow("never checked, switch empty") << ""
                                                     << "" << true;
        QTest::newRow("switched off") << "0"
                                      << "" << false;
        QTest::newRow("switched on") << "1"
                                     << "" << true;
        QTest::newRow("5 h 59 min ago") << ""
                                        << "2026-12-14T06:01:00.000" << false;
        QTest::newRow("6 h ago") << ""
                                 << "2026-12-14T06:00:00.000" << true;
        QTest::newRow("micro seconds as stored") << "1"
                                                 << "2026-12-14T11:31:35.123456" << false;
        QTest::newRow("an hour ahead counts as stale") << ""
                                                       << "2026-12-14T13:00:00.000" << true;
        QTest::newRow("unreadable") << ""
                                    << "yesterday" << true;
        QTest::newRow("off beats stale") << "0"
                                         << "2020-01-01T00:00:00.000" << false;
    }
    void due() {
        QFETCH(QString, autoSetting);
        QFETCH(QString, checked);
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
        QTEST(checkDue(autoSetting, checked, now), "due");
    }

    void storedTimeReadsBack() {
        const QDateTime t(QDate(2026, 12, 14), QTime(13, 31, 35, 123));
        QCOMPARE(checkedText(t), QStringLiteral("2026-12-14T13:31:35.123"));
        QCOMPARE(parseChecked(checkedText(t)), std::optional<QDateTime>(t));
    }

    void offer_data() {
        QTest::addColumn<int>("build");
        QTest::addColumn<int>("minBuild");
        QTest::addColumn<QString>("skip");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("required");
        QTest::newRow("same build") << 18 << 0 << "" << false << false;
        QTest::newRow("older build") << 17 << 0 << "" << false << false;
        QTest::newRow("optional") << 19 << 0 << "" << true << false;
        QTest::newRow("optional skipped") << 19 << 0 << "19" << false << false;
        QTest::newRow("other build skipped") << 19 << 18 << "20" << true << false;
        QTest::newRow("required though skipped") << 19 << 19 << "19" << true << true;
        QTest::newRow("required, nothing newer") << 18 << 19 << "" << false << true;
    }
    void offer() {
        QFETCH(int, build);
        QFETCH(int, minBuild);
        QFETCH(QString, skip);
        UpdateInfo m;
        m.build = build;
        m.minBuild = minBuild;
        QTEST(shouldOffer(m, skip, 18), "offered");
        QTEST(isRequired(m, 18), "required");
    }

    void fileName_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("debian");
        QTest::newRow("plain") << "1.4.0"
                               << "Tankora-Setup-v1.4.0.exe"
                               << "tankora_1.4.0_amd64.deb";
        QTest::newRow("dash and underscore") << "1.4.0-rc_2"
                                             << "Tankora-Setup-v1.4.0-rc_2.exe"
                                             << "tankora_1.4.0-rc_2_amd64.deb";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("parent folder") << "../../evil"
                                       << ""
                                       << "";
        QTest::newRow("two dots") << "1..4"
                                  << ""
                                  << "";
        QTest::newRow("slash") << "1/4"
                               << ""
                               << "";
        QTest::newRow("backslash") << "1\\4"
                                   << ""
                                   << "";
        QTest::newRow("blank") << "1 4"
                               << ""
                               << "";
        QTest::newRow("drive") << "C:1"
                               << ""
                               << "";
    }
    void fileName() {
        QFETCH(QString, version);
        QTEST(installerName(UpdateTarget::windows(), version), "windows");
        QTEST(installerName(UpdateTarget::debian(), version), "debian");
    }

    void targets() {
        QCOMPARE(UpdateTarget::windows().manifest, QStringLiteral("latest-windows.json"));
        QCOMPARE(UpdateTarget::windows().arguments,
                 (QStringList{QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                              QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS")}));
        QVERIFY(UpdateTarget::windows().opener.isEmpty());
        QCOMPARE(UpdateTarget::debian().manifest, QStringLiteral("latest-linux.json"));
        QCOMPARE(UpdateTarget::debian().opener, QStringLiteral("xdg-open"));
    }

    void checks_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("sizeOk");
        QTest::addColumn<bool>("hashOk");
        QTest::newRow("both match") << qint64(4) << kHash << qint64(4) << kHash << true << true;
        QTest::newRow("short") << qint64(5) << kHash << qint64(4) << kHash << false << true;
        QTest::newRow("no size") << qint64(0) << kHash << qint64(0) << kHash << false << true;
        QTest::newRow("other digest")
            << qint64(4) << kHash << qint64(4) << QString(kHash).replace(0, 1, u'0') << true << false;
        QTest::newRow("63 digits") << qint64(4) << kHash.left(63) << qint64(4) << kHash.left(63) << true
                                   << false;
        QTest::newRow("no digest") << qint64(4) << "" << qint64(4) << "" << true << false;
    }
    void checks() {
        QFETCH(qint64, size);
        QFETCH(QString, sha);
        QFETCH(qint64, written);
        QFETCH(QString, digest);
        UpdateInfo m;
        m.size = size;
        m.sha256 = sha;
        QTEST(sizeMatches(m, written), "sizeOk");
        QTEST(hashMatches(m, digest.toLatin1()), "hashOk");
    }
};

TANKORA_TEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_update_rules.moc"
