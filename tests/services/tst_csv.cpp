// Cell values, CSV bytes and suggested file names of list exports.
#include "services/exporter.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

// Registers ExportKind with Qt's type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(tankora::ExportKind)

namespace {

// A record with two free values: the getters in twoCols read a and b, and cellValues reads only a,
// leaving b empty.
struct Row {
    QVariant a;
    QVariant b;
};

// Builds a text "Name" column over a and an "Amount (Rs)" column over b. The caller picks b's
// kind, so csvNumberAndMoneyAlike can compare number and money output with everything else the
// same.
QList<ExportCol<Row>> twoCols(ExportKind kindB = ExportKind::money) {
    return {
        {u"Name"_s, [](const Row& r) { return r.a; }, ExportKind::text},
        {u"Amount (Rs)"_s, [](const Row& r) { return r.b; }, kindB},
    };
}

}  // namespace

class TestCsv : public QObject {
    Q_OBJECT

  private slots:
    // Runs after every test function and hands setClock an empty function, so a clock pinned by
    // fileNames or fileNameExample cannot carry into a later test.
    void cleanup() { exporter::setClock({}); }

    // exporter::cell and exporter::num: what reaches the writers.
    void cellValues_data() {
        // Each row gives the column kind, the raw value the getter returns, whether exporter::cell
        // must yield a double, and the exact text cellText must give for it.
        QTest::addColumn<ExportKind>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<QString>("text");

        const auto money = ExportKind::money;
        const auto number = ExportKind::number;
        const auto text = ExportKind::text;
        QTest::newRow("whole 250.0") << money << QVariant(250.0) << true << u"250"_s;
        QTest::newRow("250.5") << money << QVariant(250.5) << true << u"250.5"_s;
        // 0.125 is exact in binary, so rounding to two places is a true tie and goes up to 0.13.
        // The negative tie on the next row goes away from zero to -0.13.
        QTest::newRow("half up 0.125") << money << QVariant(0.125) << true << u"0.13"_s;
        QTest::newRow("half away -0.125") << money << QVariant(-0.125) << true << u"-0.13"_s;
        // The double nearest 1.005 lies just below it, so rounding to cents gives 1.00, which
        // prints as "1" once the trailing zeros are dropped.
        QTest::newRow("1.005 is below the half") << money << QVariant(1.005) << true << u"1"_s;
        // -0.004 rounds to a negative zero. The row expects a plain "0", and the signbit check in
        // cellValues rules out a stored -0.0.
        QTest::newRow("-0.004 no negative zero") << money << QVariant(-0.004) << true << u"0"_s;
        QTest::newRow("integer") << number << QVariant(qint64(-7)) << true << u"-7"_s;
        QTest::newRow("large whole") << money << QVariant(12345678901.0) << true << u"12345678901"_s;
        // As a double, 0.1 + 0.2 is 0.30000000000000004. The money cell rounds it to 0.3, while
        // numberTexts shows that num alone keeps every digit.
        QTest::newRow("sum noise") << money << QVariant(0.1 + 0.2) << true << u"0.3"_s;
        // A text column never turns a value into a number: the integer 12 comes out as the string
        // "12" and isNumber is false.
        QTest::newRow("text of a number in text col") << text << QVariant(12) << false << u"12"_s;
        // Text that does not parse as a number gives a non-number cell with empty text. So do a
        // thousands separator, "inf", NaN, no value and an empty string. Surrounding blanks are
        // trimmed before parsing, as " 12.5 " shows.
        QTest::newRow("text abc in number col") << number << QVariant(u"abc"_s) << false << QString();
        QTest::newRow("text with blanks") << number << QVariant(u" 12.5 "_s) << true << u"12.5"_s;
        QTest::newRow("thousands separator") << money << QVariant(u"1,250"_s) << false << QString();
        QTest::newRow("infinity text") << money << QVariant(u"inf"_s) << false << QString();
        QTest::newRow("nan value") << number << QVariant(std::nan("")) << false << QString();
        QTest::newRow("none text") << text << QVariant() << false << QString();
        QTest::newRow("none number") << number << QVariant() << false << QString();
        QTest::newRow("none money") << money << QVariant() << false << QString();
        QTest::newRow("empty text money") << money << QVariant(QString()) << false << QString();
    }
    void cellValues() {
        QFETCH(ExportKind, kind);
        QFETCH(QVariant, value);
        QFETCH(bool, isNumber);
        QFETCH(QString, text);
        // The getter reads field a, so the Row carries the test value there, and the header text
        // plays no part in the result.
        const ExportCol<Row> col{u"h"_s, [](const Row& r) { return r.a; }, kind};
        const ExportCell c = exporter::cell(col, Row{value, {}});
        QCOMPARE(std::holds_alternative<double>(c), isNumber);
        QCOMPARE(exporter::cellText(c), text);
        // For a numeric cell, a set sign bit is allowed only on a truly negative value, so -0.0
        // can never reach the CSV or XLSX writers.
        if (isNumber) QVERIFY(!std::signbit(std::get<double>(c)) || std::get<double>(c) < 0);
    }

