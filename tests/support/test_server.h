#pragma once
// The online service for a test: tankora-server started on a free loopback port, in a
// temporary folder of its own (database, secret, outbox, access log), and stopped when
// the fixture goes, also when the test fails; a test process that dies takes it along.
// With TANKORA_TEST_STORE=postgres its store is a fresh database in the test process's
// throwaway PostgreSQL cluster (support/test_postgres.h), else a SQLite file.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace tankora::testing {

class TestServer {
  public:
    // Starts the server with the fast password hash and `config` merged over the
    // defaults. QFAIL-style: false with a warning when it does not come up.
    bool start(const nlohmann::ordered_json& config = nlohmann::ordered_json::object());
    ~TestServer();
    void stop();
    // Ends the process at once (SIGKILL), as a crash or a power cut would.
    void kill();
    // Starts the process again on the same config and database (stopped first if it still
    // runs), on a new port; false when it does not come up.
    bool restart();

    // The tankora-server program.
    static QString program();
    // Whether the tests run on PostgreSQL (TANKORA_TEST_STORE=postgres).
    static bool onPostgres();
    // The config's "store" and "database" members, for a second server on the same data.
    nlohmann::ordered_json storeConfig() const;
    // Runs `sql` on the server's database (psql or sqlite3): true with the output.
    bool sql(const QString& sql, QString* output = nullptr) const;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/backend" (or https with a certificate in the config).
    QString base() const;
    QString folder() const { return dir_.path(); }

    // The code of the newest message in the outbox to `email` (lower-case), "" if none.
    QString lastCode(const QString& email) const;
    int mailCount() const;
    QByteArray accessLog() const;

    // Runs "tankora-server <args> --config <config>" with `input` on standard input;
    // returns its standard output, and its exit code in `exitCode`.
    QByteArray cli(const QStringList& args, const QByteArray& input = {}, int* exitCode = nullptr) const;

    // Makes a self-signed certificate and key for 127.0.0.1 in `dir` (openssl).
    static bool makeCertificate(const QString& dir, QString* cert, QString* key);

  private:
    bool launch();

    QTemporaryDir dir_;
    nlohmann::ordered_json config_;
    QString pgDatabase_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace tankora::testing
