// The update check and download against the real server on loopback: manifests and
// packages from its update folder, over plain HTTP for the manifest and HTTPS (a
// certificate made here and trusted by this process) for the package; a second HTTPS
// server whose certificate nobody trusts; silent peers for the time-outs.
#include "sync/updates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include <cstdio>

#include "core/version.h"
#include "data/app_state.h"
#include "fault_server.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/test_server.h"

using namespace tankora;
using namespace tankora::testing;
using namespace std::chrono_literals;

namespace {

// Records what would have been started, in order with the end of the app.
struct StubInstaller : Installer {
    QStringList events;
    QString program;
    QStringList arguments;
    QByteArray content;  // the file as it was when the installer was started
    bool startable = true;
    QByteArray sha256;  // the digest the installer was given
    bool start(QFile&, const QByteArray& digest, const QString& p, const QStringList& a,
               QString* error) override {
        events << QStringLiteral("start");
        sha256 = digest;
        program = p;
        arguments = a;
        QFile f(QFileInfo(p).isAbsolute() ? p : a.last());
        if (f.open(QIODevice::ReadOnly)) content = f.readAll();
        if (!startable) *error = QStringLiteral("no such program");
        return startable;
    }
    void quit(int code) override { events << QStringLiteral("quit %1").arg(code); }
};

// The system's start, after putting another file in the checked one's place.
struct SwappingInstaller : Installer {
    QByteArray replacement;
    QStringList events;
    bool start(QFile& verified, const QByteArray& digest, const QString& p, const QStringList& a,
               QString* error) override {
        const QString other = verified.fileName() + QStringLiteral(".other");
        QFile f(other);
        if (!f.open(QIODevice::WriteOnly) || f.write(replacement) != replacement.size()) return false;
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()) != 0)
            return false;
        events << QStringLiteral("start");
        return Installer::system().start(verified, digest, p, a, error);
    }
    void quit(int code) override { events << QStringLiteral("quit %1").arg(code); }
};

template <class T>
T waitFor(QFuture<T> f, int ms = 20000) {
    (void)QTest::qWaitFor([&] { return f.isFinished(); }, ms);
    if (!f.isFinished()) throw std::runtime_error("still running");
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
}

