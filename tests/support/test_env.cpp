#include "support/test_env.h"

#include <QFileInfo>

namespace tankora::testing {

QTemporaryDir& dataDir() {
    static QTemporaryDir dir = [] {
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

QString sourcePath(const QString& rel) {
    QString root = qEnvironmentVariable("TANKORA_SOURCE_DIR");
    if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
    return QDir(root).filePath(rel);
}

}  // namespace tankora::testing
