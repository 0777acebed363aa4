#include <QLocale>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

#include "core/fmt.h"
#include "core/strings.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(tankora::Period)

namespace {
// The English text of a key once the table holds it, else the lookup itself.
QString english(const char* key, const char* text) {
    return strings::has(key) ? QString::fromUtf8(text) : strings::t(key);
}
// The largest double, written out whole and grouped.
const QString kLargest = QStringLiteral(
    "179,769,313,486,231,570,814,527,423,731,704,356,798,070,567,525,844,996,598,917,476,"
    "803,157,260,780,028,538,760,589,558,632,766,878,171,540,458,953,514,382,464,234,321,"
    "326,889,464,182,768,467,546,703,537,516,986,049,910,576,551,282,076,245,490,090,389,"
    "328,944,075,868,508,455,133,942,304,583,236,903,222,948,165,808,559,332,123,348,274,"
    "797,826,204,144,723,168,738,177,180,919,299,881,250,404,026,184,124,858,368");
}  // namespace

class TstFmt : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A clock-change zone pins the calendar-day rule; a French default locale
        // shows that no pattern follows the system's language.
        qputenv("TZ", "Europe/London");
        tzset();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        strings::setLang(QStringLiteral("en"));
    }
    void init() { fmt::setCurrencySymbol(QStringLiteral("Rs")); }

    // Shown and stored amounts round alike: the decimal value's halves away from zero.
    void halvesRoundAsStored_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1.005") << 1.005 << 1.01 << u"Rs 1.01"_s;
        QTest::newRow("0.285") << 0.285 << 0.29 << u"Rs 0.29"_s;
        QTest::newRow("2.675") << 2.675 << 2.68 << u"Rs 2.68"_s;
        QTest::newRow("-0.125") << -0.125 << -0.13 << u"Rs -0.13"_s;
        QTest::newRow("-1.005") << -1.005 << -1.01 << u"Rs -1.01"_s;
        QTest::newRow("10.126") << 10.126 << 10.13 << u"Rs 10.13"_s;
        QTest::newRow("0.005") << 0.005 << 0.01 << u"Rs 0.01"_s;
        QTest::newRow("-0.004") << -0.004 << 0.0 << u"Rs 0"_s;
        QTest::newRow("1234.565") << 1234.565 << 1234.57 << u"Rs 1,234.57"_s;
        // Found by the fuzzer: past 1e13 the 15-digit reading would drop whole units.
        QTest::newRow("3.07e14") << 306666666666666.31 << 306666666666666.31 << u"Rs 306,666,666,666,666.31"_s;
    }
    void halvesRoundAsStored() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QFETCH(QString, shown);
        QCOMPARE(fmt::round2(value), rounded);
        QCOMPARE(fmt::money(value), shown);
        QVERIFY(!std::signbit(fmt::round2(-0.004)));
    }

    void money_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 1250.0 << u"Rs 1,250"_s;
        QTest::newRow("negative") << -300.0 << u"Rs -300"_s;
        QTest::newRow("two decimals") << 12.75 << u"Rs 12.75"_s;
        QTest::newRow("one decimal") << 12.5 << u"Rs 12.5"_s;
        QTest::newRow("zero") << 0.0 << u"Rs 0"_s;
        QTest::newRow("negative zero") << -0.0 << u"Rs 0"_s;
        QTest::newRow("tiny negative shows no sign") << -0.004 << u"Rs 0"_s;
        QTest::newRow("rounds to a cent below zero") << -0.006 << u"Rs -0.01"_s;
        QTest::newRow("three decimals") << 1234567.891 << u"Rs 1,234,567.89"_s;
        QTest::newRow("rounds up to whole") << 999.999 << u"Rs 1,000"_s;
        QTest::newRow("binary sum") << (0.1 + 0.2) << u"Rs 0.3"_s;
        QTest::newRow("negative grouped") << -1500.5 << u"Rs -1,500.5"_s;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << u"Rs 0"_s;
        // Scaling to cents must not overflow: the largest amount shows whole.
        QTest::newRow("largest negative") << -std::numeric_limits<double>::max() << u"Rs -%1"_s.arg(kLargest);
    }
    void money() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(fmt::money(value), expected);
    }

    void moneyFollowsSymbol() {
        fmt::setCurrencySymbol(QStringLiteral("PKR"));
        QCOMPARE(fmt::currencySymbol(), u"PKR"_s);
        QCOMPARE(fmt::money(5), u"PKR 5"_s);
        QCOMPARE(fmt::money(-5), u"PKR -5"_s);
    }

    void num0_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << 1250.0 << u"1,250"_s;
        QTest::newRow("million") << 1000000.0 << u"1,000,000"_s;
        QTest::newRow("decimal") << 12.5 << u"12.5"_s;
        QTest::newRow("three decimals") << 1234.567 << u"1,234.57"_s;
        QTest::newRow("small decimals") << 0.05 << u"0.05"_s;
        QTest::newRow("no trailing zero") << 7.10 << u"7.1"_s;
        QTest::newRow("rounds to whole") << 0.999 << u"1"_s;
        QTest::newRow("negative") << -1234.5 << u"-1,234.5"_s;
        QTest::newRow("tiny negative") << -0.004 << u"0"_s;
        QTest::newRow("largest") << std::numeric_limits<double>::max() << QString(kLargest);
    }
    void num0() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(fmt::num0(value), expected);
    }

    void numInput_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QString();
        QTest::newRow("negative zero") << -0.0 << QString();
        QTest::newRow("whole") << 3.0 << u"3"_s;
        QTest::newRow("whole, no grouping") << 1500.0 << u"1500"_s;
        QTest::newRow("decimal") << 12.5 << u"12.5"_s;
        QTest::newRow("two decimals") << 1234.56 << u"1234.56"_s;
        QTest::newRow("no exponent") << 0.0000001 << u"0.0000001"_s;
        QTest::newRow("round trip") << (0.1 + 0.2) << u"0.30000000000000004"_s;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
    }
    void numInput() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        const QString text = fmt::numInput(value);
        QCOMPARE(text, expected);
        if (!text.isEmpty()) QCOMPARE(fmt::parseNum(text), value);
    }

    void parseNum_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("commas and blanks") << u"  1,234.5  "_s << 1234.5;
        QTest::newRow("plain") << u"1250"_s << 1250.0;
        QTest::newRow("negative") << u"-12.5"_s << -12.5;
        QTest::newRow("leading point") << u".5"_s << 0.5;
        QTest::newRow("exponent") << u"1e3"_s << 1000.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("blanks") << u"   "_s << 0.0;
        QTest::newRow("letters") << u"abc"_s << 0.0;
        QTest::newRow("trailing letters") << u"12abc"_s << 0.0;
        QTest::newRow("nan") << u"nan"_s << 0.0;
        QTest::newRow("NaN") << u"NaN"_s << 0.0;
        QTest::newRow("inf") << u"inf"_s << 0.0;
        QTest::newRow("-inf") << u"-inf"_s << 0.0;
        QTest::newRow("infinity") << u"infinity"_s << 0.0;
        QTest::newRow("Infinity") << u"Infinity"_s << 0.0;
        QTest::newRow("overflow") << u"1e999"_s << 0.0;
        QTest::newRow("negative overflow") << u"-1e999"_s << 0.0;
    }
    void parseNum() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        const double v = fmt::parseNum(text);
        QVERIFY(std::isfinite(v));
        QCOMPARE(v, expected);
    }

    void parseInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("commas and blanks") << u" 1,250 "_s << 1250;
        QTest::newRow("negative") << u"-3"_s << -3;
        QTest::newRow("decimal") << u"12.5"_s << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << u"abc"_s << 0;
        QTest::newRow("too large for int") << u"99999999999"_s << 0;
    }
    void parseInt() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(fmt::parseInt(text), expected);
    }

    void dates_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("afternoon") << u"2025-03-05 15:07:00"_s << u"05 Mar 2025"_s << u"03:07 PM"_s;
        QTest::newRow("just after midnight") << u"2025-09-30 00:05:09"_s << u"30 Sep 2025"_s << u"12:05 AM"_s;
        QTest::newRow("noon") << u"2026-12-14 12:00:00"_s << u"14 Dec 2026"_s << u"12:00 PM"_s;
        QTest::newRow("iso with milliseconds")
            << u"2025-03-05T15:07:00.123"_s << u"05 Mar 2025"_s << u"03:07 PM"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("no date") << u"not a date"_s << QString() << QString();
        QTest::newRow("impossible day") << u"2025-02-30 10:00:00"_s << QString() << QString();
        QTest::newRow("all-time start") << u"0000-00-00"_s << QString() << QString();
    }
    void dates() {
        QFETCH(QString, db);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QCOMPARE(fmt::fDate(db), date);
        QCOMPARE(fmt::fTime(db), time);
        QCOMPARE(fmt::fDateTime(db), date.isEmpty() ? QString() : date + u", "_s + time);
        QCOMPARE(fmt::tryFromDb(db).has_value(), !date.isEmpty());
    }

    void dbTextRoundTrip() {
        const QDateTime dt(QDate(2025, 3, 5), QTime(9, 4, 3));
        QCOMPARE(fmt::toDb(dt), u"2025-03-05 09:04:03"_s);
        QCOMPARE(fmt::fromDb(u"2025-03-05 09:04:03"_s), dt);
        // A moment given in UTC is stored as the shop's local time (summer: UTC+1).
        QCOMPARE(fmt::toDb(QDateTime(QDate(2025, 7, 1), QTime(12, 0), Qt::UTC)), u"2025-07-01 13:00:00"_s);
        QCOMPARE(fmt::dayKey(QDate(2025, 3, 5)), u"2025-03-05"_s);
        QCOMPARE(fmt::toDb(QDateTime()), QString());
    }

    void fromDbFallsBackToNow() {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime got = fmt::fromDb(u"garbage"_s);
        QVERIFY(got >= before.addSecs(-1) && got <= QDateTime::currentDateTime().addSecs(1));
        QVERIFY(!fmt::tryFromDb(u"garbage"_s));
    }

    void fDay() {
        QCOMPARE(fmt::fDay(QDateTime(QDate(2026, 12, 14), QTime(9, 0))), u"Mon, 14 Dec 2026"_s);
        QCOMPARE(fmt::fDay(QDateTime(QDate(2025, 6, 1), QTime(23, 59))), u"Sun, 01 Jun 2025"_s);
        QCOMPARE(fmt::fDay(QDateTime()), QString());
    }

    void docRef_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << u"S"_s << qint64(7) << u"S-00007"_s;
        QTest::newRow("two digits") << u"R"_s << qint64(12) << u"R-00012"_s;
        QTest::newRow("five digits") << u"P"_s << qint64(12345) << u"P-12345"_s;
        QTest::newRow("six digits whole") << u"S"_s << qint64(123456) << u"S-123456"_s;
        QTest::newRow("most negative")
            << u"S"_s << std::numeric_limits<qint64>::min() << u"S--9223372036854775808"_s;
    }
    void docRef() {
        QFETCH(QString, prefix);
        QFETCH(qint64, number);
        QFETCH(QString, expected);
        QCOMPARE(fmt::docRef(prefix, number), expected);
    }

    void docRefPendingAndShortcuts() {
        QCOMPARE(fmt::saleNo(31), u"S-00031"_s);
        QCOMPARE(fmt::purchaseNo(5), u"P-00005"_s);
        QCOMPARE(fmt::docRef(u"S"_s, std::nullopt), u"S-"_s + english("doc_pending", "pending"));
        strings::setLang(QStringLiteral("ur"));
        const QString urdu = fmt::docRef(u"S"_s, std::nullopt);
        strings::setLang(QStringLiteral("en"));
        QCOMPARE(urdu, strings::has("doc_pending") ? u"S-baqi"_s : u"S-"_s + strings::t("doc_pending"));
    }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three words") << u"ali raza khan"_s << u"AR"_s;
        QTest::newRow("one word") << u"zara"_s << u"Z"_s;
        QTest::newRow("mixed whitespace") << u"  zara\t\n khan "_s << u"ZK"_s;
        QTest::newRow("blanks only") << u"    "_s << u"?"_s;
        QTest::newRow("empty") << QString() << u"?"_s;
        QTest::newRow("urdu") << u"علی رضا"_s << u"عر"_s;
        QTest::newRow("a sign between the words") << u"Chaudhry & Sons"_s << u"CS"_s;
        QTest::newRow("a dash and brackets") << u"Gas - (Ali) Traders"_s << u"GA"_s;
        QTest::newRow("digits count") << u"786 Gas"_s << u"7G"_s;
        QTest::newRow("signs only") << u"& -"_s << u"&"_s;
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(fmt::initials(name), expected);
    }

    void labels() {
        QCOMPARE(fmt::methodLabel(u"cash"_s), english("pm_cash", "Cash"));
        QCOMPARE(fmt::methodLabel(u"bitcoin"_s), u"pm_bitcoin"_s);
        QCOMPARE(fmt::periodLabel(Period::today), english("today", "Today"));
        QCOMPARE(fmt::periodLabel(Period::week), english("last_7_days", "Last 7 days"));
        QCOMPARE(fmt::periodLabel(Period::month), english("this_month", "This month"));
        QCOMPARE(fmt::periodLabel(Period::all), english("all", "All"));
        QCOMPARE(int(Period::all), 3);
    }

    void periodRange_data() {
        QTest::addColumn<Period>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const auto at = [](int y, int m, int d, int h = 12, int min = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min));
        };
        QTest::newRow("today") << Period::today << at(2026, 12, 14, 23, 59) << u"2026-12-14 00:00:00"_s
                               << u"2026-12-15 00:00:00"_s;
        QTest::newRow("week") << Period::week << at(2026, 12, 14) << u"2026-12-08 00:00:00"_s
                              << u"2026-12-15 00:00:00"_s;
        QTest::newRow("month") << Period::month << at(2026, 12, 14) << u"2026-12-01 00:00:00"_s
                               << u"2026-12-15 00:00:00"_s;
        QTest::newRow("week over new year")
            << Period::week << at(2026, 1, 1, 0, 0) << u"2025-12-26 00:00:00"_s << u"2026-01-02 00:00:00"_s;
        QTest::newRow("month on the last day")
            << Period::month << at(2025, 12, 31) << u"2025-12-01 00:00:00"_s << u"2026-01-01 00:00:00"_s;
        // Clocks go forward on 30 March 2025 (a 23-hour day) and back on 26 October
        // 2025 (a 25-hour day); the ranges still end at midnight.
        QTest::newRow("today, clocks forward")
            << Period::today << at(2025, 3, 30) << u"2025-03-30 00:00:00"_s << u"2025-03-31 00:00:00"_s;
        QTest::newRow("today, clocks back")
            << Period::today << at(2025, 10, 26) << u"2025-10-26 00:00:00"_s << u"2025-10-27 00:00:00"_s;
        QTest::newRow("week over clocks forward")
            << Period::week << at(2025, 4, 2) << u"2025-03-27 00:00:00"_s << u"2025-04-03 00:00:00"_s;
        QTest::newRow("week over clocks back")
            << Period::week << at(2025, 10, 30) << u"2025-10-24 00:00:00"_s << u"2025-10-31 00:00:00"_s;
        QTest::newRow("now given in UTC")
            << Period::today << QDateTime(QDate(2025, 7, 1), QTime(23, 30), Qt::UTC)
            << u"2025-07-02 00:00:00"_s << u"2025-07-03 00:00:00"_s;
        QTest::newRow("all") << Period::all << at(2026, 12, 14) << u"0000-00-00"_s << u"9999-12-31"_s;
    }
    void periodRange() {
        QFETCH(Period, period);
        QFETCH(QDateTime, now);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const fmt::DateRange r = fmt::periodRange(period, now);
        QCOMPARE(r.from, from);
        QCOMPARE(r.to, to);
    }

    void periodRangeDefaultsToNow() {
        const QDate today = QDate::currentDate();
        const fmt::DateRange r = fmt::periodRange(Period::today);
        if (QDate::currentDate() != today) QSKIP("midnight passed during the test");
        QCOMPARE(r.from, fmt::dayKey(today) + u" 00:00:00"_s);
        QCOMPARE(r.to, fmt::dayKey(today.addDays(1)) + u" 00:00:00"_s);
    }
};

TANKORA_TEST_MAIN(TstFmt)
#include "tst_fmt.moc"
