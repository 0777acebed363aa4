#include "data/one_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

namespace tankora::one_copy {
namespace {

QMutex g_mutex;
// Kept until the process ends: its locks are given up by the system then.
std::map<QString, std::unique_ptr<QLockFile>>& held() {
    static auto* locks = new std::map<QString, std::unique_ptr<QLockFile>>;
    return *locks;
}

}  // namespace

QString lockFileName() {
    return QStringLiteral("tankora.lock");
}

Claim claim(const QString& folder) {
    QDir().mkpath(folder);
    const QString key = QFileInfo(folder).canonicalFilePath().isEmpty()
                            ? QDir::cleanPath(folder)
                            : QFileInfo(folder).canonicalFilePath();
    QMutexLocker guard(&g_mutex);
    if (held().count(key)) return Claim::ours;
    auto lock = std::make_unique<QLockFile>(QDir(key).filePath(lockFileName()));
    // Stale only when its process is gone (the lock file names it), never by age: the app
    // runs for days.
    lock->setStaleLockTime(0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lock->tryLock(0)) {
            held().emplace(key, std::move(lock));
            return Claim::ours;
        }
        if (lock->error() != QLockFile::LockFailedError) return Claim::none;
        // A lock file whose content cannot be read (cut short by a power cut while it was
        // written) names no process that could hold it: without this it would keep the
        // shop closed for good. One only just made may not hold its content yet.
        qint64 pid = 0;
        QString host, app;
        if (lock->getLockInfo(&pid, &host, &app)) return Claim::elsewhere;
        const QFileInfo file(QDir(key).filePath(lockFileName()));
        if (file.exists() && file.lastModified().secsTo(QDateTime::currentDateTime()) < 5)
            return Claim::elsewhere;
        if (!lock->removeStaleLockFile()) return Claim::elsewhere;
    }
    return Claim::elsewhere;
}

}  // namespace tankora::one_copy
