// The XLSX writer: six SpreadsheetML parts written as one-line XML texts and
// packed by our own zip writer. The worksheet, nearly all of the file, is
// written as UTF-8 straight into the zip's buffer.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "services/exporter.h"
#include "services/exporter_out.h"

namespace tankora::exporter {

namespace {

// Every part starts with this declaration; the worksheet copies its UTF-8 bytes straight into the
// buffer, and the other parts concatenate it as text.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPkgRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

// Width of a column, in characters, as a spreadsheet shows it.
constexpr qsizetype kWidthRows = 500;  // later rows do not widen a column
constexpr qsizetype kMinWidth = 10;
constexpr qsizetype kMaxWidth = 60;

// Each override names a part by the same path toXlsx adds it under. Renaming a part in only one
// place leaves a file that spreadsheet programs refuse.
QString contentTypes() {
    return kDecl + QStringLiteral("<Types xmlns=\"") + kTypesNs +
           QStringLiteral(
               "\"><Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/styles.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
               "</Types>");
}

// The package's single relationship: rId1 leads from the root to xl/workbook.xml.
QString rootRels() {
    return kDecl + QStringLiteral("<Relationships xmlns=\"") + kPkgRelNs +
           QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelNs +
           QStringLiteral("/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
}

// The sheet name is escaped once for the attribute. For the hidden filter name it is also wrapped
// in single quotes, with inner quotes doubled as formula references need. For example, a sheet
// named Bob's gives 'Bob''s'!$A$1:$C$11 when the range is $A$1:$C$11.
QString workbook(const QString& name, const QString& range) {
    const QString escaped = x(name);
    QString quoted = escaped;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return kDecl + QStringLiteral("<workbook xmlns=\"") + kMainNs + QStringLiteral("\" xmlns:r=\"") + kRelNs +
           QStringLiteral("\"><sheets><sheet name=\"") + escaped +
           QStringLiteral(
               "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>"
               "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">'") +
           quoted + QStringLiteral("'!") + range + QStringLiteral("</definedName></definedNames></workbook>");
}

// rId1 must match the r:id that workbook() puts on its sheet element; rId2 ties in the styles
// part.
QString workbookRels() {
    return kDecl + QStringLiteral("<Relationships xmlns=\"") + kPkgRelNs +
           QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelNs +
           QStringLiteral(
               "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"") +
           kRelNs + QStringLiteral("/styles\" Target=\"styles.xml\"/></Relationships>");
}

// The positions in cellXfs are the s values putSheet writes: 0 is default, 1 is the header (font
// 1, bold white, on solid fill 2), and 2, 3 and 4 carry custom formats 164, 165 and 166 for money,
// plain numbers and kg. Reordering the xf elements changes how every cell looks.
QString styles() {
    return kDecl + QStringLiteral("<styleSheet xmlns=\"") + kMainNs +
           QStringLiteral(
               "\"><numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"#,##0\"/>"
               "<numFmt numFmtId=\"166\" formatCode=\"#,##0.0##\"/></numFmts>"
               "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
               "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill>"
               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF020033\"/><bgColor indexed=\"64\"/>"
               "</patternFill></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
               "</cellStyleXfs>"
               "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
               "applyFill=\"1\"/>"
               "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/>"
               "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/>"
               "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>");
}

// Appends `text` made safe for XML (see x()).
void appendX(QString& out, QStringView text) {
    // Surrogate halves pass through here unchanged as single QChars, unlike putX, which checks
    // their pairing.
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Control characters XML 1.0 cannot carry at all; tab, LF and CR stay.
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) continue;
        switch (u) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += ch;
        }
    }
}

// The same rule as in appendX; putX uses it both for single units and to skip past controls
// between the halves of a pair.
bool dropped(char16_t u) {
    // Control characters XML 1.0 cannot carry at all; tab, LF and CR stay.
    return u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D;
}

// Appends `text` made safe for XML, as UTF-8: the bytes of x(text).toUtf8().
void putX(out::Bytes& o, QStringView text) {
    o.need(text.size() * 6);  // "&quot;" is the longest a unit gets
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    // A reference to the buffer's own write position, so each advance of p moves o's cursor with
    // no separate commit.
    char*& p = o.cursor();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        // ASCII is one byte each, except the four escaped characters and the dropped controls.
        if (u < 0x80) {
            switch (u) {
                case '&':
                    std::memcpy(p, "&amp;", 5);
                    p += 5;
                    break;
                case '<':
                    std::memcpy(p, "&lt;", 4);
                    p += 4;
                    break;
                case '>':
                    std::memcpy(p, "&gt;", 4);
                    p += 4;
                    break;
                case '"':
                    std::memcpy(p, "&quot;", 6);
                    p += 6;
                    break;
                default:
                    if (!dropped(u)) *p++ = char(u);
            }
        } else if (out::isHighSurrogate(u)) {
            // Its low half may come after control characters that are dropped.
            qsizetype j = i + 1;
            while (j < n && dropped(s[j])) ++j;
            // A complete pair becomes one 4-byte UTF-8 sequence, and i jumps to the low half,
            // skipping the controls in between. For example, a high half, then U+0001, then a low
            // half, gives the 4 bytes of the pair alone.
            if (j < n && out::isLowSurrogate(s[j])) {
                p = out::putPair(p, u, s[j]);
                i = j;
            } else {
                *p++ = out::kBadUnit;
            }
        } else if (out::isLowSurrogate(u)) {
            *p++ = out::kBadUnit;
        } else {
            // Any other unit below the surrogate range is written as its UTF-8 sequence.
            p = out::putUnit(p, u);
        }
    }
}

// The worksheet part, written behind what `o` holds.
void putSheet(out::Bytes& o, const Table& t) {
    // The sheet spans one extra row for the headers. For example, 3 columns and 10 rows give the
    // ref "A1:C11".
    const qsizetype ncols = t.headers.size();
    const QByteArray rows1 = QByteArray::number(t.rows + 1);
    const QByteArray ref = "A1:" + col(ncols - 1).toLatin1() + rows1;

    // Widths are counted in UTF-16 units. Each column starts at its header's length, and only the
    // first kWidthRows rows can widen it. A number counts its numChars length plus 4.
    QList<qsizetype> widths(ncols);
    for (qsizetype c = 0; c < ncols; ++c) widths[c] = t.headers[c].size();
    const qsizetype sample = std::min(t.rows, kWidthRows);
    char numBuf[out::kNumMax];
    for (qsizetype r = 0; r < sample; ++r) {
        for (qsizetype c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            const qsizetype len = std::holds_alternative<double>(v)
                                      ? out::numChars(std::get<double>(v), numBuf) + 4
                                      : std::get<QString>(v).size();
            widths[c] = std::max(widths[c], len);
        }
    }

    o.raw(kDecl.toUtf8());
    o.lit("<worksheet xmlns=\"");
    o.raw(kMainNs.toUtf8());
    o.lit("\" xmlns:r=\"");
    o.raw(kRelNs.toUtf8());
    o.lit("\"><dimension ref=\"");
    o.raw(ref);
    // The frozen pane at ySplit 1 keeps the header row in view while scrolling.
    o.lit(
        "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
        "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews><cols>");
    // Column numbers in col elements are 1-based, hence c + 1 for both min and max.
    for (qsizetype c = 0; c < ncols; ++c) {
        o.lit("<col min=\"");
        o.integer(c + 1);
        o.lit("\" max=\"");
        o.integer(c + 1);
        o.lit("\" width=\"");
        o.integer(std::clamp(widths[c] + 2, kMinWidth, kMaxWidth));
        o.lit("\" customWidth=\"1\"/>");
    }

    // Each cell starts `<c r="` + its column's letters; the row's number follows.
    QList<QByteArray> cellOpen;
    // Precomputed once per column. For example, c = 26 gives `<c r="AA`.
    for (qsizetype c = 0; c < ncols; ++c) cellOpen << "<c r=\"" + col(c).toLatin1();
    // The s values point into cellXfs in styles(). Inline strings keep text inside the sheet with
    // no shared-strings part, and xml:space="preserve" keeps leading and trailing spaces.
    constexpr char kHead[] = "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">";
    constexpr char kText[] = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    constexpr char kMoney[] = "\" s=\"2\"><v>";
    constexpr char kNumber[] = "\" s=\"3\"><v>";
    constexpr char kKg[] = "\" s=\"4\"><v>";
    constexpr char kTextEnd[] = "</t></is></c>";
    constexpr char kNumEnd[] = "</v></c>";

    // Row 1 holds the headers, all in style 1.
    o.lit("</cols><sheetData><row r=\"1\">");
    for (qsizetype c = 0; c < ncols; ++c) {
        o.raw(cellOpen[c]);
        o.lit("1");
        o.lit(kHead);
        putX(o, t.headers[c]);
        o.lit(kTextEnd);
    }
    o.lit("</row>");

    // The byte offset where data rows begin, used to measure their average size. For example, 500
    // rows of 200 bytes each with 10,500 rows in all reserve the current size plus 100000 / 500 ×
    // 10000 × 11 / 10 + 1024, that is 2,201,024 bytes more.
    const qsizetype firstRow = o.size();
    char rowNo[24];
    for (qsizetype r = 0; r < t.rows; ++r) {
        // The first rows foretell the size of all: the buffer grows once.
        if (r == kWidthRows)
            o.reserveTotal(o.size() + (o.size() - firstRow) / r * (t.rows - r) * 11 / 10 + 1024);
        // Data row r is sheet row r + 2, because rows are 1-based and row 1 is the header. rowNo
        // is reused in every cell reference of the row.
        const qsizetype rowLen = std::to_chars(rowNo, rowNo + sizeof rowNo, r + 2).ptr - rowNo;
        o.lit("<row r=\"");
        o.raw(rowNo, rowLen);
        // This marks the end of `<row r="N`, before `">`, so a row that turns out empty can be cut
        // back to here.
        const qsizetype open = o.size();
        o.lit("\">");
        bool any = false;
        for (qsizetype c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            // A number cell takes its format from the column's kind: money gets s 2, kg gets s 4,
            // and every other kind gets s 3.
            if (const double* d = std::get_if<double>(&v)) {
                o.raw(cellOpen[c]);
                o.raw(rowNo, rowLen);
                if (t.kinds[c] == ExportKind::money)
                    o.lit(kMoney);
                else if (t.kinds[c] == ExportKind::kg)
                    o.lit(kKg);
                else
                    o.lit(kNumber);
                // With no t attribute, the cell is read as a number.
                o.number(*d);
                o.lit(kNumEnd);
                any = true;
            } else if (const QString& s = std::get<QString>(v); !s.isEmpty()) {
                // Empty text writes no cell at all, so it does not count toward any.
                o.raw(cellOpen[c]);
                o.raw(rowNo, rowLen);
                o.lit(kText);
                putX(o, s);
                o.lit(kTextEnd);
                any = true;
            }
        }
        // A row without any value is still written, as an empty element.
        if (any) {
            o.lit("</row>");
        } else {
            // Removing `">` and closing the tag turns an empty sheet row 5 into `<row r="5"/>`.
            o.cut(open);
            o.lit("\"/>");
        }
    }
    // The filter spans the same cells as the dimension, matching the hidden _FilterDatabase name
    // that toXlsx builds from the same counts.
    o.lit("</sheetData><autoFilter ref=\"");
    o.raw(ref);
    o.lit("\"/></worksheet>");
}

}  // namespace

