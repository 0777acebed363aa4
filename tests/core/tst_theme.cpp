#include <QFontInfo>

#include "core/theme.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

class TstTheme : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { theme::apply(qApp); }

    void namedColours() {
        QCOMPARE(theme::navy, QRgb(0xFF020033));
        QCOMPARE(theme::accentOrange, QRgb(0xFFF26B1D));
        QCOMPARE(theme::errorRed, QRgb(0xFFC62828));
        QCOMPARE(theme::css(theme::navy), u"#020033"_s);
        QCOMPARE(theme::css(theme::cardShadow), u"rgba(2, 0, 51, 0.059)"_s);
        QCOMPARE(qRound(theme::color(theme::navy, 0.12).alphaF() * 100), 12);
    }

    void paletteCarriesTheColours() {
        const QPalette p = theme::palette();
        QCOMPARE(p.color(QPalette::Window).rgba(), theme::page);
        QCOMPARE(p.color(QPalette::WindowText).rgba(), theme::ink);
        QCOMPARE(p.color(QPalette::Base).rgba(), theme::white);
        QCOMPARE(p.color(QPalette::Text).rgba(), theme::ink);
        QCOMPARE(p.color(QPalette::Highlight).rgba(), theme::navy);
        QCOMPARE(p.color(QPalette::PlaceholderText).rgba(), theme::muted);
        QCOMPARE(p.color(QPalette::ToolTipBase).rgba(), theme::toast);
        // The application took it.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window).rgba(), theme::page);
    }

    void fontIsRobotoWithFallbacks() {
        QCOMPARE(theme::fontFamilies(), (QStringList{u"Roboto"_s, u"Liberation Sans"_s, u"DejaVu Sans"_s}));
        const QFont f = theme::font(theme::titleLarge);
        QCOMPARE(f.weight(), QFont::Bold);
        QCOMPARE(f.pointSizeF(), 19 * 0.75);
        QCOMPARE(QGuiApplication::font().families().value(0), u"Roboto"_s);
        // Whichever family the machine has, a real one is found.
        QVERIFY(theme::fontFamilies().contains(QFontInfo(f).family()));
    }

    void cardDecoration() {
        const theme::CardDecoration d = theme::cardDecoration();
        QCOMPARE(d.fill.rgba(), theme::white);
        QCOMPARE(d.border.rgba(), theme::line);
        QCOMPARE(d.radius, 12.0);
        QCOMPARE(d.shadow.rgba(), QRgb(0x0F020033));
        QCOMPARE(d.shadowOffsetY, 2.0);
        QCOMPARE(d.shadowBlur, 10.0);
        const theme::CardDecoration red = theme::cardDecoration(theme::errorRed, theme::page);
        QCOMPARE(red.border.rgba(), theme::errorRed);
        QCOMPARE(red.fill.rgba(), theme::page);
    }
};

TANKORA_TEST_MAIN(TstTheme)
#include "tst_theme.moc"
