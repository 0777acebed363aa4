// The XLSX writer and its zip container, checked part by part and read back by
// outside readers (unzip and Python's openpyxl).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include "services/exporter.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// One record of the fixture; each field is a QVariant, so a column can hold a string, a number or
// nothing, and the writer decides per cell what to emit.
struct Row {
    QVariant name;
    QVariant qty;
    QVariant amount;
};

// Three columns, one of each kind the tests check: text, number and money. Each gets its cell from
// a Row through its own lambda.
QList<ExportCol<Row>> threeCols() {
    return {
        {u"Name"_s, [](const Row& r) { return r.name; }, ExportKind::text},
        {u"Qty"_s, [](const Row& r) { return r.qty; }, ExportKind::number},
        {u"Amount (Rs)"_s, [](const Row& r) { return r.amount; }, ExportKind::money},
    };
}

// Row 1 carries markup signs to be escaped. Row 2 holds only empty or null values, so it gives an
// empty row element. Row 3 holds a newline, the control U+0001 that gets dropped, and 0.125, which
// is written as 0.13 in the money column.
const QList<Row> kRows{
    {u"Ali & <Co>"_s, 2.5, 1250.0},
    {QString(), QString(), QVariant()},
    {u"x\ny\u0001"_s, QVariant(), 0.125},
};

// The fixed instant that init() gives the exporter's clock, so the timestamps in every zip header
// can be predicted byte for byte.
const QDateTime kMoment(QDate(2026, 3, 5), QTime(14, 37, 59));

// Reads a little-endian 16-bit value at a byte offset with no bounds check, so callers must keep
// at + 2 within b.
quint16 u16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
// Reads a little-endian 32-bit value; callers must keep at + 4 within b.
quint32 u32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The entries of a stored zip, walked through its local headers.
QList<std::pair<QString, QByteArray>> entries(const QByteArray& zip) {
    QList<std::pair<QString, QByteArray>> out;
    // The walk starts at the first local header and stops at the first 4 bytes that are not a
    // local-header signature, which is where the central directory begins. A header cut short by
    // the end of the data also stops it.
    qsizetype at = 0;
    while (at + 30 <= zip.size() && u32(zip, at) == 0x04034b50) {
        // The size is read from the local header, so this works only while the writer puts each
        // entry's real size there and stores the data with no compression.
        const quint32 size = u32(zip, at + 18);
        const quint16 nameLen = u16(zip, at + 26);
        const quint16 extraLen = u16(zip, at + 28);
        const QString name = QString::fromUtf8(zip.mid(at + 30, nameLen));
        out.append({name, zip.mid(at + 30 + nameLen + extraLen, size)});
        // Steps past the 30-byte fixed header, the name, the extra field and the data to the next
        // header.
        at += 30 + nameLen + extraLen + size;
    }
    return out;
}

// Returns the entry named name decoded as UTF-8, or an empty string when no such entry exists.
QString part(const QByteArray& xlsx, const QString& name) {
    for (const auto& [n, data] : entries(xlsx))
        if (n == name) return QString::fromUtf8(data);
    return QString();
}

// A Python reader passed on the command line. It prints one JSON object with the zip's names,
// compression methods, flag bits, timestamps and testzip() result (None when every CRC matches),
// then what openpyxl sees: sheet names, frozen pane, filter range, the non-empty cells with type
// and number format, the header's font and fill, and the column widths.
const char* kReader = R"PY(
import sys, json, zipfile, openpyxl
p = sys.argv[1]
z = zipfile.ZipFile(p)
out = {
    "names": z.namelist(),
    "methods": [i.compress_type for i in z.infolist()],
    "flags": [i.flag_bits for i in z.infolist()],
    "dates": [list(i.date_time) for i in z.infolist()],
    "bad": z.testzip(),
}
wb = openpyxl.load_workbook(p)
ws = wb.active
out["sheets"] = wb.sheetnames
out["freeze"] = ws.freeze_panes
out["filter"] = ws.auto_filter.ref
out["cells"] = [[[c.coordinate, c.value, type(c.value).__name__, c.number_format] for c in row if c.value is not None]
                for row in ws.iter_rows()]
