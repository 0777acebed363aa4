#pragma once
// Reads PDFs back with poppler's command-line tools (pdfinfo, pdffonts, pdftotext,
// pdftoppm), so the receipt tests check what a viewer or a printer sees, not what
// the writer meant to write.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>

namespace tankora::testing::pdfprobe {

inline QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Writes `bytes` to a scratch file and returns its path.
inline QString save(const QByteArray& bytes, const QString& name = QStringLiteral("probe")) {
    static int n = 0;
    const QString path = scratch().filePath(name + QString::number(++n) + QStringLiteral(".pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs a poppler tool. A tool that is missing or fails, or that says anything on its
// error output (a "Syntax Warning" about a broken font map, an unknown character
// collection), fails the test that asked: a viewer built on poppler shows the same
// warnings and takes the file as broken.
inline QString run(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    const bool done = p.waitForFinished(60000);
    const QByteArray err = p.readAllStandardError();
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(tool), err.constData());
        return QString();
    }
    if (!err.trimmed().isEmpty()) {
        const QByteArray what = tool.toUtf8() + " " + args.join(QLatin1Char(' ')).toUtf8() + " warned: " + err;
        QTest::qFail(what.constData(), __FILE__, __LINE__);
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A line of pdftotext as a person copying it gets it: the marks poppler puts around
// right-to-left letters (RLE, PDF) and the direction marks of the page dropped.
inline QString withoutMarks(QString text) {
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return text.remove(marks);
}

// The lines of every page as pdftotext reads them (its own reading order, right-to-left
// stretches turned back by poppler), direction marks dropped, empty lines left out.
inline QStringList copiedLines(const QString& text) {
    QStringList out;
    for (const QString& l : withoutMarks(text).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) out << l.trimmed();
    return out;
}

inline bool toolsPresent() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// The text of every page; `layout` keeps the columns in place (pdftotext -layout).
inline QString text(const QByteArray& pdf, bool layout = false) {
    QStringList args;
    if (layout) args << QStringLiteral("-layout");
    args << save(pdf) << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// The text of one page (from 1).
inline QString pageText(const QByteArray& pdf, int page, bool layout = false) {
    QStringList args{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                     QString::number(page)};
    if (layout) args << QStringLiteral("-layout");
    args << save(pdf) << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// pdfinfo's "Key: value" lines.
inline QMap<QString, QString> info(const QByteArray& pdf) {
    QMap<QString, QString> out;
    const QString all = run(QStringLiteral("pdfinfo"), {save(pdf)});
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const qsizetype c = line.indexOf(QLatin1Char(':'));
        if (c > 0) out.insert(line.left(c).trimmed(), line.mid(c + 1).trimmed());
    }
    return out;
}

// The size of every page in points.
inline QList<QSizeF> pageSizes(const QByteArray& pdf) {
    QList<QSizeF> out;
    const QString all = run(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("9999"), save(pdf)});
    static const QRegularExpression re(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    auto it = re.globalMatch(all);
    while (it.hasNext()) {
        const auto m = it.next();
        out.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return out;
}

struct Font {
    QString name, type, encoding;
    bool embedded = false;
};

inline QList<Font> fonts(const QByteArray& pdf) {
    QList<Font> out;
    const QStringList lines = run(QStringLiteral("pdffonts"), {save(pdf)}).split(QLatin1Char('\n'));
    for (int i = 2; i < lines.size(); ++i) {
        const QString l = lines[i];
        if (l.trimmed().isEmpty()) continue;
        // name (36) type (17) encoding (16) emb sub uni object ID
        const QStringList cols = l.simplified().split(QLatin1Char(' '));
        if (cols.size() < 6) continue;
        Font f;
        f.name = cols[0];
        f.encoding = cols[cols.size() - 6];
        f.embedded = cols[cols.size() - 5] == QLatin1String("yes");
        f.type = cols.mid(1, cols.size() - 7).join(QLatin1Char(' '));
        out.append(f);
    }
    return out;
}

// One word as pdftotext -bbox places it (points, y down from the page's top).
struct Word {
    int page = 0;
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline QList<Word> words(const QByteArray& pdf) {
    QList<Word> out;
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), save(pdf), QStringLiteral("-")});
    static const QRegularExpression re(QStringLiteral(
        "<page [^>]*>|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"
        "([^<]*)</word>"));
    int page = 0;
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString t = m.captured(5);
        t.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""));
        out.append({page, t, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                    m.captured(4).toDouble()});
    }
    return out;
}

// The first word equal to `w` (on `page` when given), or a word with an empty text.
inline Word find(const QList<Word>& all, const QString& w, int page = 0) {
    for (const Word& x : all)
        if (x.text == w && (page == 0 || x.page == page)) return x;
    return {};
}

// The lines of every page as a reader sees them: words whose boxes overlap in height
// by more than half (faces differ in ascent and descent) on one line, left to right,
// one blank between. Poppler gives a word's glyphs as they stand, left to right, so a
// word in Arabic script is turned back into reading order, then made NFKC (which opens
// a joined form or ligature into its letters); direction marks are dropped.
inline QStringList readingLines(const QByteArray& pdf) {
    QList<Word> all = words(pdf);
    std::stable_sort(all.begin(), all.end(), [](const Word& a, const Word& b) {
        if (a.page != b.page) return a.page < b.page;
        return a.yMin + a.yMax < b.yMin + b.yMax;
    });
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}\\x{FB50}-\\x{FDFF}\\x{FE70}-\\x{FEFF}]"));
    QList<QList<Word>> lines;
    for (const Word& w : all) {
        bool joined = false;
        if (!lines.isEmpty() && lines.last().first().page == w.page) {
            const Word& f = lines.last().first();
            const double overlap = std::min(f.yMax, w.yMax) - std::max(f.yMin, w.yMin);
            joined = overlap > 0.5 * std::min(f.yMax - f.yMin, w.yMax - w.yMin);
        }
        if (!joined) lines.append(QList<Word>());
        lines.last().append(w);
    }
    QStringList out;
    for (QList<Word>& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
        QStringList texts;
        for (const Word& w : line) {
            QList<uint> chars = w.text.toUcs4();
            if (w.text.contains(arabic)) std::reverse(chars.begin(), chars.end());
            texts << QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size())
                         .normalized(QString::NormalizationForm_KC)
                         .remove(marks);
        }
        out << texts.join(QLatin1Char(' '));
    }
    return out;
}

