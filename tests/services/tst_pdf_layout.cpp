#include "support/test_env.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <thread>

#include "pdf_probe.h"
#include "services/pdf_layout.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

pdf::Document rollDoc(int lines, double width = 80 * pdf::kMm) {
    pdf::Document d;
    d.page = {width, 0, {10, 10, 10, 10}};
    for (int i = 0; i < lines; ++i) d.body.push_back(pdf::text(QStringLiteral("Line %1").arg(i + 1), {10}));
    return d;
}

// A two-word Urdu name with the letters an Arabic font often lacks (ہ U+06C1, ں, ی).
const QString kUrduName = u"\u0634\u0627\u06C1\u062F \u0646\u0648\u0631\u06CC \u0686\u0627\u0646\u062F\u0646\u06CC"_s;
// The Urdu alphabet, a few letters to a word so each stands alone, first, inside and last.
const QString kUrduLetters = u"\u0627\u0628\u067E \u062A\u0679\u062B \u062C\u0686\u062D \u062E\u062F\u0688 "
                             u"\u0630\u0631\u0691 \u0632\u0698\u0633 \u0634\u0635\u0636 \u0637\u0638\u0639 "
                             u"\u063A\u0641\u0642 \u06A9\u06AF\u0644 \u0645\u0646\u06BA \u0648\u06C1\u06BE "
                             u"\u0621\u06CC\u06D2 \u0628\u06C1\u062A \u0628\u06BE\u06CC"_s;

// Two lines of Latin above the line under test.
const QString kLatinPage = QStringLiteral("Bismillah Gas, Shop 4, Main Bazar, Lahore.\nReceipt for the customer named below.");

// The words of `text` in reverse order: how a line of Urdu words stands from left to right.
QString reversedWords(const QString& text) {
    QStringList w = text.split(u' ');
    std::reverse(w.begin(), w.end());
    return w.join(u' ');
}

// The first page at `dpi`, through pdftoppm.
QImage rasterize(const QByteArray& pdf, int dpi) {
    const QString path = pdfprobe::save(pdf, u"raster"_s);
    pdfprobe::run(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, QString::number(dpi), u"-f"_s, u"1"_s, u"-l"_s, u"1"_s,
                                  u"-singlefile"_s, path, path});
    return QImage(path + u".png"_s).convertToFormat(QImage::Format_RGB32);
}

double darkness(QRgb c) {
    return 1.0 - qGray(c) / 255.0;
}
double inkIn(const QImage& img, const QRect& r) {
    double sum = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            sum += darkness(img.pixel(x, y));
    return sum;
}
QVector<double> columnInk(const QImage& img) {
    QVector<double> out(img.width(), 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out[x] += darkness(img.pixel(x, y));
    return out;
}
// The stretches of columns that hold ink, split where `gap` blank columns or more
// lie between them (the blanks between words): their widths and their ink.
struct Stretch {
    double width = 0, ink = 0;
};
QList<Stretch> stretches(const QImage& img, int gap) {
    const QVector<double> cols = columnInk(img);
    QList<Stretch> out;
    int start = -1, last = -1;
    double ink = 0;
    for (int x = 0; x <= cols.size(); ++x) {
        const bool inked = x < cols.size() && cols[x] > 0.5;
        if (inked) {
            if (start >= 0 && x - last > gap) {
                out.append({double(last - start + 1), ink});
                start = -1;
            }
            if (start < 0) {
                start = x;
                ink = 0;
            }
            ink += cols[x];
            last = x;
        }
    }
    if (start >= 0) out.append({double(last - start + 1), ink});
    return out;
}


}  // namespace

Q_DECLARE_METATYPE(tankora::pdf::Face)

