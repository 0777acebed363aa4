#pragma once
// A print server for a test: a private cupsd from the system's CUPS, on a free loopback
// port with its configuration, spool and logs in a temporary folder of its own, and one
// PDF queue whose device is a file there, so a test can read back what was printed. The
// process's CUPS client talks to it (CUPS_SERVER) while the fixture lives; the daemon is
// stopped when the fixture goes, also when the test fails, and dies with the test process.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tankora::testing {

class TestCups {
  public:
    // Starts cupsd and adds the queue `queue` as the default destination. False with
    // the reason in `why` when the system's CUPS is missing or does not come up.
    bool start(QString* why);
    ~TestCups();
    void stop();

    static QString queue() { return QStringLiteral("tankora-pdf"); }
    // What the queue's device received so far (the printed document), empty before.
    QByteArray printed() const;
    // The server's error log, for a failure's message.
    QString log() const;
    // Runs a CUPS admin command (lpadmin, cupsdisable...) against this server.
    bool admin(const QString& program, const QStringList& args, QString* output = nullptr) const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QByteArray oldServer_;
    bool hadServer_ = false;
    bool envSet_ = false;
};

}  // namespace tankora::testing
