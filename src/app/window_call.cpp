#include "app/window_call.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tankora::app {
namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

std::function<void()>& beforeAsking() {
    static std::function<void()> grant;
    return grant;
}
const QByteArray kShown = QByteArrayLiteral("shown\n");

#ifdef Q_OS_LINUX
constexpr bool kAbstract = true;
#else
constexpr bool kAbstract = false;
#endif

void bringToFront(QWidget* w) {
    if (!w) return;
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // A window not shown yet shows by itself once start-up has built it.
    if (!w->isVisible()) return;
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

QString callName(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path =
        canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
    QByteArray key = path.toUtf8();
#ifdef Q_OS_UNIX
    // Users who share one folder each call their own copy.
    key += '\0' + QByteArray::number(qulonglong(::getuid()));
#endif
    return QStringLiteral("tankora-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

WindowCall::WindowCall(QWidget* window, const QString& folder, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), window_(window) {
    const QString name = callName(folder);
    if (kAbstract) {
        server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (!server_->listen(name)) {
            taken_ = server_->serverError() == QAbstractSocket::AddressInUseError;
            if (!taken_) qWarning("window call: %s", qUtf8Printable(server_->errorString()));
        }
        connect(server_, &QLocalServer::newConnection, this, &WindowCall::answer);
        return;
    }
    // Only this user's later starts may call.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // A socket a killed copy left behind: the folder's lock is ours, so nobody answers
        // on it any more.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) qWarning("window call: %s", qUtf8Printable(server_->errorString()));
    }
    connect(server_, &QLocalServer::newConnection, this, &WindowCall::answer);
}

bool WindowCall::listening() const {
    return server_->isListening();
}

void WindowCall::answer() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (!s->canReadLine()) return;
            if (s->readLine() != kShow) {
                s->disconnectFromServer();
                return;
            }
            bringToFront(window_);
            s->write(kShown);
            s->flush();
            emit called();
        });
    }
}

void setBeforeAsking(std::function<void()> grant) {
    beforeAsking() = std::move(grant);
}

void askToShow(const QString& folder, QObject* ctx, std::function<void(bool)> done, int timeoutMs) {
    if (beforeAsking()) beforeAsking()();
    auto* socket = new QLocalSocket(ctx);
    if (kAbstract) socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    auto* timer = new QTimer(socket);
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    const QPointer<QObject> alive(ctx);
    const auto end = [socket, finish, alive](bool shown) {
        if (!*finish) return;
        const std::function<void(bool)> f = std::move(*finish);
        *finish = nullptr;
        socket->abort();
        socket->deleteLater();
        if (alive) f(shown);
    };
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(kShow); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, end] {
        if (socket->canReadLine()) end(socket->readLine() == kShown);
    });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket,
                     [end](QLocalSocket::LocalSocketError) { end(false); });
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [end] { end(false); });
    timer->start(timeoutMs);
    socket->connectToServer(callName(folder));
}

}  // namespace tankora::app