    void fields_data() {
        // value is the text of a cell, and field is exactly what csvCell must return for it.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << u"Ali Khan"_s << u"Ali Khan"_s;
        // A field is quoted when it holds a comma, a quote, CR or LF, or begins or ends with
        // whitespace (a blank or a tab). Inner quotes are doubled. Blanks between words alone
        // leave the field bare.
        QTest::newRow("comma") << u"1 x 11.8kg, 2 x 45kg"_s << u"\"1 x 11.8kg, 2 x 45kg\""_s;
        QTest::newRow("quote") << u"say \"hi\""_s << u"\"say \"\"hi\"\"\""_s;
        QTest::newRow("LF") << u"a\nb"_s << u"\"a\nb\""_s;
        QTest::newRow("CR") << u"a\rb"_s << u"\"a\rb\""_s;
        QTest::newRow("leading blank") << u" 12"_s << u"\" 12\""_s;
        QTest::newRow("trailing blank") << u"12 "_s << u"\"12 \""_s;
        QTest::newRow("trailing tab") << u"x\t"_s << u"\"x\t\""_s;
        QTest::newRow("inner blanks only") << u"a b  c"_s << u"a b  c"_s;
        QTest::newRow("number text") << u"12"_s << u"12"_s;
        // An empty value stays an empty field rather than becoming a pair of quotes.
        QTest::newRow("empty") << QString() << QString();
    }
    void fields() {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(exporter::csvCell(value), field);
    }

    void csvBytes() {
        QList<ExportCol<Row>> cols = twoCols();
        cols[0].header = u"Name, full"_s;  // a header is quoted by the same rule
        const QList<Row> rows{
            {u"Ali \"AK\" Khan"_s, 250.0},
            {u" lead"_s, u"abc"_s},
            {QVariant(), -0.125},
            {u"x\r\ny"_s, QVariant()},
        };
        // The expected bytes are the BOM, then one CR LF-ended line per header and row. A null
        // name gives an empty field, "abc" in the money column gives an empty field, -0.125 gives
        // -0.13, and an embedded CR LF stays inside quotes.
        const QByteArray bytes = exporter::toCsv(cols, rows);
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "\"Name, full\",Amount (Rs)\r\n"
            "\"Ali \"\"AK\"\" Khan\",250\r\n"
            "\" lead\",\r\n"
            ",-0.13\r\n"
            "\"x\r\ny\",\r\n";
        QCOMPARE(bytes, expected);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
    }

    void csvNumberAndMoneyAlike() {
        const QList<Row> rows{{u"a"_s, 1234.5}, {u"b"_s, 3}};
        // With these values a number column and a money column give identical bytes: 1234.5 and 3
        // print in their shortest form, with no forced decimals.
        QCOMPARE(exporter::toCsv(twoCols(ExportKind::number), rows), exporter::toCsv(twoCols(), rows));
    }