// The page engine on its own: encoding, fonts, measuring, wrapping and page breaks,
// checked by reading the PDF back with poppler.
class TstPdfLayout : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (!pdfprobe::toolsPresent()) QSKIP("poppler-utils (pdftotext, pdfinfo, pdffonts) are needed");
    }

    // What the page says, read back by poppler two ways. `seen`: the words from left to
    // right as they stand on the line (so an Urdu name of several words reads right to
    // left), each in its own reading order, after NFKC. `copied`: what pdftotext gives a
    // person searching or copying the page (poppler's marks around right-to-left text
    // dropped): the letters as typed, in typed order, the plain letters and not the
    // joined forms drawn, and no normalising needed. Never a "?" for a letter the page
    // could not show.
    void textComesBack_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("copied");
        QTest::newRow("ascii") << u"Ali Gas 12.5 kg"_s << u"Ali Gas 12.5 kg"_s << u"Ali Gas 12.5 kg"_s;
        QTest::newRow("latin-1") << u"Caf\u00e9 \u00b7 \u00a3"_s << u"Caf\u00e9 \u00b7 \u00a3"_s
                                 << u"Caf\u00e9 \u00b7 \u00a3"_s;
        QTest::newRow("cp1252 high") << u"\u20ac \u2013 \u201cx\u201d"_s << u"\u20ac \u2013 \u201cx\u201d"_s
                                     << u"\u20ac \u2013 \u201cx\u201d"_s;
        QTest::newRow("decomposed accent") << u"Caf\u0065\u0301"_s << u"Caf\u00e9"_s << u"Caf\u00e9"_s;
        QTest::newRow("controls") << u"Ali\tGas"_s + QChar(0) + u"Co"_s << u"Ali Gas Co"_s << u"Ali Gas Co"_s;
        QTest::newRow("urdu name, right to left")
            << kUrduName << u"\u0686\u0627\u0646\u062F\u0646\u06CC \u0646\u0648\u0631\u06CC \u0634\u0627\u06C1\u062F"_s
            << kUrduName;
        QTest::newRow("urdu, then latin") << u"\u0627\u062d\u0645\u062f Khan"_s << u"\u0627\u062d\u0645\u062f Khan"_s
                                          << u"\u0627\u062d\u0645\u062f Khan"_s;
        QTest::newRow("latin, then urdu") << u"Mr \u0634\u0627\u06C1\u062F"_s << u"Mr \u0634\u0627\u06C1\u062F"_s
                                          << u"Mr \u0634\u0627\u06C1\u062F"_s;
        QTest::newRow("urdu words in latin")
            << u"Mr \u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan"_s
            << u"Mr \u0646\u0648\u0631 \u0634\u0627\u06C1\u062F Khan"_s
            << u"Mr \u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan"_s;
        QTest::newRow("every urdu letter") << u"\u0627\u0628\u067E\u062A\u0679\u062B\u062C\u0686\u062D\u062E"_s
                                           << u"\u0627\u0628\u067E\u062A\u0679\u062B\u062C\u0686\u062D\u062E"_s
                                           << u"\u0627\u0628\u067E\u062A\u0679\u062B\u062C\u0686\u062D\u062E"_s;
        QTest::newRow("the urdu alphabet, word by word") << kUrduLetters << reversedWords(kUrduLetters) << kUrduLetters;
        QTest::newRow("lam alef") << u"\u0644\u0627\u06C1\u0648\u0631"_s << u"\u0644\u0627\u06C1\u0648\u0631"_s
                                  << u"\u0644\u0627\u06C1\u0648\u0631"_s;
        QTest::newRow("lam alef inside a name of two words")
            << u"\u0645\u0644\u0627\u06A9 \u062E\u0627\u0646"_s << u"\u062E\u0627\u0646 \u0645\u0644\u0627\u06A9"_s
            << u"\u0645\u0644\u0627\u06A9 \u062E\u0627\u0646"_s;
        // Beyond the Basic Multilingual Plane, from DejaVu Sans, which has it.
        QTest::newRow("emoji") << u"Ali \U0001F600 Khan"_s << u"Ali \U0001F600 Khan"_s << u"Ali \U0001F600 Khan"_s;
        QTest::newRow("emoji beside an urdu name")
            << u"\u0634\u0627\u06C1\u062F \U0001F600 Khan"_s << u"\u0634\u0627\u06C1\u062F \U0001F600 Khan"_s
            << u"\u0634\u0627\u06C1\u062F \U0001F600 Khan"_s;
        // NFKC reads the rupee sign as the letters it stands for; a copy keeps the sign.
        QTest::newRow("rupee sign") << u"Total \u20A8 4,500"_s << u"Total Rs 4,500"_s << u"Total \u20A8 4,500"_s;
        QTest::newRow("rupee sign beside an urdu name")
            << u"\u0634\u0627\u06C1\u062F Khan \u20A8 4,500"_s << u"\u0634\u0627\u06C1\u062F Khan Rs 4,500"_s
            << u"\u0634\u0627\u06C1\u062F Khan \u20A8 4,500"_s;
        QTest::newRow("latin beyond cp1252") << u"Ay\u015Fe \u00D6z"_s << u"Ay\u015Fe \u00D6z"_s
                                             << u"Ay\u015Fe \u00D6z"_s;
        // Poppler reads one-letter words at even gaps as one spaced-out word ("a x b" in
        // Helvetica alone comes back "axb"): only the words are compared here.
        QTest::newRow("arrow") << u"a \u2192 b"_s << u"a \u2192 b"_s << QString();
        QTest::newRow("arrow between words") << u"Shop \u2192 Home"_s << u"Shop \u2192 Home"_s
                                             << u"Shop \u2192 Home"_s;
    }
    void textComesBack() {
        QFETCH(QString, input);
        QFETCH(QString, seen);
        QFETCH(QString, copied);
        for (const pdf::Face face : {pdf::Face::regular, pdf::Face::bold}) {
            // Above it, a page of Latin text as a receipt has: poppler reads a page whose
            // letters are mostly Arabic script as a right-to-left page.
            pdf::Document d = rollDoc(0, 160 * pdf::kMm);
            d.body.push_back(pdf::text(kLatinPage, {10}));
            d.body.push_back(pdf::text(input, {10, face}));
            const QByteArray bytes = pdf::render(d);
            pdfprobe::keep(bytes, u"text_"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_'));
            QCOMPARE(pdfprobe::readingLines(bytes).value(2).normalized(QString::NormalizationForm_KC), seen);
            const QString text = pdfprobe::text(bytes);
            if (!copied.isNull()) QCOMPARE(pdfprobe::copiedLines(text).value(2), copied);
            // No joined form of an Arabic letter reaches the reader.
            static const QRegularExpression forms(u"[\\x{FB50}-\\x{FDFF}\\x{FE70}-\\x{FEFF}]"_s);
            QVERIFY2(!text.contains(forms), qPrintable(text));
        }
    }

    // A name searched for in a longer page is found as typed: pdftotext's text of a
    // line holding it, and of a line where it stands between Latin words.
    void searchFindsTheName() {
        pdf::Document d = rollDoc(3, 160 * pdf::kMm);
        d.body.push_back(pdf::row(u"Customer:"_s, kUrduName, {8.5, pdf::Face::bold}));
        d.body.push_back(pdf::text(u"Sale S-00031 - 2 x "_s + kUrduName + u" for Ali"_s, {8.5}));
        const QByteArray bytes = pdf::render(d);
        const QString text = pdfprobe::withoutMarks(pdfprobe::text(bytes));
        QVERIFY2(text.contains(u"2 x "_s + kUrduName + u" for Ali"_s), qPrintable(text));
        // Poppler puts the row's label and value in blocks of their own; its layout mode
        // keeps them on their line.
        QVERIFY2(text.contains(u'\n' + kUrduName + u'\n'), qPrintable(text));
        QVERIFY(pdfprobe::copiedLines(pdfprobe::text(bytes, true)).contains(u"Customer: "_s + kUrduName) ||
                pdfprobe::withoutMarks(pdfprobe::text(bytes, true)).simplified().contains(u"Customer: "_s + kUrduName));
    }

    // A sign neither Helvetica nor the Naskh face has comes back as itself, unchanged by
    // any normalising, in every face: it is set in the first face in line that has it
    // (Noto Sans, else DejaVu Sans, the oblique of a family without one its upright),
    // which the file names and does not carry.
    void signsComeBackAsThemselves_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("font");
        QTest::newRow("rupee sign") << u"\u20A8 4,500"_s << u"NotoSans"_s;
        QTest::newRow("indian rupee sign") << u"\u20B9 4,500"_s << u"NotoSans"_s;
        QTest::newRow("turkish s") << u"Ay\u015Fe"_s << u"NotoSans"_s;
        QTest::newRow("arrow") << u"a \u2192 b"_s << u"DejaVuSans"_s;
        QTest::newRow("check mark") << u"\u2713 paid"_s << u"DejaVuSans"_s;
        QTest::newRow("emoji beyond the BMP") << u"\U0001F600 paid"_s << u"DejaVuSans"_s;
    }
    void signsComeBackAsThemselves() {
        QFETCH(QString, input);
        QFETCH(QString, font);
        for (const pdf::Face face :
             {pdf::Face::regular, pdf::Face::bold, pdf::Face::oblique, pdf::Face::boldOblique}) {
            pdf::Document d = rollDoc(0, 160 * pdf::kMm);
            d.body.push_back(pdf::text(input, {10, face}));
            const QByteArray bytes = pdf::render(d);
            QStringList words;
            for (const pdfprobe::Word& w : pdfprobe::words(bytes)) words << w.text;
            QCOMPARE(words.join(u' '), input);
            bool named = false;
            for (const auto& f : pdfprobe::fonts(bytes)) {
                if (f.name.startsWith(u"Helvetica"_s)) continue;
                QVERIFY2(f.name.startsWith(font), qPrintable(f.name));
                QVERIFY(!f.embedded);
                named = true;
            }
            QVERIFY(named);
        }
    }

    // Helvetica draws what it has and is never embedded: a document without other
    // scripts holds the four standard faces only.
    void standardFontsOnly() {
        pdf::Document d = rollDoc(0);
        d.body.push_back(pdf::text(QStringLiteral("Caf\u00e9 \u20ac 5"), {10}));
        d.body.push_back(pdf::text(QStringLiteral("Bold"), {10, pdf::Face::bold}));
        d.body.push_back(pdf::text(QStringLiteral("Oblique"), {10, pdf::Face::oblique}));
        d.body.push_back(pdf::text(QStringLiteral("Both"), {10, pdf::Face::boldOblique}));
        const QByteArray bytes = pdf::render(d);
        const auto fonts = pdfprobe::fonts(bytes);
        QStringList names;
        for (const auto& f : fonts) {
            names << f.name;
            QCOMPARE(f.type, QStringLiteral("Type 1"));
            QCOMPARE(f.encoding, QStringLiteral("WinAnsi"));
            QVERIFY(!f.embedded);
        }
        names.sort();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold"),
                              QStringLiteral("Helvetica-BoldOblique"), QStringLiteral("Helvetica-Oblique")}));
        const QString text = pdfprobe::text(bytes);
        QVERIFY2(text.contains(QStringLiteral("Caf\u00e9 \u20ac 5")), qPrintable(text));
    }

    // Urdu letters are drawn as the Naskh face's outlines, regular or bold, over an
    // unseen text layer in that face (which need not travel with the file); the Latin
    // of the same line stays in Helvetica.
    void urduUsesTheNaskhFace() {
        pdf::Document d = rollDoc(0);
        d.body.push_back(pdf::text(u"Ali "_s + kUrduName, {10}));
        d.body.push_back(pdf::text(kUrduName, {10, pdf::Face::boldOblique}));
        QStringList names;
        for (const auto& f : pdfprobe::fonts(pdf::render(d))) {
            names << f.name.section(u',', 0, 0);
            if (f.name.startsWith(u"Helvetica"_s)) continue;
            QCOMPARE(f.type, u"CID TrueType"_s);
            QVERIFY(!f.embedded);
        }
        names.sort();
        QCOMPARE(names, (QStringList{u"Helvetica"_s, u"NotoNaskhArabic-Bold"_s, u"NotoNaskhArabic-Regular"_s}));
    }

    // A character no face here has (an emoji, with its joiners and modifiers) is one
    // drawn box of the same width wherever it stands.
    void missingCharactersAreOneMark_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("marks");
        QTest::newRow("emoji") << u"a\U0001F6D2b"_s << 1;
        QTest::newRow("emoji with a skin tone") << u"a\U0001F44D\U0001F3FDb"_s << 1;
        QTest::newRow("family joined by ZWJ") << u"a\U0001F468\u200D\U0001F469\u200D\U0001F467b"_s << 1;
        QTest::newRow("two emoji") << u"a\U0001F6D2\U0001F6D2b"_s << 2;
        QTest::newRow("a replacement character") << u"a\uFFFDb"_s << 1;
        QTest::newRow("chinese") << u"a\u4E2D\u6587b"_s << 2;
    }
    void missingCharactersAreOneMark() {
        QFETCH(QString, input);
        QFETCH(int, marks);
        const pdf::Style st{10};
        const double mark = pdf::textWidth(u"\uFFFD"_s, st);
        QVERIFY(mark > 3);
        QVERIFY(qAbs(pdf::textWidth(input, st) - pdf::textWidth(u"ab"_s, st) - marks * mark) < 0.01);
        pdf::Document d = rollDoc(0);
        d.body.push_back(pdf::text(input, {30}));
        const QByteArray bytes = pdf::render(d);
        QVERIFY(!pdfprobe::text(bytes).contains(u'?'));
        // The mark is drawn: ink between the "a" and the "b".
        const QImage page = rasterize(bytes, 72);
        const double a = 10 + pdf::textWidth(u"a"_s, {30});
        const QRect between(int(a + 2), 12, int(marks * pdf::textWidth(u"\uFFFD"_s, {30})) - 4, 30);
        QVERIFY2(inkIn(page, between) > 20, qPrintable(QString::number(inkIn(page, between))));
    }

    // The page shows an Urdu name as Qt draws it with the same face: every letter with
    // its dots, joined, and the words right to left; a sign from a further face (the
    // rupee sign) as its glyph, not a box. Compared word by word: the ink of each word
    // (its stretch of columns between blanks) is as wide and as dark as Qt's.
    void looksAsQtDrawsIt_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<pdf::Face>("face");
        QTest::addColumn<QString>("file");
        const QString noto = u"/usr/share/fonts/truetype/noto/"_s,
                      dejavu = u"/usr/share/fonts/truetype/dejavu/"_s;
        QTest::newRow("name") << kUrduName << pdf::Face::regular << noto + u"NotoNaskhArabic-Regular.ttf"_s;
        QTest::newRow("name bold") << kUrduName << pdf::Face::bold << noto + u"NotoNaskhArabic-Bold.ttf"_s;
        QTest::newRow("letters") << kUrduLetters << pdf::Face::regular
                                 << noto + u"NotoNaskhArabic-Regular.ttf"_s;
        QTest::newRow("rupee sign") << u"\u20A8"_s << pdf::Face::regular << noto + u"NotoSans-Regular.ttf"_s;
        QTest::newRow("rupee sign bold") << u"\u20A8"_s << pdf::Face::bold << noto + u"NotoSans-Bold.ttf"_s;
        QTest::newRow("rupee sign oblique")
            << u"\u20A8"_s << pdf::Face::oblique << noto + u"NotoSans-Italic.ttf"_s;
        QTest::newRow("check mark") << u"\u2713"_s << pdf::Face::regular << dejavu + u"DejaVuSans.ttf"_s;
        QTest::newRow("emoji") << u"\U0001F600"_s << pdf::Face::regular << dejavu + u"DejaVuSans.ttf"_s;
        QTest::newRow("emoji bold") << u"\U0001F600"_s << pdf::Face::bold << dejavu + u"DejaVuSans-Bold.ttf"_s;
    }
    void looksAsQtDrawsIt() {
        QFETCH(QString, name);
        QFETCH(pdf::Face, face);
        QFETCH(QString, file);
        const bool bold = face == pdf::Face::bold || face == pdf::Face::boldOblique;
        const double size = 24;
        pdf::Document d;
        d.page = {1400, 0, {20, 20, 20, 20}};
        d.body.push_back(pdf::text(name, {size, face}));
        const QByteArray bytes = pdf::render(d);
        const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_');
        pdfprobe::keep(bytes, u"pdf_looks_"_s + tag);
        const QImage page = rasterize(bytes, 144);
        QVERIFY(!page.isNull());

        const int id = QFontDatabase::addApplicationFont(file);
        QVERIFY2(id >= 0, qPrintable(file));
        QFont f(QFontDatabase::applicationFontFamilies(id).value(0));
        f.setPixelSize(int(size * 2));
        f.setBold(bold);
        f.setItalic(face == pdf::Face::oblique || face == pdf::Face::boldOblique);
        QImage qt(page.size(), QImage::Format_RGB32);
        qt.fill(Qt::white);
        {
            QPainter p(&qt);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QRectF(40, 40, page.width() - 80, page.height() - 40), Qt::AlignLeft | Qt::AlignTop, name);
        }
        if (const QString dir = qEnvironmentVariable("TANKORA_SHOTS"); !dir.isEmpty())
            qt.save(QDir(dir).filePath(u"qt_looks_"_s + tag + u".png"_s));
        // A blank is a quarter of the size wide; the gaps inside a word, after a letter
        // that does not join, are narrower.
        const QList<Stretch> a = stretches(page, int(size * 2 * 0.15)), b = stretches(qt, int(size * 2 * 0.15));
        QByteArray seen;
        for (const Stretch& x : a) seen += QByteArray::number(x.width) + " ";
        seen += "/ ";
        for (const Stretch& x : b) seen += QByteArray::number(x.width) + " ";
        QVERIFY2(a.size() == name.count(u' ') + 1, seen);
        QCOMPARE(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QByteArray where = QByteArray::number(i);
            QVERIFY2(qAbs(a[i].width - b[i].width) <= std::max(6.0, b[i].width * 0.08),
                     where + ": " + QByteArray::number(a[i].width) + " vs " + QByteArray::number(b[i].width));
            QVERIFY2(qAbs(a[i].ink - b[i].ink) <= b[i].ink * 0.06,
                     where + ": " + QByteArray::number(a[i].ink) + " vs " + QByteArray::number(b[i].ink));
        }
    }

    // Every face in every style on one page, read by each of poppler's tools: none has
    // a word to say (pdfprobe::run fails the test on any warning, such as a ToUnicode
    // map with a code-to-CID operator in it), and each face's font carries its map.
    void everyFaceReadsWithoutWarnings() {
        pdf::Document d = rollDoc(1, 160 * pdf::kMm);
        for (const pdf::Face face :
             {pdf::Face::regular, pdf::Face::bold, pdf::Face::oblique, pdf::Face::boldOblique})
            d.body.push_back(pdf::text(kUrduName + u" \u20A8 4,500 \u2192 \u2713 \U0001F600 \U0001F6D2 Ay\u015Fe"_s,
                                       {10, face}));
        const QByteArray bytes = pdf::render(d);
        QVERIFY(!pdfprobe::info(bytes).isEmpty());
        QVERIFY(!pdfprobe::text(bytes).isEmpty());
        QVERIFY(!pdfprobe::words(bytes).isEmpty());
        QVERIFY(!rasterize(bytes, 72).isNull());
        const QString fonts = pdfprobe::run(u"pdffonts"_s, {pdfprobe::save(bytes)});
        int ours = 0;
        for (const QString& line : fonts.split(u'\n').mid(2)) {
            if (line.trimmed().isEmpty() || line.startsWith(u"Helvetica"_s)) continue;
            ++ours;
            // name type encoding emb sub uni object ID: "no no yes".
            QVERIFY2(line.simplified().contains(u"Identity-H no no yes"_s), qPrintable(line));
        }
        QVERIFY2(ours >= 4, qPrintable(fonts));
    }

    // Each face file is opened once in the process, however many documents use it.
    void facesOpenedOnce() {
        pdf::Document d = rollDoc(1);
        for (const pdf::Face face :
             {pdf::Face::regular, pdf::Face::bold, pdf::Face::oblique, pdf::Face::boldOblique})
            d.body.push_back(pdf::text(kUrduName + u" \u20A8 \u2192 \U0001F600"_s, {10, face}));
        QVERIFY(!pdf::render(d).isEmpty());
        const int opened = pdf::faceFilesRead();
        // The ten files of the three families (Naskh without obliques) at most.
        QVERIFY2(opened > 0 && opened <= 10, qPrintable(QString::number(opened)));
        for (int i = 0; i < 3; ++i) QVERIFY(!pdf::render(d).isEmpty());
        QCOMPARE(pdf::faceFilesRead(), opened);
    }

    // Documents made at once on several threads share the faces and come out exactly
    // as one made alone.
    void sharedFacesOnManyThreads() {
        pdf::Document d = rollDoc(2);
        d.body.push_back(pdf::text(kUrduLetters + u" \u20A8 \U0001F600"_s, {9, pdf::Face::bold}));
        const QByteArray alone = pdf::render(d);
        std::vector<QByteArray> made(6);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < made.size(); ++i) threads.emplace_back([&, i] { made[i] = pdf::render(d); });
        for (std::thread& t : threads) t.join();
        for (const QByteArray& b : made) QVERIFY(b == alone);
    }

    // A font of the text layer lists widths for the codes the document used and no
    // others: one per letter and width drawn from its face.
    void widthsOnlyForGlyphsUsed_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("codes");  // in the one outline face's font
        QTest::newRow("one rupee sign") << u"Total \u20A8 4,500"_s << 1;
        QTest::newRow("the sign again and again") << u"\u20A8 1 \u20A8 2 \u20A8 3 \u20A8 4"_s << 1;
        // Three letters, each in its own joined form: one code each, plus the direction
        // mark that ends the right-to-left stretch for a reader.
        QTest::newRow("one urdu word") << u"\u0634\u0627\u06C1"_s << 4;
        QTest::newRow("a word twice") << u"\u0634\u0627\u06C1 \u0634\u0627\u06C1"_s << 4;
    }
    void widthsOnlyForGlyphsUsed() {
        QFETCH(QString, input);
        QFETCH(int, codes);
        pdf::Document d = rollDoc(0);
        d.body.push_back(pdf::text(input, {10}));
        const QByteArray bytes = pdf::render(d);
        static const QRegularExpression w(u"/W \\[ 1 \\[ ([^\\]]*)\\] \\]"_s);
        const auto m = w.match(QString::fromLatin1(bytes));
        QVERIFY2(m.hasMatch(), "no width array");
        QCOMPARE(int(m.captured(1).simplified().split(u' ').size()), codes);
        QVERIFY(!w.match(QString::fromLatin1(bytes), m.capturedEnd()).hasMatch());
    }

    // A line lies on the page in the order a text field shows it: a paragraph set in its
    // own direction, as one typed in Urdu first reads right to left as a whole (its
    // Latin words and numbers left to right inside it); one in the page's direction reads
    // left to right with the Urdu words right to left. Compared word by word with Qt's
    // own layout of the same text.
    void lineInScreenOrder_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("own");  // set in its own direction
        const QString footer = u"\u0634\u06A9\u0631\u06CC\u06C1 \u20A8 500 \U0001F600 Shop 7"_s;
        QTest::newRow("urdu first, own direction") << footer << true;
        QTest::newRow("urdu first, page direction") << footer << false;
        QTest::newRow("name then latin, own direction") << u"\u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan"_s << true;
        QTest::newRow("latin first, own direction") << u"Mr \u0634\u0627\u06C1\u062F \u0646\u0648\u0631 Khan"_s << true;
        QTest::newRow("urdu alone, own direction") << kUrduName << true;
    }
    void lineInScreenOrder() {
        QFETCH(QString, input);
        QFETCH(bool, own);
        pdf::Document d = rollDoc(0, 160 * pdf::kMm);
        d.body.push_back(pdf::text(input, {10}, pdf::Align::center,
                                   own ? pdf::Direction::automatic : pdf::Direction::ltr));
        const QByteArray bytes = pdf::render(d);
        pdfprobe::keep(bytes, u"order_"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_'));
        const QStringList screen = pdfprobe::screenOrder(input, own ? Qt::LayoutDirectionAuto : Qt::LeftToRight);
        QCOMPARE(pdfprobe::wordsLeftToRight(bytes, input.split(u' ').last()), screen);
    }

    // The faces are read from the copies the build puts beside the program, each with
    // its licence, not from the system's folders.
    void facesFromBesideTheProgram() {
        for (const char* name :
             {"NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf", "NotoSans-Regular.ttf", "NotoSans-Bold.ttf",
              "NotoSans-Italic.ttf", "NotoSans-BoldItalic.ttf", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
              "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}) {
            const QString path = pdf::facePath(QString::fromLatin1(name));
            QVERIFY2(!path.isEmpty(), name);
            QVERIFY2(!path.startsWith(u"/usr/"_s), qPrintable(path));
            const QDir dir = QFileInfo(path).dir();
            QVERIFY(dir.exists(QString::fromLatin1(name).startsWith(u"Noto"_s) ? u"Noto-LICENSE"_s
                                                                                 : u"DejaVu-LICENSE"_s));
        }
        QVERIFY(pdf::facePath(u"Unknown.ttf"_s).isEmpty());
    }

    void documentInfoKeepsUnicode() {
        pdf::Document d = rollDoc(1);
        d.title = QStringLiteral("Statement - \u0627\u062d\u0645\u062f Ay\u015fe");
        d.author = QStringLiteral("Caf\u00e9 Gas");
        const auto info = pdfprobe::info(pdf::render(d));
        QCOMPARE(info.value(QStringLiteral("Title")), d.title);
        QCOMPARE(info.value(QStringLiteral("Author")), d.author);
    }

    // A roll is exactly as long as its content plus the margins, however many lines.
    void rollFollowsContent_data() {
        QTest::addColumn<int>("lines");
        QTest::newRow("1") << 1;
        QTest::newRow("10") << 10;
        QTest::newRow("100") << 100;
    }
    void rollFollowsContent() {
        QFETCH(int, lines);
        const auto sizes = pdfprobe::pageSizes(pdf::render(rollDoc(lines)));
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(qRound(sizes[0].width() * 100), qRound(80 * pdf::kMm * 100));
        // 10 pt text in a 12 pt line box, 10 pt margins above and below.
        QCOMPARE(sizes[0].height(), 12.0 * lines + 20);
    }

    // Beyond the longest page a PDF may have, a roll goes on on a second page
    // instead of failing.
    void overlongRollContinues() {
        const QByteArray bytes = pdf::render(rollDoc(1300));
        const auto sizes = pdfprobe::pageSizes(bytes);
        QCOMPARE(sizes.size(), 2);
        QVERIFY(sizes[0].height() <= pdf::kMaxPageSide);
        QVERIFY(pdfprobe::pageText(bytes, 2).contains(QStringLiteral("Line 1300")));
    }

    // Right alignment, centring and the row's value use the font's own metrics: the
    // words poppler finds end on the column's edge and sit on its centre.
    void alignmentByMetrics() {
        pdf::Document d;
        d.page = {300, 0, {20, 10, 20, 10}};
        d.body.push_back(
            pdf::row(QStringLiteral("Total"), QStringLiteral("Rs 1,250"), {10, pdf::Face::bold}));
        d.body.push_back(pdf::text(QStringLiteral("MIDDLE"), {12}, pdf::Align::center));
        d.body.push_back(pdf::text(QStringLiteral("RIGHT"), {9}, pdf::Align::right));
        const auto w = pdfprobe::words(pdf::render(d));
        QCOMPARE(pdfprobe::find(w, QStringLiteral("Total")).xMin, 20.0);
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("1,250")).xMax - 280) < 0.05);
        QVERIFY(qAbs(pdfprobe::find(w, QStringLiteral("RIGHT")).xMax - 280) < 0.05);
        const auto mid = pdfprobe::find(w, QStringLiteral("MIDDLE"));
        QVERIFY(qAbs((mid.xMin + mid.xMax) / 2 - 150) < 0.05);
        const double measured = pdf::textWidth(QStringLiteral("MIDDLE"), {12});
        QVERIFY(qAbs((mid.xMax - mid.xMin) - measured) < 0.05);
    }

    // Text wider than its column wraps at blanks, and a word wider than the whole
    // column is cut: nothing runs off the paper, nothing is lost.
    void wrapsWithinTheColumn() {
        pdf::Document d;
        d.page = {58 * pdf::kMm, 0, {3 * pdf::kMm, 3 * pdf::kMm, 3 * pdf::kMm, 3 * pdf::kMm}};
        const QString longName = QStringLiteral("Muhammad Abdul Rehman Qureshi Traders and Sons");
        d.body.push_back(pdf::row(QStringLiteral("Customer:"), longName, {8.5, pdf::Face::bold}));
        d.body.push_back(
            pdf::text(QStringLiteral("Supercalifragilisticexpialidocious-LPG-Distributors"), {10}));
        d.body.push_back(
            pdf::columns({{QStringLiteral("Extra large industrial cylinder"), 4, pdf::Align::left},
                          {QStringLiteral("3"), 2, pdf::Align::center},
                          {QStringLiteral("12,500"), 3, pdf::Align::right},
                          {QStringLiteral("37,500"), 3, pdf::Align::right}},
                         {8.5}));
        const QByteArray bytes = pdf::render(d);
        const double right = 58 * pdf::kMm - 3 * pdf::kMm;
        for (const auto& w : pdfprobe::words(bytes)) {
            QVERIFY2(w.xMin >= 3 * pdf::kMm - 0.05 && w.xMax <= right + 0.05, qPrintable(w.text));
        }
        QString flat = pdfprobe::text(bytes).simplified();
        for (const QString& word : longName.split(QLatin1Char(' ')))
            QVERIFY2(flat.contains(word), qPrintable(word));
        QVERIFY(flat.remove(QLatin1Char(' ')).contains(QStringLiteral("Supercalifragilisticexpialidocious")));
    }

    // A row too wide for its line is set smaller, label and value alike, down to
    // kRowMinScale of its size; beyond that it wraps at its own size.
    void rowShrinksBeforeItWraps_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sizing");  // "full", "smaller" or "wrapped"
        QTest::newRow("fits") << QStringLiteral("Total") << QStringLiteral("Rs 1,250")
                              << QStringLiteral("full");
        QTest::newRow("a little too wide")
            << QStringLiteral("Receipt #: S-00031") << QStringLiteral("05 Mar 2025, 03:07 PM")
            << QStringLiteral("smaller");
        QTest::newRow("far too wide")
            << QStringLiteral("Customer:") << QStringLiteral("Muhammad Abdul Rehman Qureshi Traders and Sons")
            << QStringLiteral("wrapped");
    }
    void rowShrinksBeforeItWraps() {
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, sizing);
        const pdf::Style st{8.5, pdf::Face::bold};
        const double margin = 3 * pdf::kMm, width = 58 * pdf::kMm;
        pdf::Document d;
        d.page = {width, 0, {margin, margin, margin, margin}};
        d.body.push_back(pdf::row(label, value, st));
        const auto words = pdfprobe::words(pdf::render(d));
        const QStringList all = (label + QLatin1Char(' ') + value).split(QLatin1Char(' '));
        QCOMPARE(words.size(), all.size());
        const auto first = words.first();
        const double scale = (first.xMax - first.xMin) / pdf::textWidth(first.text, st);
        bool oneLine = true;
        for (const auto& w : words) {
            QVERIFY2(w.xMin >= margin - 0.05 && w.xMax <= width - margin + 0.05, qPrintable(w.text));
            oneLine = oneLine && qAbs(w.yMin - first.yMin) < 0.5;
            // Every word of the row at the one size.
            QVERIFY(qAbs((w.xMax - w.xMin) - scale * pdf::textWidth(w.text, st)) < 0.05);
        }
        QCOMPARE(oneLine, sizing != QLatin1String("wrapped"));
        if (sizing == QLatin1String("smaller"))
            QVERIFY2(scale < 0.99 && scale >= pdf::kRowMinScale, qPrintable(QString::number(scale)));
        else
            QVERIFY2(qAbs(scale - 1) < 0.01, qPrintable(QString::number(scale)));
        // The value ends on the column's right edge.
        QVERIFY(qAbs(words.last().xMax - (width - margin)) < 0.05 || sizing == QLatin1String("wrapped"));
    }

    // A whole cell ("12.5 kg") is never broken at its blank: it reaches into the room its
    // neighbours leave, or, where they leave none, is set smaller on its one line.
    void wholeCellsStayOnOneLine_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("fullSize");
        QTest::newRow("12.5 kg between a name and a rate")
            << QStringList{QStringLiteral("Loose gas"), QStringLiteral("12.5 kg"), QStringLiteral("250.5"),
                           QStringLiteral("3,131.25")}
            << true;
        QTest::newRow("125.75 kg between a long name and a long rate")
            << QStringList{QStringLiteral("Commercial"), QStringLiteral("125.75 kg"),
                           QStringLiteral("2,450.50"), QStringLiteral("308,083.38")}
            << false;
    }
    void wholeCellsStayOnOneLine() {
        QFETCH(QStringList, cells);
        QFETCH(bool, fullSize);
        const pdf::Style st{8.5};
        const double margin = 3 * pdf::kMm, width = 58 * pdf::kMm;
        pdf::Document d;
        d.page = {width, 0, {margin, margin, margin, margin}};
        d.body.push_back(pdf::columns({{cells[0], 4, pdf::Align::left},
                                       {cells[1], 2, pdf::Align::center, true},
                                       {cells[2], 3, pdf::Align::right, true},
                                       {cells[3], 3, pdf::Align::right, true}},
                                      st));
        const auto words = pdfprobe::words(pdf::render(d));
        const QStringList parts = cells[1].split(QLatin1Char(' '));
        const auto number = pdfprobe::find(words, parts[0]);
        const auto unit = pdfprobe::find(words, parts[1]);
        QVERIFY(!number.text.isEmpty() && !unit.text.isEmpty());
        QVERIFY2(qAbs(number.yMin - unit.yMin) < 0.5, "the quantity is on two lines");
        QVERIFY(number.xMax < unit.xMin);
        const double drawn = unit.xMax - number.xMin, natural = pdf::textWidth(cells[1], st);
        if (fullSize)
            QVERIFY(qAbs(drawn - natural) < 0.05);
        else
            QVERIFY(drawn < natural - 1);
        for (const auto& a : words) {
            QVERIFY(a.xMin >= margin - 0.05 && a.xMax <= width - margin + 0.05);
            for (const auto& b : words)
                if (&a != &b && qAbs(a.yMin - b.yMin) < 3)
                    QVERIFY2(a.xMax <= b.xMin || b.xMax <= a.xMin, qPrintable(a.text + u'|' + b.text));
        }
    }

    // A word wider than its share of a line of columns is never cut in two (a number
    // cut could be read as another number): it reaches into the room its neighbours
    // leave, or, where they leave none, is set smaller until it fits its own cell.
    void wideWordsStayWhole_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("wide");  // the cell holding the word too wide for it
        QTest::addColumn<bool>("fullSize");
        QTest::newRow("head in the narrow column")
            << QStringList{QStringLiteral("Cheez"), QStringLiteral("Tadaad"), QStringLiteral("Rate"),
                           QStringLiteral("Raqam")}
            << 1 << true;
        QTest::newRow("amount beside an empty rate")
            << QStringList{QStringLiteral("Deposit"), QString(), QString(), QStringLiteral("1,250,000.50")}
            << 3 << true;
        QTest::newRow("amount beside a rate")
            << QStringList{QStringLiteral("45.4 kg"), QStringLiteral("100"), QStringLiteral("12,500.50"),
                           QStringLiteral("1,250,050.00")}
            << 3 << false;
    }
    void wideWordsStayWhole() {
        QFETCH(QStringList, cells);
        QFETCH(int, wide);
        QFETCH(bool, fullSize);
        const pdf::Style st{8.5, pdf::Face::bold};
        pdf::Document d;
        const double margin = 3 * pdf::kMm, width = 58 * pdf::kMm;
        d.page = {width, 0, {margin, margin, margin, margin}};
        const double shares[] = {4, 2, 3, 3};
        const pdf::Align aligns[] = {pdf::Align::left, pdf::Align::center, pdf::Align::right,
                                     pdf::Align::right};
        std::vector<pdf::Cell> row;
        for (int i = 0; i < 4; ++i) row.push_back({cells[i], shares[i], aligns[i]});
        d.body.push_back(pdf::columns(row, st));
        const auto words = pdfprobe::words(pdf::render(d));

        const QString word = cells[wide];
        const auto w = pdfprobe::find(words, word);
        QVERIFY2(!w.text.isEmpty(), qPrintable(word));  // found whole
        QVERIFY(w.xMin >= margin - 0.05 && w.xMax <= width - margin + 0.05);
        const double natural = pdf::textWidth(word, st);
        if (fullSize)
            QVERIFY(qAbs((w.xMax - w.xMin) - natural) < 0.05);
        else
            QVERIFY(w.xMax - w.xMin < natural - 1);
        // No two words of the line touch.
        for (const auto& a : words)
            for (const auto& b : words)
                if (&a != &b)
                    QVERIFY2(a.xMax <= b.xMin || b.xMax <= a.xMin, qPrintable(a.text + u'|' + b.text));
    }

    // A ruled table over several pages: its head row again at the top of each, the page
    // header above it and the numbered footer below.
    void tableRunsOverPages() {
        pdf::Document d;
        d.page = {595.28, 841.89, {28, 28, 28, 28}};
        d.pageHeader = {pdf::text(QStringLiteral("HEADING"), {12, pdf::Face::bold})};
        pdf::Table t;
        t.shares = {1, 3};
        t.aligns = {pdf::Align::left, pdf::Align::right};
        t.head = {QStringLiteral("No"), QStringLiteral("Value")};
        for (int i = 1; i <= 120; ++i) t.rows.push_back({QString::number(i), QStringLiteral("v%1").arg(i)});
        d.body.push_back(t);
        d.body.push_back(pdf::text(QStringLiteral("END"), {12}));
        d.pageFooter = [](int p, int n) {
            return pdf::text(QStringLiteral("%1/%2").arg(p).arg(n), {7}, pdf::Align::right);
        };
        const QByteArray bytes = pdf::render(d);
        const auto sizes = pdfprobe::pageSizes(bytes);
        QVERIFY(sizes.size() >= 2);
        const int n = int(sizes.size());
        const auto w = pdfprobe::words(bytes);
        int seenRows = 0;
        for (int p = 1; p <= n; ++p) {
            const auto head = pdfprobe::find(w, QStringLiteral("HEADING"), p);
            const auto no = pdfprobe::find(w, QStringLiteral("No"), p);
            const auto foot = pdfprobe::find(w, QStringLiteral("%1/%2").arg(p).arg(n), p);
            QVERIFY2(!head.text.isEmpty() && !no.text.isEmpty() && !foot.text.isEmpty(),
                     qPrintable(QString::number(p)));
            QVERIFY(head.yMax < no.yMin);
            for (const auto& x : w) {
                if (x.page != p || !x.text.startsWith(u'v')) continue;
                ++seenRows;
                QVERIFY(x.yMin > no.yMax);
                QVERIFY(x.yMax < foot.yMin);
            }
        }
        QCOMPARE(seenRows, 120);
        QVERIFY(!pdfprobe::find(w, QStringLiteral("END"), n).text.isEmpty());
    }

    // libharu's refusals come out as PdfError, not a crash, and nothing leaks (the
    // sanitizer's leak check runs at exit).
    void libharuErrorsThrow() {
        pdf::Document d = rollDoc(3);
        d.page.width = 1;  // below the smallest page libharu allows
        try {
            pdf::render(d);
            QFAIL("no error");
        } catch (const pdf::PdfError& e) {
            QCOMPARE(e.code(), 0x1054ul);  // HPDF_PAGE_INVALID_SIZE
        }
    }
};

TANKORA_TEST_MAIN(TstPdfLayout)
#include "tst_pdf_layout.moc"