// The message of a failure that must come; "no failure" when it succeeded.
template <class T>
QString failureOf(QFuture<T> f, int ms = 20000) {
    try {
        waitFor(std::move(f), ms);
    } catch (const UpdateError& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// JSON written with ' for ", to keep the tables readable.
QByteArray j(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

int requestsFor(const TestServer& s, const char* path) {
    return int(s.accessLog().count(QByteArray(" GET ") + path));
}

}  // namespace

class TestUpdates : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString downloads_;
    TestServer plain_, tls_, rogue_;
    StubInstaller stub_;
    const QByteArray package_ = QByteArray("TANKORA-PACKAGE-").repeated(200000);  // 3.2 MB, several pieces

    QString sha(const QByteArray& b) const {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    }
    void publish(const QString& name, const QByteArray& body) {
        QFile f(QDir(downloads_).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
    }
    UpdateInfo goodManifest() const {
        UpdateInfo m;
        m.version = QStringLiteral("1.4.0");
        m.build = 19;
        m.url = QStringLiteral("https://127.0.0.1:%1/downloads/pkg.bin").arg(tls_.port());
        m.size = package_.size();
        m.sha256 = sha(package_);
        return m;
    }
    // The files in the temporary folder's update folders.
    QStringList downloadedFiles() const {
        QStringList out;
        QDir tmp(work_.filePath(QStringLiteral("tmp")));
        for (const QString& d : tmp.entryList({QStringLiteral("tankora_update_*")}, QDir::Dirs))
            for (const QString& f : QDir(tmp.filePath(d)).entryList(QDir::Files)) out << d + u'/' + f;
        return out;
    }

  private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        // The downloads' folders go under this test's own temporary folder.
        QVERIFY(QDir(work_.path()).mkpath(QStringLiteral("tmp")));
        qputenv("TMPDIR", work_.filePath(QStringLiteral("tmp")).toLocal8Bit());
        downloads_ = work_.filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads_));
        QString cert, key, rogueCert, rogueKey;
        QVERIFY(QDir(work_.path()).mkpath(QStringLiteral("trusted")));
        QVERIFY(QDir(work_.path()).mkpath(QStringLiteral("rogue")));
        QVERIFY(TestServer::makeCertificate(work_.filePath(QStringLiteral("trusted")), &cert, &key));
        QVERIFY(TestServer::makeCertificate(work_.filePath(QStringLiteral("rogue")), &rogueCert, &rogueKey));
        const std::string dl = downloads_.toStdString();
        QVERIFY(plain_.start({{"downloads", dl}}));
        QVERIFY(tls_.start(
            {{"downloads", dl}, {"tls_cert", cert.toStdString()}, {"tls_key", key.toStdString()}}));
        QVERIFY(rogue_.start(
            {{"downloads", dl}, {"tls_cert", rogueCert.toStdString()}, {"tls_key", rogueKey.toStdString()}}));
        // This process trusts the first certificate only, as a machine trusts a real one.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(ssl);
        publish(QStringLiteral("pkg.bin"), package_);
        Updates::setInstaller(&stub_);
        Updates::setTimeoutsForTest({2000ms, 2000ms, 2000ms, 1000ms});
        qputenv("TANKORA_SERVICE_URL", plain_.base().toUtf8());
    }
    void init() {
        // Qt reports a reply's error twice when the reply is aborted after it failed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        stub_ = StubInstaller();
        QDir tmp(work_.filePath(QStringLiteral("tmp")));
        for (const QString& d : tmp.entryList({QStringLiteral("tankora_update_*")}, QDir::Dirs))
            QVERIFY(QDir(tmp.filePath(d)).removeRecursively());
        Updates::setTargetForTest(UpdateTarget::windows());
    }
    void cleanupTestCase() { Updates::setInstaller(nullptr); }

    void serverBaseIsTheServiceOrigin() {
        QCOMPARE(Updates::serverBase(), QStringLiteral("http://127.0.0.1:%1").arg(plain_.port()));
    }

    void fetch_data() {
        QTest::addColumn<QString>("manifest");  // the file the server holds, or none
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("build");
        QTest::newRow("no manifest") << QString() << QByteArray() << "HTTP 404" << 0;
        QTest::newRow("not an object")
            << "latest-windows.json" << QByteArray("[19]") << update_rules::kBadManifest << 0;
        QTest::newRow("not json") << "latest-windows.json" << QByteArray("build 19")
                                  << update_rules::kBadManifest << 0;
        QTest::newRow("linux name only") << "latest-linux.json" << j("{'build':19}") << "HTTP 404" << 0;
        QTest::newRow("good") << "latest-windows.json"
                              << j("{'version':'1.4.0','build':19,'url':'/downloads/pkg.bin'}") << QString()
                              << 19;
    }
    void fetch() {
        QFETCH(QString, manifest);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        for (const char* n : {"latest-windows.json", "latest-linux.json"})
            QFile::remove(QDir(downloads_).filePath(QString::fromLatin1(n)));
        if (!manifest.isEmpty()) publish(manifest, body);
        if (!error.isEmpty()) {
            QCOMPARE(failureOf(Updates::fetch()), error);
            return;
        }
        const UpdateInfo m = waitFor(Updates::fetch());
        QTEST(m.build, "build");
        QCOMPARE(m.url, Updates::serverBase() + QStringLiteral("/downloads/pkg.bin"));
    }

    void linuxManifestName() {
        Updates::setTargetForTest(UpdateTarget::debian());
        publish(QStringLiteral("latest-linux.json"), j("{'version':'1.4.0','build':21}"));
        QCOMPARE(waitFor(Updates::fetch()).build, 21);
    }

    void fetchOverUntrustedTlsFails() {
        publish(QStringLiteral("latest-windows.json"), j("{'build':19}"));
        qputenv("TANKORA_SERVICE_URL", rogue_.base().toUtf8());
        const QString error = failureOf(Updates::fetch());
        qputenv("TANKORA_SERVICE_URL", plain_.base().toUtf8());
        QVERIFY2(error != QStringLiteral("no failure"), qPrintable(error));
        QCOMPARE(requestsFor(rogue_, "/downloads/"), 0);
    }

    void stalledManifestTimesOut() {
        // Headers that promise a body that never comes.
        FaultServer peer(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"build\":"),
                         FaultServer::Mode::headersOnly);
        qputenv("TANKORA_SERVICE_URL", peer.base().toUtf8());
        QElapsedTimer t;
        t.start();
        const QString error = failureOf(Updates::fetch());
        qputenv("TANKORA_SERVICE_URL", plain_.base().toUtf8());
        QCOMPARE(error, update_rules::kTimeout);
        QVERIFY(t.elapsed() < 8000);
    }

    void goodDownloadStartsTheInstallerThenEnds() {
        QList<double> progress;
        waitFor(Updates::downloadAndInstall(goodManifest(), [&](double v) { progress << v; }));
        QCOMPARE(stub_.events, (QStringList{QStringLiteral("start"), QStringLiteral("quit 0")}));
        QCOMPARE(QFileInfo(stub_.program).fileName(), QStringLiteral("Tankora-Setup-v1.4.0.exe"));
        QVERIFY(QFileInfo(stub_.program).absolutePath().contains(QStringLiteral("/tankora_update_")));
        QCOMPARE(stub_.arguments, UpdateTarget::windows().arguments);
        QCOMPARE(stub_.content, package_);
        // The digest the bytes were checked against, for an installer that checks again.
        QCOMPARE(stub_.sha256, QCryptographicHash::hash(package_, QCryptographicHash::Sha256).toHex());
        // How many pieces it comes in is the network's business (on a loaded machine the
        // whole body can arrive in one read); it ends at 1 and never goes back.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

#ifdef Q_OS_UNIX
    // What runs is what was checked, read through the download's own handle, even when
    // another file has taken its name in between.
    void theCheckedBytesStartNotWhatTookTheirName() {
        const QString mark = work_.filePath(QStringLiteral("ran.txt"));
        qputenv("TANKORA_TEST_MARK", mark.toLocal8Bit());
        const QByteArray script = "#!/bin/sh\nprintf '%s' \"checked $*\" > \"$TANKORA_TEST_MARK\"\n";
        publish(QStringLiteral("installer.sh"), script);
        UpdateInfo m = goodManifest();
        m.url = QStringLiteral("https://127.0.0.1:%1/downloads/installer.sh").arg(tls_.port());
        m.size = script.size();
        m.sha256 = sha(script);
        SwappingInstaller swapping;
        swapping.replacement = "#!/bin/sh\nprintf swapped > \"$TANKORA_TEST_MARK\"\n";
        Updates::setInstaller(&swapping);
        waitFor(Updates::downloadAndInstall(m, {}));
        Updates::setInstaller(&stub_);
        QCOMPARE(swapping.events, (QStringList{QStringLiteral("start"), QStringLiteral("quit 0")}));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(mark).size() > 0; }, 10000));
        QFile ran(mark);
        QVERIFY(ran.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(ran.readAll()),
                 QStringLiteral("checked ") + UpdateTarget::windows().arguments.join(u' '));
    }