    void csvUtf8AndHeaderOnly() {
        // A one-column text set. Non-ASCII text follows the BOM as UTF-8, and with an empty row
        // list only the BOM and the header line remain.
        const QList<ExportCol<Row>> cols{{u"Gaahak"_s, [](const Row& r) { return r.a; }, ExportKind::text}};
        QCOMPARE(exporter::toCsv(cols, QList<Row>{{u"علی"_s, {}}}),
                 QByteArray("\xEF\xBB\xBFGaahak\r\n") + u"علی"_s.toUtf8() + "\r\n");
        QCOMPARE(exporter::toCsv(cols, QList<Row>{}), QByteArray("\xEF\xBB\xBFGaahak\r\n"));
    }

    // Number texts in the short range the writers format themselves and past it.
    void numberTexts_data() {
        // value goes to num, and text is the exact string expected: fixed notation with all
        // significant digits and no exponent.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("sum noise kept") << 0.1 + 0.2 << u"0.30000000000000004"_s;
        QTest::newRow("negative fraction") << -1234.56 << u"-1234.56"_s;
        // Negative zero prints without its sign.
        QTest::newRow("negative zero") << -0.0 << u"0"_s;
        QTest::newRow("1e-5") << 0.00001 << u"0.00001"_s;
        QTest::newRow("below 1e-5") << 1.5e-7 << u"0.00000015"_s;
        // The smallest subnormal double prints in full: "0." followed by 323 zeros and then 5,
        // with no exponent form.
        QTest::newRow("smallest double") << 5e-324 << u"0."_s + QString(323, u'0') + u"5"_s;
        QTest::newRow("largest fraction below 1e15") << 999999999999999.9 << u"999999999999999.9"_s;
        QTest::newRow("1e15") << 1e15 << u"1000000000000000"_s;
        // 2^53 + 2 is exactly representable, so all sixteen digits appear, as they do for 1e15,
        // -1e20 and 1e22.
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << u"9007199254740994"_s;
        QTest::newRow("-1e20") << -1e20 << u"-100000000000000000000"_s;
        QTest::newRow("1e22") << 1e22 << u"10000000000000000000000"_s;
    }
    void numberTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(exporter::num(value), text);
        // The CSV writer prints the same text of a number cell.
        const exporter::Table t{
            {u"n"_s}, {ExportKind::number}, 1, [value](qsizetype, qsizetype) { return ExportCell(value); }};
        // The one-cell Table has headers, kinds, a row count of 1 and a (row, column) getter.
        // toCsv on it must print num's text, which is pure ASCII, so toLatin1 gives the same
        // bytes.
        QCOMPARE(exporter::toCsv(t), QByteArray("\xEF\xBB\xBFn\r\n") + text.toLatin1() + "\r\n");
    }

    // Text beyond the ASCII range, as UTF-8; a surrogate without its other half is
    // written as "?", quotes doubled inside a quoted field.
    void csvTextBytes_data() {
        // value is the cell's text, and field is the exact bytes expected between the header line
        // and the final CR LF.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("urdu") << u"علی"_s << QByteArray("\xD8\xB9\xD9\x84\xDB\x8C");
        QTest::newRow("two-byte and three-byte") << u"é€"_s << QByteArray("\xC3\xA9\xE2\x82\xAC");
        QTest::newRow("pair") << u"a\U0001F600b"_s
                              << QByteArray(
                                     "a\xF0\x9F\x98\x80"
                                     "b");
        // A high surrogate followed by an ordinary letter, and a low surrogate with no high half
        // before it, each become a single "?" byte instead of invalid UTF-8.
        QTest::newRow("lone high") << QString(QChar(0xD83D)) + u"x"_s << QByteArray("?x");
        QTest::newRow("lone low at the end") << u"x"_s + QChar(0xDE00) << QByteArray("x?");
        QTest::newRow("quoted non-ASCII")
            << u"\"€\", ü"_s << QByteArray("\"\"\"\xE2\x82\xAC\"\", \xC3\xBC\"");
        // U+00A0 counts as whitespace for the quoting rule, so a trailing one forces quotes, just
        // as a trailing blank does.
        QTest::newRow("no-break space at the end is quoted") << u"a\u00A0"_s << QByteArray("\"a\xC2\xA0\"");
    }
    void csvTextBytes() {
        QFETCH(QString, value);
        QFETCH(QByteArray, field);
        const exporter::Table t{
            {u"h"_s}, {ExportKind::text}, 1, [value](qsizetype, qsizetype) { return ExportCell(value); }};
        // The expected file is the BOM, the header "h" and CR LF, then the field bytes and a final
        // CR LF.
        QCOMPARE(exporter::toCsv(t), QByteArray("\xEF\xBB\xBFh\r\n") + field + "\r\n");
    }

    void fileNames_data() {
        // title goes to safeFileName, and clean is both its expected result and the middle part of
        // the name exportFileName builds.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clean");
        QTest::newRow("plain") << u"Sales"_s << u"Sales"_s;
        QTest::newRow("each refused sign") << u"a\\b/c:d*e?f\"g<h>i|j"_s << u"a b c d e f g h i j"_s;
        QTest::newRow("run of signs") << u"Ali <>:|? Khan"_s << u"Ali Khan"_s;
        QTest::newRow("line break and tab") << u"Ali\nKhan\tStatement"_s << u"Ali Khan Statement"_s;
        QTest::newRow("blank runs and ends") << u"  Ali   Khan  "_s << u"Ali Khan"_s;
        // No-break, ideographic and em spaces are treated like blanks: they collapse and are
        // trimmed.
        QTest::newRow("no-break and wide spaces") << u"\u00A0Ali\u00A0 \u3000Khan\u2003"_s << u"Ali Khan"_s;
        // A control character is replaced by a blank, the same as a refused sign.
        QTest::newRow("control character") << u"a\u0001b"_s << u"a b"_s;
        QTest::newRow("signs at the ends") << u"/Stock/"_s << u"Stock"_s;
        // Apostrophes, ampersands, parentheses, digits and a trailing dot all pass through
        // unchanged.
        QTest::newRow("allowed punctuation kept") << u"O'Neil & Sons (2)."_s << u"O'Neil & Sons (2)."_s;
        QTest::newRow("urdu letters kept") << u"علی گیس"_s << u"علی گیس"_s;
    }
    void fileNames() {
        QFETCH(QString, title);
        QFETCH(QString, clean);
        QCOMPARE(exporter::safeFileName(title), clean);
        // Pins the clock to one second before midnight. Only the date part, zero-padded as
        // yyyy-MM-dd, enters the name, between "Tankora " plus the cleaned title and "." plus the
        // extension.
        exporter::setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)); });
        QCOMPARE(exporter::exportFileName(title, u"csv"_s), u"Tankora "_s + clean + u" 2026-03-05.csv"_s);
    }

    void fileNameExample() {
        // A morning time on the same day gives the same date, and the extension is used exactly as
        // passed.
        exporter::setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 0)); });
        QCOMPARE(exporter::exportFileName(u"Sales"_s, u"xlsx"_s), u"Tankora Sales 2026-03-05.xlsx"_s);
        // A different year, month and day, with the single-digit day padded to "01", and a title
        // with blanks that passes through as it is.
        exporter::setClock([] { return QDateTime(QDate(2031, 12, 1), QTime(0, 0)); });
        QCOMPARE(exporter::exportFileName(u"Ali Khan Statement"_s, u"csv"_s),
                 u"Tankora Ali Khan Statement 2031-12-01.csv"_s);
    }
};

TANKORA_TEST_MAIN(TestCsv)
#include "tst_csv.moc"
