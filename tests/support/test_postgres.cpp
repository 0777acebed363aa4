/*
 * Runs a throwaway PostgreSQL cluster for tests by starting the installed initdb, postgres,
 * pg_isready and psql as child processes. start() comes first: it initialises a data folder in
 * dir_, then launches the server on a probed loopback port and polls until it answers. conninfo(),
 * createDatabase() and sql() then address that port. Under root, initdb and postgres are switched
 * to the user nobody, while the clients run as the test process.
 */
#include "support/test_postgres.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace tankora::testing {
namespace {

// The process-wide cluster of shared(). It stays empty until a start succeeds, so a failed start
// is tried again on the next call.
std::unique_ptr<TestPostgres> g_shared;

// A port nobody listens on now; the server takes it a moment later.
int freePort() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is closed so the server can bind that port, and 0 is returned when bind or getsockname
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Who the cluster runs as: ourselves, or "nobody" when we are root.
struct Owner {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Owner owner() {
    Owner o;
    if (::geteuid() != 0) return o;
    if (const passwd* pw = ::getpwnam("nobody")) {
        o.switchUser = true;
        o.uid = pw->pw_uid;
        o.gid = pw->pw_gid;
    }
    return o;
}

// Drops to the cluster's owner in the child, then asks for SIGQUIT (PostgreSQL's
// immediate shutdown) when the test process dies; a change of user clears that
// request, so it comes second.
void prepareChild(QProcess& p, const Owner& o) {
    p.setChildProcessModifier([o] {
        if (o.switchUser) {
            // Groups go first, then the group id, then the user id, because after setuid the
            // process may no longer change them. Exit code 126 makes run() report a failure.
            if (::setgroups(0, nullptr) != 0 || ::setgid(o.gid) != 0 || ::setuid(o.uid) != 0) ::_exit(126);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

}  // namespace

QString TestPostgres::binDir() {
    const QString env = qEnvironmentVariable("TANKORA_PG_BIN");
    if (!env.isEmpty()) return env;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Versions compare as numbers, so "16" ranks above "9", which a text sort would not do. The
    // reverse walk then returns the newest folder that has an initdb.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = root.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb"))) return bin;
    }
    return QString();
}

TestPostgres* TestPostgres::shared(QString* why) {
    if (!g_shared) {
        auto pg = std::make_unique<TestPostgres>();
        // On failure, pg's destructor stops anything it started, and g_shared stays empty.
        if (!pg->start(why)) return nullptr;
        g_shared = std::move(pg);
        // Stopped with the application object, while Qt can still wait for the process.
        qAddPostRoutine([] { g_shared.reset(); });
    }
    return g_shared.get();
}

bool TestPostgres::run(const QString& program, const QStringList& args, QString* output, bool asOwner) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir_.path());
    if (asOwner) prepareChild(p, owner());
    p.start(binDir() + QLatin1Char('/') + program, args);
    // True only when the program started within 10 s, ended within 120 s and exited normally with
    // code 0. The merged channels put error text into `output` as well.
    const bool ok = p.waitForStarted(10000) && p.waitForFinished(120000) &&
                    p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

bool TestPostgres::start(QString* why) {
    if (binDir().isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)");
        return false;
    }
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    const Owner o = owner();
    // initdb running as nobody has to create the data folder inside dir_, so that folder is handed
    // over first.
    if (o.switchUser && ::chown(QFile::encodeName(dir_.path()).constData(), o.uid, o.gid) != 0) {
        *why = QStringLiteral("cannot hand the cluster's folder to nobody");
        return false;
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    QString out;
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("tankora"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
             &out, true)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // A port can be taken between our probe and the server's bind: then try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt gets a fresh port and a fresh QProcess. The log is opened for appending, so
        // the messages of earlier attempts remain for the failure report.
        port_ = freePort();
        postgres_ = std::make_unique<QProcess>();
        postgres_->setWorkingDirectory(dir_.path());
        postgres_->setStandardOutputFile(dir_.filePath(QStringLiteral("postgres.log")), QIODevice::Append);
        postgres_->setStandardErrorFile(dir_.filePath(QStringLiteral("postgres.log")), QIODevice::Append);
        prepareChild(*postgres_, o);
        // Durability is not under test here: no flushes, which keeps a busy machine fast.
        postgres_->start(
            binDir() + QStringLiteral("/postgres"),
            {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(port_), QStringLiteral("-c"),
             QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
             QStringLiteral("unix_socket_directories=") + dir_.path(), QStringLiteral("-c"),
             QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
             QStringLiteral("-c"), QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
             QStringLiteral("shared_buffers=32MB"), QStringLiteral("-c"),
             QStringLiteral("max_connections=200")});
        // A program that cannot be launched will not do better on another port, so the retries end
        // here.
        if (!postgres_->waitForStarted(10000)) break;
        QDeadlineTimer deadline(60000);
        // Polls pg_isready every 100 ms for up to 60 s, but only while the server runs. A server
        // that exited, for example on a taken port, is stopped and the next attempt begins.
        while (!deadline.hasExpired() && postgres_->state() == QProcess::Running) {
            if (run(QStringLiteral("pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(port_)},
                    nullptr, false))
                return true;
            QThread::msleep(100);
        }
        stop();
    }
    QFile log(dir_.filePath(QStringLiteral("postgres.log")));
    *why = QStringLiteral("postgres did not come up: ") +
           (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString());
    return false;
}

TestPostgres::~TestPostgres() {
    stop();
}

void TestPostgres::stop() {
    if (!postgres_) return;
    if (postgres_->state() != QProcess::NotRunning) {
        // SIGINT is the fast shutdown: open sessions are ended, not waited for.
        ::kill(pid_t(postgres_->processId()), SIGINT);
        if (!postgres_->waitForFinished(15000)) {
            postgres_->kill();
            postgres_->waitForFinished(5000);
        }
    }
    postgres_.reset();
}

QString TestPostgres::conninfo(const QString& db) const {
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=tankora connect_timeout=10")
        .arg(port_)
        .arg(db);
}

QString TestPostgres::createDatabase() {
    // Combines the pid with a counter per object, e.g. pid 4321 gives t4321_1, then t4321_2.
    const QString name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++databases_);
    QString out;
    if (!sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name, &out)) {
        qWarning("CREATE DATABASE failed: %s", qPrintable(out));
        return QString();
    }
    return name;
}

bool TestPostgres::sql(const QString& db, const QString& statement, QString* output) const {
    // -X skips any psqlrc, and -A with -t prints bare unaligned rows. ON_ERROR_STOP=1 turns an SQL
    // error into a non-zero exit, which run() reports as false.
    return run(
        QStringLiteral("psql"),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
         QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
         QStringLiteral("tankora"), QStringLiteral("-d"), db, QStringLiteral("-c"), statement},
        output, false);
}

}  // namespace tankora::testing
