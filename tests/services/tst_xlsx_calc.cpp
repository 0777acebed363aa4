// The stock sheets as LibreOffice Calc shows them: each XLSX file is opened by a
// headless soffice with a profile of its own and saved as CSV with every cell as
// shown, through its number format; what a person would read is compared.
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>
#include <csignal>

#include "core/fmt.h"
#include "core/strings.h"
#include "services/export_cols.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The records of a CSV text (comma, double quotes, a quote doubled inside quotes).
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == u'"') {
            quoted = any = true;
        } else if (ch == u',') {
            row << field;
            field.clear();
            any = true;
        } else if (ch == u'\n' || ch == u'\r') {
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
        } else {
            field += ch;
            any = true;
        }
    }
    if (any || !field.isEmpty()) rows << (row << field);
    return rows;
}

// A sheet's rows as Calc shows them, by the file's base name; empty when soffice
// failed (the reason is in the log).
QMap<QString, QList<QStringList>> shownByCalc(const QStringList& files) {
    QMap<QString, QList<QStringList>> out;
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty()) {
        qWarning("soffice is not installed (scripts/deps installs libreoffice-calc-nogui)");
        return out;
    }
    QTemporaryDir work;
    const QString profile = work.filePath(u"profile"_s), csv = work.filePath(u"csv"_s);
    QProcess p;
    // Its own session and process group: soffice runs soffice.bin as a child, and a
    // hung conversion is killed as a whole group.
    p.setChildProcessModifier([] { ::setsid(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The number formats' separators follow the locale: en-US, "2,298.5".
    env.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
    env.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    env.insert(u"HOME"_s, work.path());
    env.remove(u"DISPLAY"_s);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Filter options: comma, double quote, UTF-8 (76), first line 1, no cell formats,
    // language en-US (1033), quoted fields as text off, special numbers on, cells as shown.
    p.start(soffice, QStringList{u"-env:UserInstallation="_s + QUrl::fromLocalFile(profile).toString(),
                                 u"--headless"_s, u"--norestore"_s, u"--nolockcheck"_s, u"--convert-to"_s,
                                 u"csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true"_s,
                                 u"--outdir"_s, csv}
                         << files);
    const bool finished = p.waitForStarted(30000) && p.waitForFinished(180000);
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.processId() > 0) ::kill(-pid_t(p.processId()), SIGKILL);
        p.kill();
        p.waitForFinished(10000);
        qWarning("soffice failed: %s", p.readAll().constData());
        return out;
    }
    const QByteArray log = p.readAll();
    for (const QString& f : files) {
        const QString base = QFileInfo(f).completeBaseName();
        QFile in(QDir(csv).filePath(base + u".csv"_s));
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning("soffice wrote no %s.csv: %s", qPrintable(base), log.constData());
            return {};
        }
        out.insert(base, parseCsv(QString::fromUtf8(in.readAll())));
    }
    return out;
}

CylType cylinder() {
    CylType c;
    c.name = u"11.8kg \"Domestic\""_s;
    c.kg = 11.8;
    c.fullQty = 2298;
    c.emptyQty = 1045;
    c.lowLevel = 20;
    c.price = 2850.5;
    return c;
}
CylType looseGas() {
    CylType g;
    g.name = u"Loose gas"_s;
    g.unit = u"kg"_s;
    g.gasKg = 42.9;
    g.price = 250;
    return g;
}
StockMove move(const QString& date, qint64 full, double kg) {
    StockMove m;
    m.typeName = u"Loose gas"_s;
    m.date = date;
    m.reason = u"sale"_s;
    m.fullDelta = full;
    m.kgDelta = kg;
    return m;
}

}  // namespace

