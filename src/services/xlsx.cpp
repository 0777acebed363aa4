// The XLSX writer: six SpreadsheetML parts written as one-line XML texts and
// packed by our own zip writer.
#include <algorithm>

#include "services/exporter.h"

namespace tankora::exporter {

namespace {

const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPkgRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

// Width of a column, in characters, as a spreadsheet shows it.
constexpr qsizetype kWidthRows = 500;  // later rows do not widen a column
constexpr qsizetype kMinWidth = 10;
constexpr qsizetype kMaxWidth = 60;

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

QString rootRels() {
    return kDecl + QStringLiteral("<Relationships xmlns=\"") + kPkgRelNs +
           QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelNs +
           QStringLiteral("/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
}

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

QString workbookRels() {
    return kDecl + QStringLiteral("<Relationships xmlns=\"") + kPkgRelNs +
           QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelNs +
           QStringLiteral(
               "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"") +
           kRelNs + QStringLiteral("/styles\" Target=\"styles.xml\"/></Relationships>");
}

QString styles() {
    return kDecl + QStringLiteral("<styleSheet xmlns=\"") + kMainNs +
           QStringLiteral(
               "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"#,##0\"/></numFmts>"
               "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
               "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill>"
               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF020033\"/><bgColor indexed=\"64\"/>"
               "</patternFill></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
               "</cellStyleXfs>"
               "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
               "applyFill=\"1\"/>"
               "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/>"
               "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
               "applyNumberFormat=\"1\"/></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>");
}

// Appends `text` made safe for XML (see x()).
void appendX(QString& out, QStringView text) {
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

void inlineString(QString& out, QStringView letters, QStringView rowNo, QStringView text, bool header) {
    out += QLatin1String("<c r=\"");
    out += letters;
    out += rowNo;
    out += header ? QLatin1String("\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">")
                  : QLatin1String("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
    appendX(out, text);
    out += QLatin1String("</t></is></c>");
}

}  // namespace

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

QString col(qsizetype i) {
    QString letters;
    for (qsizetype n = i + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

QString x(const QString& text) {
    QString out;
    out.reserve(text.size());
    appendX(out, text);
    return out;
}

QString sheet(const Table& t) {
    const qsizetype ncols = t.headers.size();
    const QString last = col(ncols - 1);
    const QString ref = QStringLiteral("A1:") + last + QString::number(t.rows + 1);

    QList<qsizetype> widths(ncols);
    for (qsizetype c = 0; c < ncols; ++c) widths[c] = t.headers[c].size();
    const qsizetype sample = std::min(t.rows, kWidthRows);
    for (qsizetype r = 0; r < sample; ++r) {
        for (qsizetype c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            const qsizetype len = std::holds_alternative<double>(v) ? num(std::get<double>(v)).size() + 4
                                                                    : std::get<QString>(v).size();
            widths[c] = std::max(widths[c], len);
        }
    }

    QString out;
    out.reserve(1024 + t.rows * ncols * 24);
    out += kDecl + QStringLiteral("<worksheet xmlns=\"") + kMainNs + QStringLiteral("\" xmlns:r=\"") +
           kRelNs + QStringLiteral("\"><dimension ref=\"") + ref +
           QStringLiteral(
               "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
               "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews><cols>");
    for (qsizetype c = 0; c < ncols; ++c) {
        const QString i = QString::number(c + 1);
        const qsizetype w = std::clamp(widths[c] + 2, kMinWidth, kMaxWidth);
        out += QStringLiteral("<col min=\"") + i + QStringLiteral("\" max=\"") + i +
               QStringLiteral("\" width=\"") + QString::number(w) + QStringLiteral("\" customWidth=\"1\"/>");
    }
    QStringList letters;
    for (qsizetype c = 0; c < ncols; ++c) letters << col(c);

    out += QLatin1String("</cols><sheetData><row r=\"1\">");
    for (qsizetype c = 0; c < ncols; ++c) inlineString(out, letters[c], u"1", t.headers[c], true);
    out += QLatin1String("</row>");

    for (qsizetype r = 0; r < t.rows; ++r) {
        const QString rowNo = QString::number(r + 2);
        out += QLatin1String("<row r=\"");
        out += rowNo;
        const qsizetype open = out.size();
        out += QLatin1String("\">");
        bool any = false;
        for (qsizetype c = 0; c < ncols; ++c) {
            const ExportCell v = t.cell(r, c);
            if (const double* d = std::get_if<double>(&v)) {
                out += QLatin1String("<c r=\"");
                out += letters[c];
                out += rowNo;
                out += t.kinds[c] == ExportKind::money ? QLatin1String("\" s=\"2\"><v>")
                                                       : QLatin1String("\" s=\"3\"><v>");
                out += num(*d);
                out += QLatin1String("</v></c>");
                any = true;
            } else if (const QString& s = std::get<QString>(v); !s.isEmpty()) {
                inlineString(out, letters[c], rowNo, s, false);
                any = true;
            }
        }
        // A row without any value is still written, as an empty element.
        if (any) {
            out += QLatin1String("</row>");
        } else {
            out.truncate(open);
            out += QLatin1String("\"/>");
        }
    }
    out += QStringLiteral("</sheetData><autoFilter ref=\"") + ref + QStringLiteral("\"/></worksheet>");
    return out;
}

QByteArray toXlsx(const QString& title, const Table& t) {
    const QString name = sheetName(title);
    const QString last = col(t.headers.size() - 1);
    const QString range = QStringLiteral("$A$1:$") + last + QLatin1Char('$') + QString::number(t.rows + 1);
    return zip({
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), rootRels()},
        {QStringLiteral("xl/workbook.xml"), workbook(name, range)},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels()},
        {QStringLiteral("xl/styles.xml"), styles()},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet(t)},
    });
}

}  // namespace tankora::exporter
