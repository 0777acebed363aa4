#include "support/test_env.h"

// Checks the test harness itself: the data folder is private to this program.
class TstSkeleton : public QObject {
    Q_OBJECT
  private slots:
    void dataFolderIsTemporary() {
        const QString dir = qEnvironmentVariable("TANKORA_DATA_DIR");
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir.startsWith(QDir::tempPath()));
        QVERIFY(QDir(dir).exists());
    }
};

TANKORA_TEST_MAIN(TstSkeleton)
#include "tst_skeleton.moc"