class TstXlsxCalc : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QMap<QString, exporter::Table> tables_;
    QMap<QString, QList<QStringList>> shown_;

  private slots:
    // Both sheets are written and converted once: soffice takes seconds to start.
    void initTestCase() {
        strings::setLang(u"en"_s);
        fmt::setCurrencySymbol(u"Rs"_s);
        tables_.insert(u"stock"_s,
                       exporter::table(export_ui::stockCols(), QList<CylType>{cylinder(), looseGas()}));
        tables_.insert(u"history"_s,
                       exporter::table(export_ui::moveCols(),
                                       QList<StockMove>{move(u"2026-03-05 14:07:09"_s, 0, -2.5),
                                                        move(u"2026-03-06 09:00:00"_s, 1200, 0.25),
                                                        move(u"2026-03-07 10:30:00"_s, -1, -1234.75)}));
        QStringList files;
        for (auto it = tables_.cbegin(); it != tables_.cend(); ++it) {
            const QString path = dir_.filePath(it.key() + u".xlsx"_s);
            exporter::writeFile(path, exporter::toXlsx(it.key(), it.value()));
            files << path;
        }
        shown_ = shownByCalc(files);
        QVERIFY2(shown_.size() == files.size(), "LibreOffice did not convert the sheets");
    }

    // The header row and every text cell come back as written: the inline strings and
    // the header style are read, and no cell lands in another column.
    void headersAndTextsAsWritten_data() {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("stock") << u"stock"_s;
        QTest::newRow("history") << u"history"_s;
    }
    void headersAndTextsAsWritten() {
        QFETCH(QString, sheet);
        const exporter::Table& t = tables_[sheet];
        const QList<QStringList>& rows = shown_[sheet];
        QCOMPARE(rows.size(), t.rows + 1);
        QCOMPARE(rows[0], t.headers);
        for (qsizetype r = 0; r < t.rows; ++r) {
            QCOMPARE(rows[r + 1].size(), t.headers.size());
            for (qsizetype c = 0; c < t.headers.size(); ++c) {
                const ExportCell v = t.cell(r, c);
                if (const QString* s = std::get_if<QString>(&v)) QCOMPARE(rows[r + 1][c], *s);
            }
        }
    }

    // What Calc shows of a number cell: kilograms keep their decimals (and no more
    // zeros than they need), counts are whole with thousands separators, money has
    // two decimals.
    void numbersAsShown_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stock: a cylinder's weight") << u"stock"_s << 1 << 1 << u"11.8"_s;
        QTest::newRow("stock: full cylinders, a count") << u"stock"_s << 1 << 2 << u"2,298"_s;
        QTest::newRow("stock: empty cylinders, a count") << u"stock"_s << 1 << 3 << u"1,045"_s;
        QTest::newRow("stock: sale price, money") << u"stock"_s << 1 << 7 << u"2,850.50"_s;
        QTest::newRow("stock: loose gas in kg") << u"stock"_s << 2 << 4 << u"42.9"_s;
        QTest::newRow("history: kg taken out") << u"history"_s << 1 << 5 << u"-2.5"_s;
        QTest::newRow("history: kg below one") << u"history"_s << 2 << 5 << u"0.25"_s;
        QTest::newRow("history: kg in the thousands") << u"history"_s << 3 << 5 << u"-1,234.75"_s;
        QTest::newRow("history: cylinders in, a count") << u"history"_s << 2 << 4 << u"1,200"_s;
        QTest::newRow("history: a cylinder out, a count") << u"history"_s << 3 << 4 << u"-1"_s;
    }
    void numbersAsShown() {
        QFETCH(QString, sheet);
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, shown);
        const QList<QStringList>& rows = shown_[sheet];
        QVERIFY(row < rows.size() && col < rows[row].size());
        QVERIFY2(std::holds_alternative<double>(tables_[sheet].cell(row - 1, col)),
                 "the fixture's cell is a number");
        QCOMPARE(rows[row][col], shown);
    }
};

TANKORA_TEST_MAIN(TstXlsxCalc)
#include "tst_xlsx_calc.moc"
