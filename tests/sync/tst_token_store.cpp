// The sign-in token file: what reads as no sign-in, the private file and folder it is
// written as, an older plain file protected on its first read, deletion by an empty token;
// then the same with a secret service (a private session bus and GNOME Keyring started
// here), where the file only names the keyring's item.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "held_protector.h"
#include "support/test_env.h"
#include "sync/secret_protector.h"
#include "sync/secret_service.h"
#include "sync/token_store.h"

using namespace tankora;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

void put(const QString& path, const QByteArray& bytes, int mode) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

// A session bus of our own with GNOME Keyring's secret service on it, its login keyring
// unlocked, in a temporary home; both stopped when the fixture goes.
class Keyring {
  public:
    ~Keyring() {
        // The daemon leaves the process it was started as; as the subreaper this
        // process gets it back as a child, to stop and reap it.
        if (daemon_ > 0 && daemon_ != pid_t(keyring_.processId())) {
            ::kill(daemon_, SIGTERM);
            int waited = 0;
            while (::waitpid(daemon_, nullptr, WNOHANG) == 0 && waited++ < 50) QThread::msleep(100);
            if (waited > 50) {
                ::kill(daemon_, SIGKILL);
                ::waitpid(daemon_, nullptr, 0);
            }
        }
        for (QProcess* p : {&keyring_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // The bus address, "" when the service did not come up.
    QString start() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A bus with no service folders: nothing is started on demand, so no keyring of
        // the real home directory can come up beside ours.
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        {
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly)) return {};
            f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=" +
                    QFile::encodeName(dir_.filePath(QStringLiteral("bus"))) +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n");
        }
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(10000)) return {};
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            bus_.waitForReadyRead(100);
            line += bus_.readAllStandardOutput();
        }
        const QString address = QString::fromUtf8(line).trimmed();
        if (address.isEmpty()) {
            qWarning() << "no bus address:" << bus_.readAllStandardError();
            return {};
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        QDir().mkpath(dir_.filePath(QStringLiteral("home")));
        keyring_.setProcessEnvironment(env);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        if (!keyring_.waitForStarted(10000)) return {};
        // --unlock reads the new login keyring's password from standard input.
        keyring_.write("test-password");
        keyring_.closeWriteChannel();
        for (int i = 0; i < 100; ++i) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                       QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("string:default")});
            ask.waitForFinished(5000);
            if (ask.exitCode() == 0 && ask.readAllStandardOutput().contains("/collection/login")) {
                daemon_ = ownerPid(env);
                return daemon_ > 0 ? address : QString();
            }
            QTest::qWait(100);
        }
        qWarning() << "no secret service:" << keyring_.readAllStandardError() << keyring_.state();
        return {};
    }

  private:
    // The process that owns the secret service's name on our bus.
    static pid_t ownerPid(const QProcessEnvironment& env) {
        QProcess ask;
        ask.setProcessEnvironment(env);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(5000);
        const QByteArray out = ask.readAllStandardOutput();
        const qsizetype at = out.indexOf("uint32 ");
        return at < 0 ? 0 : pid_t(out.mid(at + 7).trimmed().toLongLong());
    }

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    pid_t daemon_ = 0;
};

// A stand-in for the system's protector the host gives: a blob is "blob:" and the text
// with every byte flipped; anything else does not open. `refuses` makes it fail.
struct FlipProtector : SecretProtector {
    bool refuses = false;
    static std::string flip(std::string_view s) {
        std::string out(s);
        for (char& c : out) c = char(~c);
        return out;
    }
    std::optional<std::string> protect(std::string_view plain) const override {
        if (refuses) return std::nullopt;
        return "blob:" + flip(plain);
    }
    std::optional<std::string> unprotect(std::string_view blob) const override {
        if (refuses || !blob.starts_with("blob:")) return std::nullopt;
        return flip(blob.substr(5));
    }
};

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The keyring item the token file names; "" when it names none.
QString itemOf(const QString& path) {
    const auto j = nlohmann::json::parse(contentOf(path).toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("secret_service") || !j["secret_service"].is_string()) return {};
    return QString::fromStdString(j["secret_service"].get<std::string>());
}

}  // namespace

