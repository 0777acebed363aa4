// The icons are drawn in Material's outlined form: the outlined font that scripts/deps
// fetches and the build puts beside the program, with the filled font behind it.
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

#include "support/test_env.h"
#include "widgets/icons.h"
#include "widgets/style.h"

using namespace tankora;

namespace {

QImage drawn(icons::Icon icon) {
    return icons::pixmap(icon, 48, Qt::black, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The code point drawn straight from one font, as icons::paint draws it.
QImage inFont(const QString& family, icons::Icon icon) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(family);
    f.setPixelSize(48);
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QString(QChar(icon)));
    return img;
}

bool blank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) return false;
    return true;
}

const QString kOutlined = QStringLiteral("Material Icons Outlined");
const QString kFilled = QStringLiteral("Material Icons");

}  // namespace

class TstIcons : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString fetched = qEnvironmentVariable("TANKORA_SOURCE_DIR") +
                                QStringLiteral("/.deps/material-icons/material-icons-outlined.woff");
        if (!QFileInfo::exists(fetched)) QSKIP("scripts/deps has not fetched the outlined icon font");
        style::apply(*qApp);
    }

    void outlinedFontIsTheIconFamily() {
        QCOMPARE(icons::family(), QStringLiteral("Material Icons Outlined"));
    }

    // The fetched WOFF file opens as the plain font inside it, family and all; a file cut
    // short or of another kind gives nothing, and the icons fall back to FreeType's reading.
    void plainFontOutOfTheWoff_data() {
        QTest::addColumn<int>("cut");  // bytes kept of the file; 0: all of it
        QTest::addColumn<bool>("magic");
        QTest::addColumn<bool>("opens");
        QTest::newRow("whole") << 0 << true << true;
        QTest::newRow("cut in the table list") << 100 << true << false;
        QTest::newRow("cut in the last table") << -100 << true << false;
        QTest::newRow("no WOFF") << 0 << false << false;
    }
    void plainFontOutOfTheWoff() {
        QFETCH(int, cut);
        QFETCH(bool, magic);
        QFETCH(bool, opens);
        QFile f(qEnvironmentVariable("TANKORA_SOURCE_DIR") +
                QStringLiteral("/.deps/material-icons/material-icons-outlined.woff"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray woff = f.readAll();
        if (cut > 0) woff.truncate(cut);
        if (cut < 0) woff.chop(-cut);
        if (!magic) woff[0] = 'x';
        const QByteArray sfnt = icons::sfntOfWoff(woff);
        QCOMPARE(!sfnt.isEmpty(), opens);
        if (!opens) return;
        QVERIFY(sfnt.size() > woff.size());
        const int id = QFontDatabase::addApplicationFontFromData(sfnt);
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Material Icons Outlined")});
    }

    // The sidebar's sections and rows come from the outlined font, not the filled one.
    void sidebarIconsAreOutlined_data() {
        QTest::addColumn<int>("icon");
        QTest::newRow("dashboard") << int(icons::space_dashboard);
        QTest::newRow("customers") << int(icons::people_outline);
        QTest::newRow("sales") << int(icons::receipt_long);
        QTest::newRow("udhaar") << int(icons::account_balance_wallet);
        QTest::newRow("stock") << int(icons::propane_tank);
        QTest::newRow("purchases") << int(icons::local_shipping);
        QTest::newRow("suppliers") << int(icons::factory);
        QTest::newRow("prices") << int(icons::sell);
        QTest::newRow("online sync") << int(icons::cloud_sync);
        QTest::newRow("settings") << int(icons::settings);
        QTest::newRow("help") << int(icons::support_agent);
        QTest::newRow("language") << int(icons::translate);
    }
    void sidebarIconsAreOutlined() {
        QFETCH(int, icon);
        const auto code = icons::Icon(icon);
        QVERIFY(icons::has(code));
        const QImage img = drawn(code);
        QVERIFY(!blank(img));
        QCOMPARE(img, inFont(kOutlined, code));
        QVERIFY(img != inFont(kFilled, code));
    }

    // The outlined font has no "_outline" glyphs of its own: those names draw its plain
    // glyph, which is the outlined form.
    void outlineNamesDrawThePlainOutlinedGlyph() {
        QCOMPARE(drawn(icons::lock_outline), inFont(kOutlined, icons::lock));
        QCOMPARE(drawn(icons::info_outline), inFont(kOutlined, icons::Icon(0xe88e)));  // info
        QVERIFY(!blank(drawn(icons::lock_outline)) && !blank(drawn(icons::info_outline)));
    }
};

TANKORA_TEST_MAIN(TstIcons)
#include "tst_icons.moc"
