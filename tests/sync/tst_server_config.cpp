// The online service's settings: a number the service adds to its clocks or sizes its
// threads and pools by is refused at start outside its range, with the range named, so
// that no sum of times overflows later; the edges of each range are taken.
#include "config.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>

using namespace tankora::server;
using Json = nlohmann::ordered_json;

class TstServerConfig : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives a config member, its value as raw JSON text, and the exact refusal expected;
    // an empty refusal means the file must load. Rows pair a range's edge with the first value
    // past it, plus values past int, int64 or uint64, so that too large a number is refused by its
    // range and not wrapped.
    void ranges_data() {
        QTest::addColumn<QString>("member");
        // Pasted into the file unquoted, so a string value carries its own quotes, as the listen
        // rows do.
        QTest::addColumn<QString>("value");    // JSON text
        QTest::addColumn<QString>("refusal");  // empty: taken
        const auto row = [](const char* name, const char* member, const char* value, const char* refusal) {
            QTest::newRow(name) << QString::fromLatin1(member) << QString::fromLatin1(value)
                                << QString::fromLatin1(refusal);
        };
        row("timeout at most a day", "request_timeout_s", "86400", "");
        row("timeout past a day", "request_timeout_s", "86401", "\"request_timeout_s\" is from 1 to 86400");
        row("timeout past int64 ms", "request_timeout_s", "9223372036854775",
            "\"request_timeout_s\" is from 1 to 86400");
        row("timeout of 0", "request_timeout_s", "0", "\"request_timeout_s\" is from 1 to 86400");
        row("timeout past uint64", "request_timeout_s", "18446744073709551615",
            "\"request_timeout_s\" is from 1 to 86400");
        // A fraction is refused by its kind, not by its range, though 1.5 lies inside 1 to 86400.
        row("timeout not whole", "request_timeout_s", "1.5", "\"request_timeout_s\" has the wrong kind");
        row("token of ten years", "token_days", "3660", "");
        row("token lifetime overflowing", "token_days", "106751991167301",
            "\"token_days\" is from 1 to 3660");
        row("token lifetime negative", "token_days", "-1", "\"token_days\" is from 1 to 3660");
        row("code lifetime overflowing", "code_lifetime_s", "9223372036854775807",
            "\"code_lifetime_s\" is from 1 to 86400");
        row("code resend negative", "code_resend_s", "-9223372036854775807",
            "\"code_resend_s\" is from 0 to 86400");
        row("no codes a day", "codes_per_day", "0", "\"codes_per_day\" is from 1 to 1000");
        row("limit window of a year", "test_limit_window_ms", "31622400000", "");
        row("limit window overflowing", "test_limit_window_ms", "9223372036854775807",
            "\"test_limit_window_ms\" is from 0 to 31622400000");
        row("clock skew past ten years", "test_clock_skew_ms", "-316224000001",
            "\"test_clock_skew_ms\" is from -316224000000 to 316224000000");
        row("no threads", "threads", "0", "\"threads\" is from 1 to 1024");
        // 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1, inside the range, so this row
        // shows that the whole value is checked.
        row("threads past int", "threads", "4294967297", "\"threads\" is from 1 to 1024");
        row("connections negative", "max_connections", "-5", "\"max_connections\" is from 1 to 1000000");
        // Unlike threads or max_connections, this member takes 0.
        row("no cap per address", "connections_per_address", "0", "");
        row("pool negative", "db_pool", "-1", "\"db_pool\" is from 0 to 1024");
        // A port past 65535 gets the HOST:PORT refusal, not a range message.
        row("port past 65535", "listen", "\"127.0.0.1:65536\"", "\"listen\" is not HOST:PORT");
        row("port not a number", "listen", "\"127.0.0.1:http\"", "\"listen\" is not HOST:PORT");
        row("highest port", "listen", "\"127.0.0.1:65535\"", "");
    }
    void ranges() {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        // Each row writes its own one-member file, e.g. {"threads": 0}, in a directory removed
        // when the row ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("config.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("{\"%1\": %2}").arg(member, value).toUtf8());
        }
        // This stays empty when loadConfig returns; only std::runtime_error is caught, so any
        // other exception fails the row.
        std::string error;
        try {
            (void)loadConfig(path.toStdString());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // Every refusal is expected with the "config: " prefix, and an empty refusal means
        // loadConfig must not throw.
        QCOMPARE(QString::fromStdString(error),
                 refusal.isEmpty() ? QString() : QStringLiteral("config: ") + refusal);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstServerConfig)
#include "tst_server_config.moc"
