#include "sync/updates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/version.h"
#include "data/app_state.h"
#include "data/on_ui.h"
#include "sync/api_client.h"

namespace tankora {
namespace {

using namespace update_rules;

Updates::Timeouts g_timeouts;
std::optional<UpdateTarget> g_target;
Installer* g_installer = nullptr;

#ifdef Q_OS_UNIX
// Starts the program whose bytes `fd` reads, detached (a grandchild of ours, in its own
// session), through the kernel's view of the open file: a name swapped after the check
// changes nothing. The exec's outcome comes back on a pipe that closes on success.
bool spawnFromHandle(int fd, const QString& name, const QStringList& arguments, QString* error) {
    std::vector<QByteArray> args{QFile::encodeName(name)};
    for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    static const char kSelf[] = "/proc/self/fd/3";

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has threads.
        ::setsid();
        int out = report[1];
        if (out == 3) out = ::fcntl(3, F_DUPFD_CLOEXEC, 4);
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        int e = 0;
        if (fd == 3) {
            if (::fcntl(3, F_SETFD, 0) != 0) e = errno;
        } else if (::dup2(fd, 3) < 0) {
            e = errno;
        }
        if (e == 0) {
            ::execv(kSelf, argv.data());
            e = errno;
        }
        (void)!::write(out, &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t got;
    while ((got = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof e)) {
        *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = QStringLiteral("could not be started");
        return false;
    }
    return true;
}
#endif

class SystemInstaller : public Installer {
  public:
    bool start(QFile& verified, const QByteArray&, const QString& program, const QStringList& arguments,
               QString* error) override {
#ifdef Q_OS_UNIX
        if (program == verified.fileName()) {
            // A read-only handle on the same file, not on its name; the writable one is
            // closed first, as a program open for writing cannot be started.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(verified.handle());
            const int fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            verified.close();
            const bool ok = spawnFromHandle(fd, program, arguments, error);
            ::close(fd);
            return ok;
        }
#else
        if (program == verified.fileName()) {
            // Started by its name, the file could be another than the one checked.
            *error = QStringLiteral("no safe way to start it here");
            return false;
        }
#endif
        // A program given the file's name (the desktop's opener) reads it by name: the
        // folder it lies in is this user's alone (mode 0700).
        QProcess p;
        p.setProgram(program);
        p.setArguments(arguments);
        if (p.startDetached()) return true;
        *error = p.errorString();
        return false;
    }
    void quit(int code) override { QCoreApplication::exit(code); }
};

Installer& installer() {
    return g_installer ? *g_installer : Installer::system();
}

// One GET on a network manager of its own, which goes with it (the connection is
// closed, not kept for later). Three limits: opening the connection and sending the
// request, the answer's head, and the time between any two pieces of the body.
class Transfer : public QObject {
  public:
    // The head has arrived: false ends the transfer (`failure` then tells why).
    std::function<bool(int status, qint64 length)> onHead;
    // A piece of the body: false ends the transfer.
    std::function<bool(const QByteArray&)> onChunk;
    // The end: an empty error is success. `timedOut` when a limit ran out.
    std::function<void(const QString& error, bool timedOut)> onEnd;

    Transfer(const QUrl& url, std::chrono::milliseconds open, std::chrono::milliseconds head,
             std::chrono::milliseconds idle)
        : head_(head), idle_(idle) {
        network_ = new QNetworkAccessManager(this);
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader("cache-control", "no-cache");
        reply_ = network_->get(request);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            stop();
        });
        arm(open);
        connect(reply_, &QNetworkReply::requestSent, this, [this] {
            if (!headSeen_) arm(head_);
        });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { headArrived(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { readBody(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { end(); });
    }

    // Ends the transfer at once with `error`.
    void fail(const QString& error) {
        failure_ = error;
        stop();
    }

  private:
    // Aborts the reply unless it has ended or failed already: a failed reply (an HTTP
    // error status) finishes by itself, and aborting it then makes Qt report a second
    // error ("this method must only be called once").
    void stop() {
        if (reply_->isFinished() || reply_->error() != QNetworkReply::NoError) return;
        reply_->abort();
    }

    void arm(std::chrono::milliseconds ms) { timer_.start(ms); }

    void headArrived() {
        if (headSeen_) return;
        headSeen_ = true;
        arm(idle_);
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (onHead && !onHead(status, length.isValid() ? length.toLongLong() : -1)) {
            if (failure_.isEmpty()) failure_ = QStringLiteral("HTTP %1").arg(status);
            // A refusal (400 and up) becomes the reply's own error once its body is in, and
            // Qt reports that error again over an abort made before it: the reply is let
            // finish, its body dropped. An answer otherwise not wanted is stopped.
            if (status >= 400) return;
            // Not from inside the reply's own signal: it may be reporting its error.
            QMetaObject::invokeMethod(
                this, [this] { stop(); }, Qt::QueuedConnection);
        }
    }

    void readBody() {
        headArrived();
        if (!failure_.isEmpty()) return;
        arm(idle_);
        const QByteArray piece = reply_->readAll();
        if (!piece.isEmpty() && onChunk && !onChunk(piece)) stop();
    }

    void end() {
        timer_.stop();
        if (failure_.isEmpty() && !timedOut_ && reply_->error() == QNetworkReply::NoError) {
            // Whatever is still buffered.
            if (reply_->bytesAvailable() > 0) readBody();
        }
        QString error = failure_;
        if (error.isEmpty() && !timedOut_ && reply_->error() != QNetworkReply::NoError)
            error = reply_->errorString();
        if (error.isEmpty() && !headSeen_ && !timedOut_) error = kBadManifest;
        if (timedOut_ && error.isEmpty()) error = kTimeout;
        auto done = std::move(onEnd);
        onHead = nullptr;
        onChunk = nullptr;
        deleteLater();
        if (done) done(error, timedOut_);
    }

    QNetworkAccessManager* network_;
    QNetworkReply* reply_;
    QTimer timer_;
    std::chrono::milliseconds head_;
    std::chrono::milliseconds idle_;
    bool headSeen_ = false;
    bool timedOut_ = false;
    QString failure_;
};

template <class T>
std::shared_ptr<QPromise<T>> started() {
    auto p = std::make_shared<QPromise<T>>();
    p->start();
    return p;
}

template <class T>
void failWith(const std::shared_ptr<QPromise<T>>& p, const QString& message) {
    p->setException(std::make_exception_ptr(UpdateError(message)));
    p->finish();
}

// The download in progress: its file, its running digest and the manifest it is
// checked against.
struct Download {
    UpdateInfo manifest;
    std::unique_ptr<QFile> file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 written = 0;
    qint64 expected = -1;
    bool writeFailed = false;
    bool tooLong = false;
    std::function<void(double)> progress;
};

}  // namespace

QString Updates::serverBase() {
    const QUrl base(ApiClient::builtInBase());
    return base
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
        .toString();
}

UpdateTarget Updates::target() {
    return g_target ? *g_target : UpdateTarget::host();
}

QFuture<UpdateInfo> Updates::fetch() {
    auto promise = started<UpdateInfo>();
    const QString base = serverBase();
    const QUrl url(base + QLatin1String("/downloads/") + target().manifest + QLatin1String("?t=") +
                   QString::number(QDateTime::currentMSecsSinceEpoch()));
    if (!url.isValid() || url.host().isEmpty()) {
        failWith(promise, kBadManifest);
        return promise->future();
    }
    auto* t = new Transfer(url, g_timeouts.manifestOpen, g_timeouts.manifestHead, g_timeouts.idle);
    auto body = std::make_shared<QByteArray>();
    t->onHead = [](int status, qint64) { return status == 200; };
    t->onChunk = [body](const QByteArray& piece) {
        // A manifest is a few hundred bytes; megabytes are no manifest.
        body->append(piece);
        return body->size() <= 1024 * 1024;
    };
    t->onEnd = [promise, body, base](const QString& error, bool) {
        if (!error.isEmpty()) return failWith(promise, error);
        try {
            promise->addResult(parseManifest(*body, base));
            promise->finish();
        } catch (const UpdateError& e) {
            failWith(promise, e.message());
        }
    };
    return promise->future();
}

QFuture<std::optional<UpdateInfo>> Updates::autoCheck(AppState& app, const QDateTime& now) {
    auto promise = started<std::optional<UpdateInfo>>();
    const auto none = [promise] {
        promise->addResult(std::nullopt);
        promise->finish();
    };
    if (!checkDue(app.setting(QStringLiteral("update_auto")), app.setting(QStringLiteral("update_checked")),
                  now)) {
        none();
        return promise->future();
    }
    AppState* state = &app;
    async::onUi(state, fetch(), [promise, none, state, now](QFuture<UpdateInfo> f) {
        try {
            const UpdateInfo m = f.result();
            async::onUi(
                state, state->save({{QStringLiteral("update_checked"), checkedText(now)}}),
                [promise, none, state, m](QFuture<void> saved) {
                    try {
                        saved.waitForFinished();
                        if (!shouldOffer(m, state->setting(QStringLiteral("update_skip")), version::build()))
                            return none();
                        promise->addResult(m);
                        promise->finish();
                    } catch (...) {
                        none();
                    }
                });
        } catch (...) {
            none();
        }
    });
    return promise->future();
}

QFuture<void> Updates::downloadAndInstall(const UpdateInfo& m, std::function<void(double)> progress) {
    auto promise = started<void>();
    const UpdateTarget tgt = target();
    // Checked before anything is made: the version becomes part of a file name.
    const QString name = installerName(tgt, m.version);
    if (name.isEmpty()) {
        failWith(promise, kBadVersion);
        return promise->future();
    }
    const QUrl url(m.url);
    if (!m.url.startsWith(QLatin1String("https://")) || !url.isValid() || url.host().isEmpty()) {
        failWith(promise, kNotSecure);
        return promise->future();
    }
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("tankora_update_XXXXXX")));
    if (!folder.isValid()) {
        failWith(promise, folder.errorString());
        return promise->future();
    }
    folder.setAutoRemove(false);