// Characters not allowed in sheet names become spaces, so "Fuel: A/B" gives "Fuel  A B". A title
// that is blank after trimming falls back to "Sheet1". The result is at most 31 UTF-16 units.
QString sheetName(const QString& title) {
    QString s = title;
    for (QChar& ch : s) {
        switch (ch.unicode()) {
            case '\\':
            case '/':
            case '?':
            case '*':
            case '[':
            case ']':
            case ':':
                ch = QLatin1Char(' ');
                break;
            default:
                break;
        }
    }
    s = s.trimmed();
    if (s.isEmpty()) return QStringLiteral("Sheet1");
    // The cut comes after trimming, and nothing is trimmed after it.
    if (s.size() > 31) s.truncate(31);
    return s;
}

// Bijective base 26, worked on i + 1. For example, 0 gives A, 25 gives Z, 26 gives AA (n = 27,
// then 1), and 701 gives ZZ.
QString col(qsizetype i) {
    QString letters;
    for (qsizetype n = i + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

// The reserve is only a lower bound, since escapes make the output longer.
QString x(const QString& text) {
    QString out;
    out.reserve(text.size());
    appendX(out, text);
    return out;
}

// The same bytes the zip receives are built in a buffer of their own, finished, then decoded back
// to text.
QString sheet(const Table& t) {
    QByteArray bytes;
    out::Bytes o(bytes);
    putSheet(o, t);
    o.finish();
    return QString::fromUtf8(bytes);
}

// The filter range uses absolute references. For example, 3 columns and 10 rows give $A$1:$C$11.
QByteArray toXlsx(const QString& title, const Table& t) {
    const QString name = sheetName(title);
    const QString last = col(t.headers.size() - 1);
    const QString range = QStringLiteral("$A$1:$") + last + QLatin1Char('$') + QString::number(t.rows + 1);
    QByteArray file;
    out::Zip z(file);
    z.add("[Content_Types].xml", contentTypes().toUtf8());
    z.add("_rels/.rels", rootRels().toUtf8());
    z.add("xl/workbook.xml", workbook(name, range).toUtf8());
    z.add("xl/_rels/workbook.xml.rels", workbookRels().toUtf8());
    z.add("xl/styles.xml", styles().toUtf8());
    // The sheet is written in place, behind its entry's header.
    z.begin("xl/worksheets/sheet1.xml");
    {
        // o writes into the same array the zip appends to, directly after the local header that
        // begin() wrote.
        out::Bytes o(file);
        putSheet(o, t);
        o.finish();
    }
    // end() takes the entry's size and CRC from the file's length, so o.finish() must run before
    // it; the inner block ensures that order.
    z.end();
    // This appends the central directory and stamps one date and time on every entry.
    z.finish();
    return file;
}

}  // namespace tankora::exporter