// The words of the page's line that holds `anchor` (a word of it), from left to right
// as they stand, each in its own reading order (poppler gives a word's glyphs as they
// stand, so a word in Arabic script is turned back).
inline QStringList wordsLeftToRight(const QByteArray& pdf, const QString& anchor) {
    static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
    QList<Word> all = words(pdf);
    auto reading = [](const Word& w) {
        QList<uint> chars = w.text.toUcs4();
        if (w.text.contains(arabic)) std::reverse(chars.begin(), chars.end());
        return withoutMarks(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size()));
    };
    for (Word& w : all) w.text = reading(w);
    const Word a = find(all, anchor);
    if (a.text.isEmpty()) return {};
    QList<Word> line;
    for (const Word& w : all) {
        const double overlap = std::min(a.yMax, w.yMax) - std::max(a.yMin, w.yMin);
        if (w.page == a.page && overlap > 0.5 * std::min(a.yMax - a.yMin, w.yMax - w.yMin)) line << w;
    }
    std::stable_sort(line.begin(), line.end(), [](const Word& x, const Word& y) { return x.xMin < y.xMin; });
    QStringList out;
    for (const Word& w : line) out << w.text;
    return out;
}

// The words of `text` from left to right as Qt lays the line out in a text field:
// right to left as a whole when its first letter with a direction is (QLineEdit's
// rule), unless `direction` says otherwise.
inline QStringList screenOrder(const QString& text,
                               Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) {
    QTextLayout layout(text);
    QTextOption opt;
    opt.setTextDirection(direction != Qt::LayoutDirectionAuto ? direction
                         : text.isRightToLeft()               ? Qt::RightToLeft
                                                              : Qt::LeftToRight);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QList<QPair<double, QString>> placed;
    qsizetype from = 0;
    for (const QString& w : text.split(QLatin1Char(' '))) {
        double left = 1e9;
        for (const QGlyphRun& run : layout.glyphRuns(int(from), int(w.size())))
            if (!run.positions().isEmpty()) left = std::min(left, run.boundingRect().left());
        placed.append({left, w});
        from += w.size() + 1;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    QStringList out;
    for (const auto& p : placed) out << p.second;
    return out;
}

// With TANKORA_SHOTS set, leaves the PDF there with a PNG of its first page, for
// a person to look at.
inline void keep(const QByteArray& pdf, const QString& name) {
    const QString folder = qEnvironmentVariable("TANKORA_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".pdf"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(pdf);
    f.close();
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), path,
         QDir(folder).filePath(name)});
}

}  // namespace tankora::testing::pdfprobe