    auto d = std::make_shared<Download>();
    d->manifest = m;
    d->progress = std::move(progress);
    // Made new and only by us, in a folder only this user may enter (mode 0700).
    d->file = std::make_unique<QFile>(folder.filePath(name));
    if (!d->file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        failWith(promise, d->file->errorString());
        return promise->future();
    }
    auto* t = new Transfer(url, g_timeouts.downloadOpen, g_timeouts.idle, g_timeouts.idle);
    t->onHead = [d](int status, qint64 length) {
        if (status != 200) return false;
        d->expected = d->manifest.size > 0 ? d->manifest.size : length;
        return true;
    };
    t->onChunk = [d](const QByteArray& piece) {
        // A byte past the manifest's size (any byte when it gives none) can only fail the
        // size check: the transfer ends there, before a bad server fills the disk.
        if (d->written + piece.size() > qMax<qint64>(d->manifest.size, 0)) {
            d->tooLong = true;
            return false;
        }
        if (d->file->write(piece) != piece.size()) {
            d->writeFailed = true;
            return false;
        }
        d->hash.addData(piece);
        d->written += piece.size();
        if (d->expected > 0 && d->progress)
            d->progress(qBound(0.0, double(d->written) / double(d->expected), 1.0));
        return true;
    };
    t->onEnd = [promise, d, tgt](const QString& error, bool timedOut) {
        const auto refuse = [&](const QString& message) {
            d->file->close();
            d->file->remove();
            failWith(promise, message);
        };
        if (d->writeFailed) return refuse(d->file->errorString());
        if (timedOut || d->tooLong) return refuse(kNotComplete);
        if (!error.isEmpty() && d->written == 0) return refuse(error);
        if (!d->file->flush()) return refuse(d->file->errorString());
        if (!sizeMatches(d->manifest, d->written)) return refuse(kNotComplete);
        // The digest of exactly the bytes written through this handle: the file is
        // never read back, so nothing between the check and the start can change what
        // was checked.
        const QByteArray digest = d->hash.result().toHex();
        if (!hashMatches(d->manifest, digest)) return refuse(kDamaged);
        d->file->setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString path = d->file->fileName();
        QString program = tgt.opener.isEmpty() ? path : tgt.opener;
        QStringList arguments = tgt.arguments;
        if (!tgt.opener.isEmpty()) arguments << path;
        QString why;
        // The handle stays open until the installer has started.
        const bool ok = installer().start(*d->file, digest, program, arguments, &why);
        d->file->close();
        if (!ok) {
            failWith(promise, QStringLiteral("The installer could not be started: %1").arg(why));
            return;
        }
        promise->finish();
        installer().quit(0);
    };
    return promise->future();
}

Installer& Installer::system() {
    static SystemInstaller system;
    return system;
}

void Updates::setInstaller(Installer* i) {
    g_installer = i;
}

void Updates::setTimeoutsForTest(const Timeouts& t) {
    g_timeouts = t;
}

void Updates::setTargetForTest(std::optional<UpdateTarget> t) {
    g_target = std::move(t);
}

}  // namespace tankora