#endif

    void debianPackageGoesToTheOpener() {
        Updates::setTargetForTest(UpdateTarget::debian());
        waitFor(Updates::downloadAndInstall(goodManifest(), {}));
        QCOMPARE(stub_.program, QStringLiteral("xdg-open"));
        QCOMPARE(stub_.arguments.size(), 1);
        QCOMPARE(QFileInfo(stub_.arguments[0]).fileName(), QStringLiteral("tankora_1.4.0_amd64.deb"));
        QCOMPARE(stub_.content, package_);
        QCOMPARE(stub_.events.last(), QStringLiteral("quit 0"));
    }

    void refused_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("requested");  // whether the package was asked for
        QTest::newRow("size too big") << "size+1" << update_rules::kNotComplete << true;
        QTest::newRow("no size") << "size=0" << update_rules::kNotComplete << true;
        QTest::newRow("other checksum") << "sha=other" << update_rules::kDamaged << true;
        QTest::newRow("no checksum") << "sha=" << update_rules::kDamaged << true;
        QTest::newRow("http address") << "http" << update_rules::kNotSecure << false;
        QTest::newRow("version leaves the folder") << "version=../../x" << update_rules::kBadVersion << false;
        QTest::newRow("missing package") << "404"
                                         << "HTTP 404" << true;
    }
    void refused() {
        QFETCH(QString, change);
        UpdateInfo m = goodManifest();
        if (change == QLatin1String("size+1")) m.size += 1;
        if (change == QLatin1String("size=0")) m.size = 0;
        if (change == QLatin1String("sha=other")) m.sha256 = sha("other");
        if (change == QLatin1String("sha=")) m.sha256.clear();
        if (change == QLatin1String("http"))
            m.url = QStringLiteral("http://127.0.0.1:%1/downloads/pkg.bin").arg(plain_.port());
        if (change == QLatin1String("version=../../x")) m.version = QStringLiteral("../../x");
        if (change == QLatin1String("404"))
            m.url.replace(QStringLiteral("pkg.bin"), QStringLiteral("nope.bin"));
        const int before = requestsFor(tls_, "/downloads/") + requestsFor(plain_, "/downloads/pkg");
        QTEST(failureOf(Updates::downloadAndInstall(m, {})), "error");
        QVERIFY(stub_.events.isEmpty());
        QVERIFY2(downloadedFiles().isEmpty(), qPrintable(downloadedFiles().join(u' ')));
        // The service writes a request's log line after its answer: one that was asked
        // for may land a moment after the failure came back.
        QFETCH(bool, requested);
        const auto asked = [&] {
            return requestsFor(tls_, "/downloads/") + requestsFor(plain_, "/downloads/pkg") > before;
        };
        if (requested)
            QTRY_VERIFY(asked());
        else
            QVERIFY(!asked());
    }

    // A server that sends more than the manifest says: the download ends as soon as the
    // body passes the size, and the temporary folder never holds more than that.
    void bodyLongerThanTheSizeEndsThere() {
        publish(QStringLiteral("long.bin"), package_.repeated(4));
        UpdateInfo m = goodManifest();
        m.url.replace(QStringLiteral("pkg.bin"), QStringLiteral("long.bin"));
        const QString tmp = work_.filePath(QStringLiteral("tmp"));
        qint64 largest = 0;
        int reports = 0;
        const QString error = failureOf(Updates::downloadAndInstall(m, [&](double) {
            ++reports;
            for (const QString& f : downloadedFiles())
                largest = qMax(largest, QFileInfo(QDir(tmp).filePath(f)).size());
        }));
        QCOMPARE(error, update_rules::kNotComplete);
        QVERIFY2(largest <= m.size,
                 qPrintable(
                     QStringLiteral("%1 bytes of %2 after %3 pieces").arg(largest).arg(m.size).arg(reports)));
        QVERIFY(stub_.events.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void untrustedCertificateIsRefused() {
        UpdateInfo m = goodManifest();
        m.url = QStringLiteral("https://127.0.0.1:%1/downloads/pkg.bin").arg(rogue_.port());
        const QString error = failureOf(Updates::downloadAndInstall(m, {}));
        QVERIFY2(error != QStringLiteral("no failure") && error != update_rules::kDamaged &&
                     error != update_rules::kNotComplete,
                 qPrintable(error));
        QVERIFY(stub_.events.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
        QCOMPARE(requestsFor(rogue_, "/downloads/"), 0);
    }

    void stalledDownloadIsNotComplete() {
        FaultServer silent(QByteArray(), FaultServer::Mode::silent);
        UpdateInfo m = goodManifest();
        m.url = QStringLiteral("https://127.0.0.1:%1/downloads/pkg.bin").arg(silent.serverPort());
        QElapsedTimer t;
        t.start();
        QCOMPARE(failureOf(Updates::downloadAndInstall(m, {})), update_rules::kNotComplete);
        QVERIFY(t.elapsed() < 8000);
        QVERIFY(stub_.events.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void installerThatCannotStartKeepsTheApp() {
        stub_.startable = false;
        const QString error = failureOf(Updates::downloadAndInstall(goodManifest(), {}));
        QCOMPARE(error, QStringLiteral("The installer could not be started: no such program"));
        QCOMPARE(stub_.events, QStringList{QStringLiteral("start")});
    }

    void autoCheck_data() {
        QTest::addColumn<QString>("autoSetting");
        QTest::addColumn<int>("checkedAgoS");  // -1: never checked
        QTest::addColumn<QString>("skip");
        QTest::addColumn<QByteArray>("manifest");  // empty: none on the server
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("stored");  // update_checked moved to now
        const QByteArray optional(j("{'version':'1.4.0','build':19,'min_build':0}"));
        const QByteArray required(j("{'version':'1.4.0','build':19,'min_build':19}"));
        const QByteArray same(j("{'version':'1.3.0','build':18}"));
        QTest::newRow("first check offers") << "" << -1 << "" << optional << true << true << true;
        QTest::newRow("switched off") << "0" << -1 << "" << optional << false << false << false;
        QTest::newRow("switched on") << "1" << -1 << "" << optional << true << true << true;
        QTest::newRow("5 h 59 min after") << "" << 21540 << "" << required << false << false << false;
        QTest::newRow("6 h after") << "" << 21600 << "" << optional << true << true << true;
        QTest::newRow("clock set back: stored time ahead")
            << "" << -3600 << "" << required << true << true << true;
        QTest::newRow("same build") << "" << -1 << "" << same << true << false << true;
        QTest::newRow("optional skipped") << "" << -1 << "19" << optional << true << false << true;
        QTest::newRow("required though skipped") << "" << -1 << "19" << required << true << true << true;
        QTest::newRow("failed read") << "" << -1 << "" << QByteArray() << true << false << false;
    }
    void autoCheck() {
        QFETCH(QString, autoSetting);
        QFETCH(int, checkedAgoS);
        QFETCH(QString, skip);
        QFETCH(QByteArray, manifest);
        freshShop();
        AppState app;
        app.loadNow();
        const QDateTime now(QDate(2026, 12, 14), QTime(13, 31, 35, 123));
        const QString checked =
            checkedAgoS == -1 ? QString() : update_rules::checkedText(now.addSecs(-checkedAgoS));
        app.saveNow({{QStringLiteral("update_auto"), autoSetting},
                     {QStringLiteral("update_checked"), checked},
                     {QStringLiteral("update_skip"), skip}});
        QFile::remove(QDir(downloads_).filePath(QStringLiteral("latest-windows.json")));
        if (!manifest.isEmpty()) publish(QStringLiteral("latest-windows.json"), manifest);
        const int before = requestsFor(plain_, "/downloads/latest-windows.json");
        const std::optional<UpdateInfo> offer = waitFor(Updates::autoCheck(app, now));
        QTEST(requestsFor(plain_, "/downloads/latest-windows.json") > before, "fetched");
        QTEST(offer.has_value(), "offered");
        if (offer) QCOMPARE(offer->build, 19);
        QFETCH(bool, stored);
        QCOMPARE(app.setting(QStringLiteral("update_checked")),
                 stored ? update_rules::checkedText(now) : checked);
    }

    void serverRefusesNamesOutsideTheFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("the package") << "/downloads/pkg.bin" << 200;
        QTest::newRow("parent") << "/downloads/%2E%2E%2Fconfig.json" << 404;
        QTest::newRow("dot file") << "/downloads/.hidden" << 404;
        QTest::newRow("sub folder") << "/downloads/sub/pkg.bin" << 404;
        QTest::newRow("link out of the folder") << "/downloads/escape.json" << 404;
        QTest::newRow("no name") << "/downloads/" << 404;
    }
    void serverRefusesNamesOutsideTheFolder() {
        QFETCH(QString, path);
        publish(QStringLiteral(".hidden"), "secret");
        QDir(downloads_).mkpath(QStringLiteral("sub"));
        QFile::copy(QDir(downloads_).filePath(QStringLiteral("pkg.bin")),
                    QDir(downloads_).filePath(QStringLiteral("sub/pkg.bin")));
        QFile::link(QDir(plain_.folder()).filePath(QStringLiteral("config.json")),
                    QDir(downloads_).filePath(QStringLiteral("escape.json")));
        QNetworkAccessManager net;
        QNetworkRequest rq(QUrl(Updates::serverBase() + path, QUrl::StrictMode));
        rq.setRawHeader("range", "bytes=0-15");
        QNetworkReply* reply = net.get(rq);
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        const int got = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        QFETCH(int, status);
        if (status == 200) {
            // A range is honoured: the first 16 bytes of the package.
            QCOMPARE(got, 206);
            QCOMPARE(body, package_.left(16));
        } else {
            QCOMPARE(got, status);
            QVERIFY(!body.contains("secret") && !body.contains("listen"));
        }
    }
};

TANKORA_TEST_MAIN(TestUpdates)
#include "tst_updates.moc"