h = ws["A1"]
out["header"] = [bool(h.font.b), h.font.color.rgb, h.fill.patternType, h.fill.fgColor.rgb]
out["widths"] = {k: v.width for k, v in ws.column_dimensions.items()}
print(json.dumps(out))
)PY";

}  // namespace

// Each test checks one layer: column letters, XML escaping, sheet names, each fixed package part,
// the worksheet XML, text bytes, CRC-32, zip layout, and finally the whole file as outside tools
// read it.
class TestXlsx : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function, so each sheet or zip built below gets kMoment as its
    // timestamp.
    void init() {
        exporter::setClock([] { return kMoment; });
    }
    // Hands setClock an empty function after each test so the fixed clock does not stay set.
    void cleanup() { exporter::setClock({}); }

    // Letters count in bijective base 26: index 25 is Z, 26 wraps to AA, 701 is ZZ and 702 starts
    // AAA.
    void columnLetters_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letters");
        QTest::newRow("0") << 0 << u"A"_s;
        QTest::newRow("25") << 25 << u"Z"_s;
        QTest::newRow("26") << 26 << u"AA"_s;
        QTest::newRow("27") << 27 << u"AB"_s;
        QTest::newRow("701") << 701 << u"ZZ"_s;
        QTest::newRow("702") << 702 << u"AAA"_s;
    }
    // Checks exporter::col, which turns a zero-based column index into sheet letters.
    void columnLetters() {
        QFETCH(int, index);
        QFETCH(QString, letters);
        QCOMPARE(exporter::col(index), letters);
    }

    // The rows show that &, <, > and " are escaped while ' is kept. An existing entity is escaped
    // again, so "&amp;" becomes "&amp;amp;". Controls below U+0020 are dropped except tab, LF and
    // CR.
    void xmlText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("safe");
        QTest::newRow("markup") << u"a&b<c>\"d'"_s << u"a&amp;b&lt;c&gt;&quot;d'"_s;
        QTest::newRow("entity not doubled") << u"&amp;"_s << u"&amp;amp;"_s;
        QTest::newRow("controls") << u"\u0000a\u0008\u000B\u000C\u000E\u001Fb"_s << u"ab"_s;
        QTest::newRow("tab LF CR kept") << u"a\tb\nc\rd"_s << u"a\tb\nc\rd"_s;
    }
    // Checks exporter::x on the rows above.
    void xmlText() {
        QFETCH(QString, text);
        QFETCH(QString, safe);
        QCOMPARE(exporter::x(text), safe);
    }

    // Each forbidden sign becomes one blank ("a : b" has three blanks after it). A result with
    // only blanks falls back to Sheet1. The name is cut to 31 characters with no trim afterwards,
    // so a trailing blank can remain.
    void sheetNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"Sales"_s << u"Sales"_s;
        QTest::newRow("colon between blanks") << u"a : b"_s << u"a   b"_s;
        QTest::newRow("each sign one blank") << u"a[b]c*d?e/f\\g"_s << u"a b c d e f g"_s;
        QTest::newRow("only signs and blanks") << u" /:*?[] "_s << u"Sheet1"_s;
        QTest::newRow("empty") << QString() << u"Sheet1"_s;
        QTest::newRow("40 letters") << QString(40, u'x') << QString(31, u'x');
        QTest::newRow("no trim after cut") << QString(30, u'y') + u" tail"_s << QString(30, u'y') + u" "_s;
        QTest::newRow("apostrophe kept") << u"O'Neil"_s << u"O'Neil"_s;
    }
    // Checks exporter::sheetName on each title above.
    void sheetNames() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(exporter::sheetName(title), name);
    }

    // The same title appears twice in workbook.xml. It is XML-escaped as the sheet name, and
    // inside the quoted filter reference its apostrophes are also doubled, so O'Neil becomes
    // O''Neil.
    void workbookPart_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("inSheet");
        QTest::addColumn<QString>("inName");
        QTest::newRow("apostrophe") << u"O'Neil"_s << u"O'Neil"_s << u"O''Neil"_s;
        QTest::newRow("ampersand") << u"Ali & Sons' list"_s << u"Ali &amp; Sons' list"_s
                                   << u"Ali &amp; Sons'' list"_s;
    }
    void workbookPart() {
        QFETCH(QString, title);
        QFETCH(QString, inSheet);
        QFETCH(QString, inName);
        // Two columns and two data rows, so the hidden filter name must cover $A$1:$B$3, the
        // header row plus two rows.
        const QList<ExportCol<Row>> cols = threeCols().mid(0, 2);
        const QByteArray xlsx = exporter::toXlsx(title, cols, kRows.mid(0, 2));
        QCOMPARE(part(xlsx, u"xl/workbook.xml"_s),
                 uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                 uR"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                 uR"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                 uR"(<sheets><sheet name=")"_s +
                     inSheet +
                     uR"(" sheetId="1" r:id="rId1"/></sheets><definedNames>)"
                     uR"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">')"_s +
                     inName + uR"('!$A$1:$B$3</definedName></definedNames></workbook>)"_s);
    }

    // The order of the six entries is pinned, with [Content_Types].xml first, and every fixed part
    // is compared whole, character for character.
    void fixedParts() {
        const QByteArray xlsx = exporter::toXlsx(u"Sales"_s, threeCols(), kRows);
        // entries() reads only local headers, so this list follows the order of the data in the
        // file.
        const auto all = entries(xlsx);
        QStringList names;
        for (const auto& e : all) names << e.first;
        QCOMPARE(names, QStringList({u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                                     u"xl/_rels/workbook.xml.rels"_s, u"xl/styles.xml"_s,
                                     u"xl/worksheets/sheet1.xml"_s}));
        const QString decl = uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"_s;
        QCOMPARE(
            part(xlsx, u"_rels/.rels"_s),
            decl +
                uR"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                uR"(<Relationship Id="rId1" )"
                uR"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
                uR"(Target="xl/workbook.xml"/></Relationships>)"_s);
        QCOMPARE(
            part(xlsx, u"xl/_rels/workbook.xml.rels"_s),
            decl +
                uR"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                uR"(<Relationship Id="rId1" )"
                uR"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
                uR"(Target="worksheets/sheet1.xml"/><Relationship Id="rId2" )"
                uR"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" )"
                uR"(Target="styles.xml"/></Relationships>)"_s);
        QCOMPARE(
            part(xlsx, u"[Content_Types].xml"_s),
            decl +
                uR"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                uR"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                uR"(<Default Extension="xml" ContentType="application/xml"/>)"
                uR"(<Override PartName="/xl/workbook.xml" )"
                uR"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                uR"(<Override PartName="/xl/worksheets/sheet1.xml" )"
                uR"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                uR"(<Override PartName="/xl/styles.xml" )"
                uR"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                uR"(</Types>)"_s);
        // In the expected style sheet, cellXfs index 1 is the header (bold white font 1 on solid
        // fill 2), index 2 uses format 164 "#,##0.00" and index 3 uses 165 "#,##0". The
        // worksheet's s="2" on money cells and s="3" on number cells refer to these.
        QCOMPARE(
            part(xlsx, u"xl/styles.xml"_s),
            decl +
                uR"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                uR"(<numFmts count="3"><numFmt numFmtId="164" formatCode="#,##0.00"/>)"
                uR"(<numFmt numFmtId="165" formatCode="#,##0"/>)"
                uR"(<numFmt numFmtId="166" formatCode="#,##0.0##"/></numFmts>)"
                uR"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
                uR"(<font><b/><sz val="11"/><color rgb="FFFFFFFF"/><name val="Calibri"/></font></fonts>)"
                uR"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
                uR"(<fill><patternFill patternType="gray125"/></fill>)"
                uR"(<fill><patternFill patternType="solid"><fgColor rgb="FF020033"/><bgColor indexed="64"/>)"
                uR"(</patternFill></fill></fills>)"
                uR"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
                uR"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
                uR"(<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
                uR"(<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>)"
                uR"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
                uR"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
                uR"(<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
                uR"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/>)"
                uR"(</cellStyles></styleSheet>)"_s);
    }

    // Header cells use style 1; text cells are inline strings. Null and empty values give no cell
    // at all. The money 0.125 is written rounded to 0.13, and 1250.0 is written as 1250.
    void worksheetPart() {
        // Widths: A from "Ali & <Co>" (10 + 2); B from the header and 2.5 (3, 7) up to
        // the least 10; C from the header (11 + 2). Row 3 has no value but stays.
        QCOMPARE(
            exporter::sheet(exporter::table(threeCols(), kRows)),
            uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            uR"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
            uR"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            uR"(<dimension ref="A1:C4"/><sheetViews><sheetView workbookViewId="0">)"
            uR"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
            uR"(<cols><col min="1" max="1" width="12" customWidth="1"/><col min="2" max="2" width="10" customWidth="1"/>)"
            uR"(<col min="3" max="3" width="13" customWidth="1"/></cols><sheetData>)"
            uR"(<row r="1"><c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">Name</t></is></c>)"
            uR"(<c r="B1" t="inlineStr" s="1"><is><t xml:space="preserve">Qty</t></is></c>)"
            uR"(<c r="C1" t="inlineStr" s="1"><is><t xml:space="preserve">Amount (Rs)</t></is></c></row>)"
            uR"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">Ali &amp; &lt;Co&gt;</t></is></c>)"
            uR"(<c r="B2" s="3"><v>2.5</v></c><c r="C2" s="2"><v>1250</v></c></row>)"
            uR"(<row r="3"/>)"
            uR"(<row r="4"><c r="A4" t="inlineStr"><is><t xml:space="preserve">x)"
            u"\n"
            uR"(y</t></is></c><c r="C4" s="2"><v>0.13</v></c></row>)"
            uR"(</sheetData><autoFilter ref="A1:C4"/></worksheet>)"_s);
    }

    // With 27 columns the last one is AA, so the dimension, the cell references, the col element
    // and the autoFilter must all use two-letter names.
    void twentySevenColumns() {
        QList<ExportCol<Row>> cols;
        for (int i = 0; i < 27; ++i)
            cols.append({u"c"_s, [](const Row& r) { return r.name; }, ExportKind::text});
        // One data row whose 27 cells all read r.name, "v". Header and value are short, so column
        // 27 gets the least width, 10.
        const QString s = exporter::sheet(exporter::table(cols, QList<Row>{{u"v"_s, {}, {}}}));
        QVERIFY(s.contains(uR"(<dimension ref="A1:AA2"/>)"_s));
        QVERIFY(s.contains(uR"(<c r="AA2" t="inlineStr">)"_s));
        QVERIFY(s.contains(uR"(<col min="27" max="27" width="10" customWidth="1"/>)"_s));
        QVERIFY(s.endsWith(uR"(<autoFilter ref="A1:AA2"/></worksheet>)"_s));
    }

    // longAt is the zero-based data row holding a longer name. The widths show that only the first
    // 500 data rows are measured, that width is length + 2 (30 gives 32), and that width never
    // exceeds 60.
    void columnWidths_data() {
        QTest::addColumn<int>("longAt");
        QTest::addColumn<int>("longLen");
        QTest::addColumn<QString>("width");
        QTest::newRow("row 500 counts") << 499 << 30 << u"32"_s;
        QTest::newRow("row 501 does not") << 500 << 30 << u"10"_s;
        QTest::newRow("capped at 60") << 0 << 200 << u"60"_s;
    }
    void columnWidths() {
        QFETCH(int, longAt);
        QFETCH(int, longLen);
        QFETCH(QString, width);
        // 501 rows of "ab" keep every other width at the least of 10, so only the long row can
        // change it.
        QList<Row> rows(501, Row{u"ab"_s, {}, {}});
        rows[longAt].name = QString(longLen, u'w');
        const QList<ExportCol<Row>> cols = threeCols().mid(0, 1);
        // One text column is enough; on failure the first 600 characters of the sheet are printed.
        const QString s = exporter::sheet(exporter::table(cols, rows));
        QVERIFY2(s.contains(uR"(<col min="1" max="1" width=")"_s + width + uR"(" customWidth="1"/>)"_s),
                 qPrintable(s.left(600)));
    }

    // The bytes of a text cell as the file holds them: UTF-8 of the safe text, a
    // surrogate without its other half as "?", the halves of a pair joined again
    // once the control characters between them are dropped.
    void sheetTextBytes_data() {
        // Bytes are compared rather than QString, so the UTF-8 encoding the writer produces is
        // checked directly.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("urdu and markup")
            << u"علی & <گیس>"_s
            << QByteArray("\xD8\xB9\xD9\x84\xDB\x8C &amp; &lt;\xDA\xAF\xDB\x8C\xD8\xB3&gt;");
        QTest::newRow("quote and apostrophe") << u"\"é'"_s << QByteArray("&quot;\xC3\xA9'");
        QTest::newRow("pair") << u"\U0001F600"_s << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("pair around a control")
            << QString(QChar(0xD83D)) + QChar(0x01) + QChar(0xDE00) << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("lone high before a letter") << QString(QChar(0xD83D)) + u"a"_s << QByteArray("?a");
        QTest::newRow("lone high at the end") << u"a"_s + QChar(0xD83D) << QByteArray("a?");
        QTest::newRow("lone low") << QString(QChar(0xDE00)) << QByteArray("?");
        QTest::newRow("highest of the plane") << QString(QChar(0xFFFF)) << QByteArray("\xEF\xBF\xBF");
    }
    void sheetTextBytes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // A one-row, one-column Table built by hand; its cell function ignores the row and column
        // and always returns text, so the sheet holds exactly this one text cell at A2.
        const exporter::Table t{
            {u"h"_s}, {ExportKind::text}, 1, [text](qsizetype, qsizetype) { return ExportCell(text); }};
        QByteArray sheet;
        for (const auto& [n, data] : entries(exporter::toXlsx(u"S"_s, t)))
            if (n == u"xl/worksheets/sheet1.xml"_s) sheet = data;
        // The expected cell, with the bytes placed raw between the inline-string tags.
        const QByteArray cell =
            R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">)" + bytes + "</t></is></c>";
        QVERIFY2(sheet.contains(cell), sheet.right(200).constData());
    }

    // A long sheet whose later rows outgrow what its first rows foretold: the entry
    // in the file is the whole sheet, and its header's CRC and sizes are those of it.
    void longSheetInPlace() {
        // Rows 1 to 500 are short with no amount, and the later 700 carry 300 'ü' (600 UTF-8
        // bytes) and an amount, so the sheet ends much larger than its first rows suggest.
        QList<Row> rows;
        for (int i = 0; i < 1200; ++i)
            rows.append({i < 500 ? u"a"_s : QString(300, u'ü'), i, i < 500 ? QVariant() : QVariant(i + 0.5)});
        const exporter::Table t = exporter::table(threeCols(), rows);
        const QByteArray xlsx = exporter::toXlsx(u"Sales"_s, t);
        const auto all = entries(xlsx);
        // Six entries, with the sheet last, matching the order checked in fixedParts.
        QCOMPARE(all.size(), 6);
        const QByteArray sheet = all.last().second;
        // The stored bytes must equal the sheet XML built in one piece, so no row is lost or
        // doubled.
        QCOMPARE(sheet, exporter::sheet(t).toUtf8());
        QVERIFY(sheet.contains(R"(<row r="1201"><c r="A1201" t="inlineStr">)"));
        QVERIFY(sheet.endsWith(R"(<autoFilter ref="A1:C1201"/></worksheet>)"));

        // The local header of the last entry, against a byte-at-a-time CRC.
        const qsizetype at = xlsx.size() - 22 - 46 * 6 - [&] {
            qsizetype names = 0;
            for (const auto& e : all) names += e.first.toUtf8().size();
            return names;
        }() - 30 - 24 - sheet.size();
        // at counts back from the end: the 22-byte end record, six 46-byte central records plus
        // all names, then the sheet's data, its 24-byte name and its 30-byte local header. This
        // assumes no extra fields or comments.
        QCOMPARE(u32(xlsx, at), 0x04034b50u);
        quint32 crc = 0xFFFFFFFFu;
        // The reference CRC-32 is computed one byte at a time with the exporter's table: start at
        // all ones, fold each byte, invert at the end.
        for (const char ch : sheet) crc = exporter::crcTable()[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
        // Offsets 14, 18 and 22 of the local header hold the CRC, the compressed size and the
        // uncompressed size. For stored data both sizes equal the sheet's length.
        QCOMPARE(u32(xlsx, at + 14), crc ^ 0xFFFFFFFFu);
        QCOMPARE(u32(xlsx, at + 18), quint32(sheet.size()));
        QCOMPARE(u32(xlsx, at + 22), quint32(sheet.size()));
    }

    void crc() {
        // Entries 1 and 255 of the reflected CRC-32 table, and 0xCBF43926, the standard check
        // value for "123456789".
        QCOMPARE(exporter::crcTable()[1], 0x77073096u);
        QCOMPARE(exporter::crcTable()[255], 0x2D02EF8Du);
        QCOMPARE(exporter::crc32("123456789"), 0xCBF43926u);
        // Empty input gives 0, because the all-ones start is inverted back at the end.
        QCOMPARE(exporter::crc32(QByteArray()), 0u);
    }

    void crcOfEveryLength_data() {
        QTest::addColumn<int>("length");
        // Lengths at and either side of multiples of 8 and 16, plus two longer ones, so any run of
        // bytes in crc32 is checked against the byte loop.
        for (const int n : {1, 7, 8, 9, 15, 16, 17, 1000, 1003})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void crcOfEveryLength() {
        QFETCH(int, length);
        QByteArray data(length, '\0');
        // A byte pattern that is not constant (i * 131 + 7, truncated to char), so a wrongly
        // ordered byte would change the CRC.
        for (int i = 0; i < length; ++i) data[i] = char(i * 131 + 7);
        quint32 crc = 0xFFFFFFFFu;
        for (const char ch : data) crc = exporter::crcTable()[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
        QCOMPARE(exporter::crc32(data), crc ^ 0xFFFFFFFFu);
    }

    void zipBytes() {
        // Two entries: a plain ASCII one and an empty one with a non-ASCII name, whose UTF-8
        // length differs from its character count.
        const QByteArray z = exporter::zip({{u"a.txt"_s, u"hello"_s}, {u"b/ü.xml"_s, QString()}});
        // 14:37:59 -> 14*2048 + 37*32 + 29 = 0x74BD; 2026-03-05 -> 46*512 + 3*32 + 5 = 0x5C65.
        const QByteArray local1 = QByteArray::fromHex(
                                      "504b0304 1400 0008 0000 bd74 655c 86a610360500000005000000 0500 0000"
                                      "") +
                                  "a.txt" + "hello";
        // Compared as spaced hex so a failure shows which header bytes differ.
        QCOMPARE(z.left(local1.size()).toHex(' '), local1.toHex(' '));

        const QByteArray name2 = u"b/ü.xml"_s.toUtf8();
        const qsizetype local2At = local1.size();
        QCOMPARE(u32(z, local2At), 0x04034b50u);
        // The second entry is empty, so its CRC is 0 and its data takes no bytes.
        QCOMPARE(u32(z, local2At + 14), 0u);  // CRC of nothing
        QCOMPARE(u16(z, local2At + 26), quint16(name2.size()));
        // The central directory starts right after the empty second entry's name.
        const qsizetype centralAt = local2At + 30 + name2.size();

        // Central directory: 46 bytes + name per entry, offsets of the local headers.
        QCOMPARE(u32(z, centralAt), 0x02014b50u);
        QCOMPARE(
            z.mid(centralAt + 4, 42).toHex(' '),
            QByteArray::fromHex("1400 1400 0008 0000 bd74 655c 86a61036 05000000 05000000 0500 0000 0000 "
                                "0000 0000 00000000 00000000")
                .toHex(' '));
        QCOMPARE(z.mid(centralAt + 46, 5), QByteArray("a.txt"));
        const qsizetype central2At = centralAt + 46 + 5;
        QCOMPARE(u32(z, central2At), 0x02014b50u);
        // The second central record's last fixed field must point back at the second entry's local
        // header.
        QCOMPARE(u32(z, central2At + 42), quint32(local2At));
        QCOMPARE(z.mid(central2At + 46, name2.size()), name2);

        const qsizetype endAt = central2At + 46 + name2.size();
        // 22 bytes of end record close the file, with nothing after them.
        QCOMPARE(z.size(), endAt + 22);
        // The fixed start of the end record, then the central directory's size and start offset
        // computed in the lambda, then two zero bytes.
        QCOMPARE(z.mid(endAt).toHex(' '), (QByteArray::fromHex("504b0506 0000 0000 0200 0200") +
                                           [&] {
                                               char b[8];
                                               qToLittleEndian(quint32(endAt - centralAt), b);
                                               qToLittleEndian(quint32(centralAt), b + 4);
                                               return QByteArray(b, 8);
                                           }() +
                                           QByteArray(2, '\0'))
                                              .toHex(' '));
    }

    void outsideReaders() {
        QTemporaryDir dir;
        // A name with blanks, to check that the outside tools receive the path intact.
        const QString path = dir.filePath(u"Tankora Sales 2026-03-05.xlsx"_s);
        QList<Row> rows = kRows;
        // A fourth data row adds Urdu text, a negative qint64 and money given as text with blanks
        // around it.
        rows.append({u"علی گیس"_s, qint64(-3), u" 99.999 "_s});
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is written and closed at the end of this block, before unzip reads it.
            f.write(exporter::toXlsx(u"Sales: March"_s, threeCols(), rows));
        }

        QProcess unzip;
        // unzip -t checks every entry's CRC; exit code 0 and "No errors detected" are both
        // required.
        unzip.start(u"unzip"_s, {u"-t"_s, path});
        QVERIFY(unzip.waitForFinished(30000));
        const QString unzipOut = QString::fromUtf8(unzip.readAllStandardOutput());
        QCOMPARE(unzip.exitCode(), 0);
        QVERIFY2(unzipOut.contains(u"No errors detected"_s), qPrintable(unzipOut));

        QFile script(dir.filePath(u"read.py"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kReader);
        script.close();
        QProcess py;
        // Depends on python3 at this fixed path with openpyxl installed; stderr is shown when it
        // fails.
        py.start(u"/usr/bin/python3"_s, {script.fileName(), path});
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();

        QCOMPARE(o[u"names"_s].toArray().toVariantList(),
                 QVariantList({u"[Content_Types].xml"_s, u"_rels/.rels"_s, u"xl/workbook.xml"_s,
                               u"xl/_rels/workbook.xml.rels"_s, u"xl/styles.xml"_s,
                               u"xl/worksheets/sheet1.xml"_s}));
        // Every entry is stored (method 0) and has only bit 0x800 set, which marks its name as
        // UTF-8.
        for (const QJsonValue v : o[u"methods"_s].toArray()) QCOMPARE(v.toInt(), 0);
        for (const QJsonValue v : o[u"flags"_s].toArray()) QCOMPARE(v.toInt(), 0x800);
        // Zip times keep seconds halved, so 59 is stored as 29 and read back as 58.
        for (const QJsonValue v : o[u"dates"_s].toArray())  // to 2 seconds
            QCOMPARE(v.toArray().toVariantList(), QVariantList({2026, 3, 5, 14, 37, 58}));
        QVERIFY(o[u"bad"_s].isNull());

        // "Sales: March" becomes "Sales  March" because the colon turns into a blank.
        QCOMPARE(o[u"sheets"_s].toArray().toVariantList(), QVariantList({u"Sales  March"_s}));
        QCOMPARE(o[u"freeze"_s].toString(), u"A2"_s);
        // One header row and four data rows give A1:C5, and the frozen pane leaves A2 as the first
        // scrolling cell.
        QCOMPARE(o[u"filter"_s].toString(), u"A1:C5"_s);
        QCOMPARE(o[u"header"_s].toArray().toVariantList(),
                 QVariantList({true, u"FFFFFFFF"_s, u"solid"_s, u"FF020033"_s}));

        const QJsonArray cells = o[u"cells"_s].toArray();
        // Row index 2 is the row of empty values; the reader drops None cells, so its list is
        // empty.
        QCOMPARE(cells.size(), 5);
        auto cell = [&](int row, int i) { return cells[row].toArray()[i].toArray().toVariantList(); };
        QCOMPARE(cell(0, 2), QVariantList({u"C1"_s, u"Amount (Rs)"_s, u"str"_s, u"General"_s}));
        QCOMPARE(cell(1, 0), QVariantList({u"A2"_s, u"Ali & <Co>"_s, u"str"_s, u"General"_s}));
        // A number-kind cell is read as float 2.5 with format "#,##0": the format changes only
        // what is shown, not the stored value.
        QCOMPARE(cell(1, 1), QVariantList({u"B2"_s, 2.5, u"float"_s, u"#,##0"_s}));
        // Money written as "1250" has no decimal point, so openpyxl returns an int.
        QCOMPARE(cell(1, 2), QVariantList({u"C2"_s, 1250, u"int"_s, u"#,##0.00"_s}));
        QVERIFY(cells[2].toArray().isEmpty());
        QCOMPARE(cell(3, 0), QVariantList({u"A4"_s, u"x\ny"_s, u"str"_s, u"General"_s}));
        // The row has no B value, so its second listed cell is C4; 0.125 was written as 0.13.
        QCOMPARE(cell(3, 1), QVariantList({u"C4"_s, 0.13, u"float"_s, u"#,##0.00"_s}));
        QCOMPARE(cell(4, 0), QVariantList({u"A5"_s, u"علی گیس"_s, u"str"_s, u"General"_s}));
        QCOMPARE(cell(4, 1), QVariantList({u"B5"_s, -3, u"int"_s, u"#,##0"_s}));
        // " 99.999 " is read as a number and rounded to two places, giving 100, which is written
        // without decimals and so returned as int.
        QCOMPARE(cell(4, 2), QVariantList({u"C5"_s, 100, u"int"_s, u"#,##0.00"_s}));

        const QJsonObject widths = o[u"widths"_s].toObject();
        // The widths match worksheetPart: the fourth row's short values change none of them.
        QCOMPARE(widths[u"A"_s].toDouble(), 12.0);
        QCOMPARE(widths[u"B"_s].toDouble(), 10.0);
        QCOMPARE(widths[u"C"_s].toDouble(), 13.0);
    }
};

// The test entry point for this class.
TANKORA_TEST_MAIN(TestXlsx)
#include "tst_xlsx.moc"
