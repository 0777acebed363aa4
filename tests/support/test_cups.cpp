/*
 * Runs a private CUPS daemon for a test. `start` checks that cupsd and the PDF printer description
 * are installed, writes both configuration files into its own temporary folder and launches cupsd
 * in the foreground. It waits until the loopback port accepts connections, then points
 * `CUPS_SERVER` at it and adds a default queue whose device is the file `out/printed.pdf`.
 * `printed` and `log` read files from that folder. `stop`, also run by the destructor, ends the
 * daemon and restores `CUPS_SERVER`, and `start` calls it itself when it fails after launching.
 */
#include "support/test_cups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tankora::testing {

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
// The PDF printer of cups-filters: its filter chain turns the job into a PDF again.
const QString kPdfPpd = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");

// Port 0 lets the system pick a free port. The probe closes when it leaves scope, releasing the
// port for cupsd. Returns 0 when listening fails, which `start` treats as failure.
int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// Fails unless the file opens and every byte of the UTF-8 text is written.
bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

bool TestCups::start(QString* why) {
    // `why` may be null; the reason is then just dropped.
    auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!QFileInfo(kCupsd).isExecutable()) return fail(QStringLiteral("cupsd is not installed"));
    if (!QFileInfo::exists(kPdfPpd))
        return fail(QStringLiteral("the cups-filters PDF printer is not installed"));
    if (!dir_.isValid()) return fail(QStringLiteral("no temporary folder"));
    const QString root = dir_.path();
    // The folders that `cups-files.conf` below points at.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out"})
        QDir(root).mkpath(QLatin1String(sub));
    // As root, cupsd runs its filters as the "lp" user, which must reach the spool and
    // the temporary files; the folder is a test's own, so opening it up costs nothing.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // Mode 01777 lets any user create files there while the sticky bit stops them removing each
    // other's files.
    for (const char* sub : {"tmp", "out"})
        ::chmod(QFile::encodeName(root + QLatin1Char('/') + QLatin1String(sub)).constData(), 01777);

    port_ = freePort();
    if (!port_) return fail(QStringLiteral("no free loopback port"));
    // Listens on loopback only with no authentication, and lets every operation through the
    // default policy.
    const QString conf = QStringLiteral(
                             "Listen 127.0.0.1:%1\n"
                             "LogLevel warn\n"
                             "DefaultAuthType None\n"
                             "WebInterface No\n"
                             "Browsing Off\n"
                             "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                             .arg(port_);
    QString files = QStringLiteral(
                        "ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                        "TempDir %1/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                        "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                        "FileDevice Yes\n")
                        .arg(root);
    // Only when not root; as root no User or Group lines are written.
    if (::geteuid() != 0) {
        // Unprivileged, cupsd runs everything as the user who started it.
        const passwd* pw = ::getpwuid(::geteuid());
        const group* gr = ::getgrgid(::getegid());
        if (!pw || !gr) return fail(QStringLiteral("the current user has no name"));
        files += QStringLiteral("User %1\nGroup %2\nSystemGroup %2\n")
                     .arg(QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(gr->gr_name));
    }
    if (!writeText(root + QStringLiteral("/cupsd.conf"), conf) ||
        !writeText(root + QStringLiteral("/cups-files.conf"), files))
        return fail(QStringLiteral("cannot write the configuration"));

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setWorkingDirectory(root);
    // The daemon dies with the test process, even when that one crashes.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // `-f` keeps cupsd in the foreground, so the QProcess tracks the daemon itself and not a
    // parent that exits at once.
    process_->start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                             QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    if (!process_->waitForStarted(10000)) return fail(QStringLiteral("cupsd did not start"));
    bool up = false;
    // Tries a connection about every 600 ms for up to 15 seconds, and gives up early once the
    // process is no longer running.
    for (QDeadlineTimer deadline(15000); !deadline.hasExpired() && !up;) {
        if (process_->state() != QProcess::Running) break;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        up = s.waitForConnected(500);
        if (!up) QThread::msleep(100);
    }
    if (!up) {
        // The log is read before `stop` so its last 400 characters can explain the failure.
        const QString tail = log().right(400);
        stop();
        return fail(QStringLiteral("cupsd did not come up: ") + tail.trimmed());
    }

    // The earlier value and whether it existed are saved, so `stop` can restore or unset it.
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    oldServer_ = qgetenv("CUPS_SERVER");
    envSet_ = true;
    qputenv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(port_).toLatin1());
    QString out;
    // `-E` enables the queue and lets it accept jobs; the second call makes it the default
    // destination.
    if (!admin(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), queue(), QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("file://") + root + QStringLiteral("/out/printed.pdf"), QStringLiteral("-P"),
                kPdfPpd},
               &out) ||
        !admin(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue()}, &out)) {
        stop();
        return fail(QStringLiteral("lpadmin could not add the queue: ") + out.trimmed());
    }
    return true;
}

bool TestCups::admin(const QString& program, const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // `-h` comes first so the tool reaches this server whatever the environment says.
    QStringList all{QStringLiteral("-h"), QStringLiteral("127.0.0.1:%1").arg(port_)};
    all += args;
    p.start(QStringLiteral("/usr/sbin/") + program, all);
    const bool done = p.waitForFinished(20000);
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    // Success needs a finish within 20 seconds, a normal exit and exit code 0; the output is
    // captured either way.
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray TestCups::printed() const {
    QFile f(dir_.path() + QStringLiteral("/out/printed.pdf"));
    // Empty while nothing has been printed or the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestCups::log() const {
    QFile f(dir_.path() + QStringLiteral("/log/error_log"));
    // Only the last 4000 bytes of the error log.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
}

void TestCups::stop() {
    // A polite terminate first; a kill only if the daemon is still running after 5 seconds.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
    // `envSet_` makes a second `stop` call, such as the destructor's after an explicit one, leave
    // the environment alone.
    if (envSet_) {
        if (hadServer_)
            qputenv("CUPS_SERVER", oldServer_);
        else
            qunsetenv("CUPS_SERVER");
        envSet_ = false;
    }
}

TestCups::~TestCups() {
    stop();
}

}  // namespace tankora::testing
