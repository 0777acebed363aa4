#include "data/one_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <map>

#ifdef Q_OS_WIN
#include <QLockFile>

#include <memory>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tankora::one_copy {

#ifdef Q_OS_WIN
// Windows has no lock on a folder: a lock file in it, which Windows holds open for the
// process (a killed copy's is stale, as its process is gone).
namespace {

QMutex g_mutex;
std::map<QString, std::unique_ptr<QLockFile>>& held() {
    static auto* locks = new std::map<QString, std::unique_ptr<QLockFile>>;
    return *locks;
}

}  // namespace

Claim claim(const QString& folder) {
    QDir().mkpath(folder);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    QMutexLocker guard(&g_mutex);
    if (held().count(key)) return Claim::ours;
    auto lock = std::make_unique<QLockFile>(QDir(key).filePath(QStringLiteral("tankora.lock")));
    // Stale only when its process is gone, never by age: the app runs for days.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held().emplace(key, std::move(lock));
        return Claim::ours;
    }
    switch (lock->error()) {
        case QLockFile::LockFailedError: return Claim::elsewhere;
        case QLockFile::PermissionError: return Claim::denied;
        default: return Claim::unlocked;
    }
}

void setLockCall(std::function<int(int)>) {}

#else
namespace {

QMutex g_mutex;
// The locked folders' descriptors, kept open until the process ends: the system gives
// their locks up then. A second descriptor of the same folder would be refused by the
// first one's lock, so a folder claimed again is answered from here.
std::map<QString, int>& held() {
    static auto* folders = new std::map<QString, int>;
    return *folders;
}

std::function<int(int)>& lockCall() {
    static std::function<int(int)> call;
    return call;
}

int lockNow(int fd) {
    if (lockCall()) return lockCall()(fd);
    // A lock on the open folder, not on a file in it: it needs no room on the disk and
    // no write permission, and it is taken by this process's descriptor, so whoever held
    // it before loses it with their process.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

Claim claim(const QString& folder) {
    QDir().mkpath(folder);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    QMutexLocker guard(&g_mutex);
    if (held().count(key)) return Claim::ours;
    // Read access is all a lock needs. Not handed on to the programs the app starts (the
    // installer): they would hold the shop after the app has ended.
    const int fd = ::open(QFile::encodeName(key).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? Claim::denied : Claim::unlocked;
    const int error = lockNow(fd);
    if (error == 0) {
        held().emplace(key, fd);
        return Claim::ours;
    }
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::elsewhere : Claim::unlocked;
}

void setLockCall(std::function<int(int fd)> lock) {
    QMutexLocker guard(&g_mutex);
    lockCall() = std::move(lock);
}
#endif

}  // namespace tankora::one_copy