class TstTokenStore : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString folder_;
    QString file_;

  private slots:
    void initTestCase() {
        // Never the desktop's own keyring: the secret service case starts its own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tankora-test-bus");
        // libsecret is opened by the first look for a secret service, not at start.
        QVERIFY(!testing::libraryLoaded(QStringLiteral("libsecret-1.so")));
        QCOMPARE(token_store::currentForm(), token_store::Form::file);
        QVERIFY(testing::libraryLoaded(QStringLiteral("libsecret-1.so")));
    }

    void init() {
        folder_ = root_.filePath(QStringLiteral("data"));
        QDir(folder_).removeRecursively();
        QVERIFY(QDir().mkpath(folder_));
        QVERIFY(::chmod(QFile::encodeName(folder_).constData(), 0755) == 0);
        file_ = folder_ + QStringLiteral("/tkr_auth.json");
    }

    // Whatever is not a JSON object with a token reads as no sign-in; a token that is
    // no text is read in its text form.
    void reads_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << QByteArray("{\"token\":\"abc-123\"}") << QStringLiteral("abc-123");
        QTest::newRow("number") << QByteArray("{\"token\":42}") << QStringLiteral("42");
        QTest::newRow("null") << QByteArray("{\"token\":null}") << QString();
        QTest::newRow("no token") << QByteArray("{\"tok\":\"abc\"}") << QString();
        QTest::newRow("array") << QByteArray("[\"abc\"]") << QString();
        QTest::newRow("text") << QByteArray("\"abc\"") << QString();
        QTest::newRow("cut short") << QByteArray("{\"token\":\"ab") << QString();
        QTest::newRow("binary") << QByteArray("\x00\xff\x10\x01", 4) << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void reads() {
        QFETCH(QByteArray, content);
        QFETCH(QString, token);
        put(file_, content, 0600);
        QCOMPARE(token_store::read(file_), token);
    }

    void missingFile() {
        QCOMPARE(token_store::read(file_), QString());
        QCOMPARE(token_store::read(root_.filePath(QStringLiteral("nowhere/tkr_auth.json"))), QString());
    }

    // Written as a private file in a private folder, replaced whole, nothing left
    // beside it; a later write replaces the token.
    void writesPrivately() {
        token_store::write(file_, QStringLiteral("first"));
        QCOMPARE(modeOf(file_), 0600);
        QCOMPARE(modeOf(folder_), 0700);
        QCOMPARE(token_store::read(file_), QStringLiteral("first"));
        token_store::write(file_, QStringLiteral("second \"quoted\""));
        QCOMPARE(token_store::read(file_), QStringLiteral("second \"quoted\""));
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tkr_auth.json")});
        QCOMPARE(modeOf(file_), 0600);
    }

    // A plain file of an older install, readable by everyone in an open folder, is
    // read once and rewritten protected.
    void plainFileProtected() {
        put(file_, "{\"token\":\"old-install\"}", 0644);
        QCOMPARE(modeOf(folder_), 0755);
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));
        QCOMPARE(modeOf(folder_), 0700);
        QCOMPARE(modeOf(file_), 0600);
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));
    }

    // An empty token deletes the file; with no file it is no failure.
    void emptyDeletes() {
        token_store::write(file_, QStringLiteral("t"));
        QVERIFY(QFileInfo::exists(file_));
        token_store::write(file_, QString());
        QVERIFY(!QFileInfo::exists(file_));
        token_store::write(file_, QString());
        QCOMPARE(token_store::read(file_), QString());
    }

    // A folder that cannot be made fails the write instead of pretending.
    void unwritableFails() {
        const QString blocker = root_.filePath(QStringLiteral("blocker"));
        put(blocker, "x", 0600);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 token_store::write(blocker + QStringLiteral("/tkr_auth.json"), QStringLiteral("t")));
    }

    // With the host's protector the file holds its blob, never the token in the clear;
    // an older plain file is read once and rewritten as a blob; what does not open reads
    // as no sign-in; a refused protection fails the write and leaves the old file.
    void hostsProtector() {
        auto protector = std::make_shared<FlipProtector>();
        token_store::setProtector(protector);
        const auto restore = qScopeGuard([] { token_store::setProtector(nullptr); });
        QCOMPARE(token_store::currentForm(), token_store::Form::systemProtector);

        token_store::write(file_, QStringLiteral("protected-token"));
        QByteArray bytes = contentOf(file_);
        QVERIFY(bytes.startsWith("blob:"));
        QVERIFY(!bytes.contains("protected-token"));
        QCOMPARE(QByteArray::fromStdString(*protector->unprotect(bytes.toStdString())),
                 QByteArray("{\"token\":\"protected-token\"}"));
        QCOMPARE(token_store::read(file_), QStringLiteral("protected-token"));

        put(file_, "{\"token\":\"old-install\"}", 0644);
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));
        bytes = contentOf(file_);
        QVERIFY(bytes.startsWith("blob:"));
        QVERIFY(!bytes.contains("old-install"));
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));

        protector->refuses = true;
        QCOMPARE(token_store::read(file_), QString());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, token_store::write(file_, QStringLiteral("new")));
        QCOMPARE(contentOf(file_), bytes);
        protector->refuses = false;

        put(file_, "blob-of-another-kind", 0600);
        QCOMPARE(token_store::read(file_), QString());
        put(file_, "{\"token\":\"a\"", 0600);
        QCOMPARE(token_store::read(file_), QString());

        token_store::write(file_, QString());
        QVERIFY(!QFileInfo::exists(file_));

        token_store::setProtector(nullptr);
        QCOMPARE(token_store::currentForm(), token_store::Form::file);
    }

    // The store's own thread runs every call in the order asked, never beside another
    // and never on the caller's thread: a read asked after a held store waits for it and
    // reads what it stored; taking reads and deletes in one step; a failure reaches its
    // future.
    void laterRunsInOrder() {
        const auto held = std::make_shared<testing::HeldProtector>();
        token_store::setProtector(held);
        const auto restore = qScopeGuard([&] {
            held->release(100);
            token_store::setProtector(nullptr);
        });
        const QFuture<void> first = token_store::writeLater(file_, QStringLiteral("first"));
        const QFuture<QString> read1 = token_store::readLater(file_);
        QVERIFY(QTest::qWaitFor([&] { return held->entered() == 1; }, 10000));
        QTest::qWait(100);
        // Beside the held store, the read would already have found no file.
        QVERIFY(!first.isFinished());
        QVERIFY(!read1.isFinished());
        const QFuture<void> second = token_store::writeLater(file_, QStringLiteral("second"));
        const QFuture<QString> read2 = token_store::readLater(file_);
        const QFuture<QString> taken = token_store::takeLater(file_);
        const QFuture<QString> read3 = token_store::readLater(file_);
        held->release(100);
        QVERIFY(QTest::qWaitFor([&] { return read3.isFinished(); }, 10000));
        QVERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(read1.result(), QStringLiteral("first"));
        QCOMPARE(read2.result(), QStringLiteral("second"));
        QCOMPARE(taken.result(), QStringLiteral("second"));
        QCOMPARE(read3.result(), QString());
        QVERIFY(!QFileInfo::exists(file_));
        // store, read, store, read, take (its read): the plain reads of no file ask nothing.
        QCOMPARE(held->entered(), 5);
        QVERIFY(!held->ranOn(QThread::currentThread()));

        const QString blocker = root_.filePath(QStringLiteral("blocker"));
        put(blocker, "x", 0600);
        QFuture<void> refused = token_store::writeLater(blocker + QStringLiteral("/tkr_auth.json"), QStringLiteral("t"));
        QVERIFY(QTest::qWaitFor([&] { return refused.isFinished(); }, 10000));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, refused.waitForFinished());
    }

    // With a secret service the token lives there and the private file names its item;
    // a new token replaces the item, an older plain file moves in, a file naming an item
    // the keyring lacks (another user's, another computer's) reads as no sign-in.
    void secretService() {
        Keyring keyring;
        const QString address = keyring.start();
        QVERIFY2(!address.isEmpty(), "the private keyring did not come up");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QCOMPARE(token_store::currentForm(), token_store::Form::secretService);

        token_store::write(file_, QStringLiteral("kept-in-keyring"));
        const QString first = itemOf(file_);
        QVERIFY(!first.isEmpty());
        QVERIFY(!contentOf(file_).contains("kept-in-keyring"));
        QCOMPARE(modeOf(file_), 0600);
        QCOMPARE(modeOf(folder_), 0700);
        QCOMPARE(secret_service::lookup(first), std::optional<QString>(QStringLiteral("kept-in-keyring")));
        QCOMPARE(token_store::read(file_), QStringLiteral("kept-in-keyring"));

        token_store::write(file_, QStringLiteral("second"));
        const QString second = itemOf(file_);
        QVERIFY(second != first);
        QCOMPARE(secret_service::lookup(first), std::nullopt);
        QCOMPARE(token_store::read(file_), QStringLiteral("second"));

        token_store::write(file_, QString());
        QVERIFY(!QFileInfo::exists(file_));
        QCOMPARE(secret_service::lookup(second), std::nullopt);

        put(file_, "{\"token\":\"old-install\"}", 0644);
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));
        const QString moved = itemOf(file_);
        QVERIFY(!moved.isEmpty());
        QVERIFY(!contentOf(file_).contains("old-install"));
        QCOMPARE(secret_service::lookup(moved), std::optional<QString>(QStringLiteral("old-install")));
        QCOMPARE(token_store::read(file_), QStringLiteral("old-install"));

        put(file_, "{\"secret_service\":\"0123456789abcdef0123456789abcdef\"}", 0600);
        QCOMPARE(token_store::read(file_), QString());
    }
};

TANKORA_TEST_MAIN(TstTokenStore)
#include "tst_token_store.moc"
