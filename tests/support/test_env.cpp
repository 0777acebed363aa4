#include "support/test_env.h"

#include <QFile>

#include <QFileInfo>

namespace tankora::testing {

namespace {

// The system's temporary folder as the program found it at start: a test may point TMPDIR
// elsewhere for a while, and the data folder stays where it was made.
QString& startTemp() {
    static QString temp;
    return temp;
}

}  // namespace

QTemporaryDir& dataDir() {
    static QTemporaryDir dir = [] {
        startTemp() = QFileInfo(QDir::tempPath()).canonicalFilePath();
        QTemporaryDir d(QDir::tempPath() + QStringLiteral("/tankora-test-XXXXXX"));
        d.setAutoRemove(true);
        qputenv("TANKORA_DATA_DIR", d.path().toUtf8());
        return d;
    }();
    return dir;
}

void shot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("TANKORA_SHOTS");
    if (folder.isEmpty() || !w) return;
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void refuseOutsideTemp(const QString& path) {
    // Compared as canonical paths, so neither links nor ".." lead outside. A file that
    // does not exist yet is judged by its nearest existing folder.
    const QString temp =
        startTemp().isEmpty() ? QFileInfo(QDir::tempPath()).canonicalFilePath() : startTemp();
    QString p;
    for (QFileInfo f(QDir::cleanPath(QFileInfo(path).absoluteFilePath())); p.isEmpty();) {
        if (f.exists()) p = f.canonicalFilePath();
        else if (f.isRoot()) break;
        else f = QFileInfo(f.absolutePath());
    }
    if (temp.isEmpty() || p.isEmpty() || !p.startsWith(temp + QLatin1Char('/')))
        qFatal("refusing to delete %s: it is not below the temporary folder %s", qPrintable(path),
               qPrintable(temp));
}

QString sourcePath(const QString& rel) {
    QString root = qEnvironmentVariable("TANKORA_SOURCE_DIR");
    if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
    return QDir(root).filePath(rel);
}

QString buildPath(const char* relativePath) {
    // The test programs' folder is this program's own; /proc names it before the
    // application object exists.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return QDir(dir).filePath(QString::fromUtf8(relativePath));
}

bool libraryLoaded(const QString& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray start = '/' + name.toUtf8();
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains(start)) return true;
    return false;
}

}  // namespace tankora::testing
