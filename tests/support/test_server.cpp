/*
 * Runs the tankora-server program as a child process for tests, configured by a JSON file in dir_.
 * start() merges the caller's config over defaults and picks the store: a fresh database on the
 * shared PostgreSQL cluster, or a SQLite file in dir_. It then writes config.json and calls
 * launch(), which starts the program and learns its port from a port file. restart() and cli()
 * reuse that config.json, and sql(), lastCode(), mailCount() and accessLog() read the server's
 * database and files afterwards.
 */
#include "support/test_server.h"

#include "support/test_env.h"
#include "support/test_postgres.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>

namespace tankora::testing {

bool TestServer::start(const nlohmann::ordered_json& config) {
    // Port 0 lets the system choose a free port, which the server reports through the port file
    // that launch() waits for.
    nlohmann::ordered_json c = {{"listen", "127.0.0.1:0"},
                                {"password_hash", "fast"},
                                {"access_log", "access.log"},
                                {"mail", {{"mode", "dir"}, {"dir", "outbox"}}}};
    // Each top-level key of `config` replaces its default whole, so a given "mail" object is not
    // merged with the default one.
    for (const auto& [k, v] : config.items()) c[k] = v;
    // A config that already names a database keeps it, so a second server can share another's
    // data.
    if (onPostgres() && !c.contains("database")) {
        QString why;
        TestPostgres* pg = TestPostgres::shared(&why);
        if (!pg) {
            qWarning("no PostgreSQL for the server: %s", qPrintable(why));
            return false;
        }
        pgDatabase_ = pg->createDatabase();
        if (pgDatabase_.isEmpty()) return false;
        c["store"] = "postgres";
        c["database"] = pg->conninfo(pgDatabase_).toStdString();
    } else if (c.value("store", "") == "postgres") {
        // A second server on another's database.
        const std::string info = c.value("database", "");
        const auto at = info.find("dbname=");
        if (at != std::string::npos)
            pgDatabase_ = QString::fromStdString(info.substr(at + 7, info.find(' ', at) - at - 7));
    }
    tls_ = c.contains("tls_cert");
    config_ = c;
    const QString cfg = dir_.filePath(QStringLiteral("config.json"));
    {
        // The block closes and flushes the file before the server reads it.
        QFile f(cfg);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QByteArray::fromStdString(c.dump(2)));
    }
    return launch();
}

bool TestServer::launch() {
    const QString cfg = dir_.filePath(QStringLiteral("config.json"));
    const QString portFile = dir_.filePath(QStringLiteral("port"));
    // An old port file from a previous run is removed, so the loop below cannot read a stale port.
    QFile::remove(portFile);
    port_ = 0;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setWorkingDirectory(dir_.path());
    // The server dies with the test process, even when that one crashes.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(tankora::testing::buildPath(TANKORA_SERVER_BIN), {QStringLiteral("serve"), QStringLiteral("--config"),
                                                         cfg, QStringLiteral("--port-file"), portFile});
    if (!process_->waitForStarted(10000)) {
        qWarning("tankora-server did not start");
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            // A file not yet fully written reads as 0, so polling goes on every 20 ms for up to 20
            // s, or until the process exits.
            port_ = f.readAll().trimmed().toInt();
            if (port_ > 0) return true;
        }
        if (process_->state() != QProcess::Running) break;
        QThread::msleep(20);
    }
    qWarning("tankora-server did not write its port");
    return false;
}

TestServer::~TestServer() {
    stop();
}

QString TestServer::program() {
    return tankora::testing::buildPath(TANKORA_SERVER_BIN);
}

bool TestServer::onPostgres() {
    return qEnvironmentVariable("TANKORA_TEST_STORE") == QLatin1String("postgres");
}

nlohmann::ordered_json TestServer::storeConfig() const {
    // Without these members in the config, the store is reported as sqlite, with tankora-server.db
    // in dir_ as an absolute path.
    nlohmann::ordered_json c = {{"store", config_.value("store", "sqlite")}};
    c["database"] =
        config_.contains("database")
            ? config_["database"]
            : nlohmann::ordered_json(dir_.filePath(QStringLiteral("tankora-server.db")).toStdString());
    return c;
}

bool TestServer::sql(const QString& statement, QString* output) const {
    if (config_.value("store", "") == "postgres") {
        QString why;
        TestPostgres* pg = TestPostgres::shared(&why);
        if (!pg) {
            if (output) *output = why;
            return false;
        }
        return pg->sql(pgDatabase_, statement, output);
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir_.path());  // a relative "database" is the config folder's
    p.start(QStringLiteral("sqlite3"),
            {QString::fromStdString(storeConfig()["database"].get<std::string>()), statement});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

void TestServer::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        // Sends SIGTERM with 5 s to finish, then SIGKILL. process_ is dropped in either case, so a
        // later launch() creates a new one.
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

void TestServer::kill() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

bool TestServer::restart() {
    // launch() reads the config.json that start() wrote, so the same store and settings come back.
    stop();
    return launch();
}

QString TestServer::base() const {
    return QStringLiteral("%1://127.0.0.1:%2/backend")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

QString TestServer::lastCode(const QString& email) const {
    QDir outbox(dir_.filePath(QStringLiteral("outbox")));
    const QStringList names = outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Files are walked in reverse name order, so the first match is the one whose name sorts last.
    // Unreadable files and text that is not a JSON object are skipped, and "to" must equal `email`
    // exactly.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile f(outbox.filePath(*it));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const auto j = nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false);
        if (j.is_object() && j.value("to", "") == email.toStdString())
            return QString::fromStdString(j.value("code", ""));
    }
    return QString();
}

int TestServer::mailCount() const {
    return int(QDir(dir_.filePath(QStringLiteral("outbox")))
                   .entryList({QStringLiteral("*.json")}, QDir::Files)
                   .size());
}

QByteArray TestServer::accessLog() const {
    QFile f(dir_.filePath(QStringLiteral("access.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestServer::cli(const QStringList& args, const QByteArray& input, int* exitCode) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(tankora::testing::buildPath(TANKORA_SERVER_BIN),
            args + QStringList{QStringLiteral("--config"), dir_.filePath(QStringLiteral("config.json"))});
    p.waitForStarted(10000);
    // Closing the write channel after the input gives the program end of file on standard input.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // -1 stands for a crash or a kill, which has no exit code.
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

bool TestServer::makeCertificate(const QString& dir, QString* cert, QString* key) {
    *cert = QDir(dir).filePath(QStringLiteral("cert.pem"));
    *key = QDir(dir).filePath(QStringLiteral("key.pem"));
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace tankora::testing
