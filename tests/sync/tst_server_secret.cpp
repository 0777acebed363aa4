// The online service's secret file, made on first start: processes started together
// all end up with the same 32 bytes from one whole file of mode 0600, and an existing
// file is taken as it is, or refused when it is not a secret.
#include "crypto.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

using namespace tankora::server;

class TstServerSecret : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { crypto::init(); }

    // Each round, eight starters ask for a missing secret at the same moment.
    void startedTogether() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int kRounds = 60, kStarters = 8;
        for (int round = 0; round < kRounds; ++round) {
            const std::string path = dir.filePath(QStringLiteral("secret-%1.key").arg(round)).toStdString();
            std::vector<std::string> got(kStarters), errors(kStarters);
            std::barrier start(kStarters);
            std::vector<std::thread> starters;
            for (int i = 0; i < kStarters; ++i)
                starters.emplace_back([&, i] {
                    start.arrive_and_wait();
                    try {
                        got[size_t(i)] = crypto::loadOrCreateSecret(path);
                    } catch (const std::exception& e) {
                        errors[size_t(i)] = e.what();
                    }
                });
            for (std::thread& t : starters) t.join();
            for (int i = 0; i < kStarters; ++i) {
                QVERIFY2(errors[size_t(i)].empty(), errors[size_t(i)].c_str());
                QCOMPARE(got[size_t(i)].size(), size_t(32));
                QCOMPARE(got[size_t(i)], got[0]);
            }
            struct stat st {};
            QCOMPARE(::stat(path.c_str(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll().toStdString(), got[0]);
        }
        // Nothing but the secrets themselves: no temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), kRounds);
    }

    void existingFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("taken");
        QTest::newRow("32 bytes") << QByteArray(32, '\x07') << true;
        QTest::newRow("31 bytes") << QByteArray(31, '\x07') << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("33 bytes") << QByteArray(33, '\x07') << false;
    }
    void existingFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.key"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            const std::string secret = crypto::loadOrCreateSecret(path.toStdString());
            QVERIFY(taken);
            QCOMPARE(QByteArray::fromStdString(secret), content);
        } catch (const std::runtime_error& e) {
            QVERIFY2(!taken, e.what());
            QVERIFY(std::string(e.what()).find("not 32 bytes") != std::string::npos);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);  // never replaced
    }
};

TANKORA_TEST_MAIN(TstServerSecret)
#include "tst_server_secret.moc"
