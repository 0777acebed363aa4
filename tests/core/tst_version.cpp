// The build's version: the generated core/version.h carries the one build setting
// (project(VERSION <name>.<build number>) in CMakeLists.txt), which CMake also hands to
// this test on its own, so a version written by hand into the header fails here as soon
// as the setting moves on.
#include "core/version.h"

#include <QStringList>

#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The build setting, "1.3.0.18": version name, then build number.
QStringList setting() {
    return QStringLiteral(TANKORA_EXPECTED_PROJECT_VERSION).split(u'.');
}

}  // namespace

class TstVersion : public QObject {
    Q_OBJECT
  private slots:
    void headerHoldsTheBuildSetting() {
        const QStringList s = setting();
        QCOMPARE(s.size(), 4);
        const QString name = s.mid(0, 3).join(u'.');
        QCOMPARE(QString::fromLatin1(version::name()), name);
        QCOMPARE(QString::number(version::build()), s[3]);
        QCOMPARE(QString::fromLatin1(version::full()), name + u'+' + s[3]);
    }

    // The four numbers of the version resource's FILEVERSION, as a resource script reads them.
    void resourceNumbers() {
        const int rc[] = {TANKORA_VERSION_RC};
        QStringList numbers;
        for (const int n : rc) numbers << QString::number(n);
        QCOMPARE(numbers, setting());
    }
};

TANKORA_TEST_MAIN(TstVersion)
#include "tst_version.moc"
