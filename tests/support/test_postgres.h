#pragma once
// A throwaway PostgreSQL cluster for a test: the system's initdb in a temporary folder,
// the server on a free loopback port (socket also in that folder), trust login for the
// role "tankora" on 127.0.0.1 only. Stopped when the fixture goes, also when the test
// fails, and it dies with the test process. PostgreSQL refuses to run as root, so under
// root (CI) the cluster runs as the user "nobody".
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tankora::testing {

class TestPostgres {
  public:
    // The folder of initdb and postgres: TANKORA_PG_BIN, else the newest of
    // /usr/lib/postgresql/*/bin; "" when PostgreSQL is not installed.
    static QString binDir();
    // One cluster for the whole test process, started on first use; null with the
    // reason in `why` when it cannot be started.
    static TestPostgres* shared(QString* why);

    bool start(QString* why);
    ~TestPostgres();
    void stop();

    int port() const { return port_; }
    // A libpq connection string for database `db` of this cluster.
    QString conninfo(const QString& db) const;
    // Makes a new empty database and returns its name; "" on failure.
    QString createDatabase();
    // Runs `sql` on database `db` through psql: true with its unaligned output in
    // `output`, else false with psql's message there.
    bool sql(const QString& db, const QString& sql, QString* output = nullptr) const;

  private:
    bool run(const QString& program, const QStringList& args, QString* output, bool asOwner) const;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> postgres_;
    int port_ = 0;
    int databases_ = 0;
};

}  // namespace tankora::testing
