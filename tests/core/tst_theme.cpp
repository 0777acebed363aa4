#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>

#include "core/theme.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

class TstTheme : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A style sheet Qt cannot read only warns; here that is a failure.
        QTest::failOnWarning(
            QRegularExpression(u"style ?sheet"_s, QRegularExpression::CaseInsensitiveOption));
        theme::apply(qApp);
        qApp->setStyleSheet(theme::styleSheet());
    }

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

    void styleSheetNamesTheColours() {
        const QString s = theme::styleSheet();
        for (QRgb c : {theme::navy, theme::errorRed, theme::fieldBorder, theme::accentOrange, theme::white})
            QVERIFY2(s.contains(theme::css(c)), qPrintable(theme::css(c)));
    }

    // The style sheet reaches real widgets: a filled button is navy, an outlined
    // one white, and an input field gets the error border on request.
    void styleSheetApplies() {
        QWidget host;
        host.resize(300, 200);
        auto* filled = new QPushButton(u"Save"_s, &host);
        filled->setProperty("kind", u"filled"_s);
        auto* outlined = new QPushButton(u"Cancel"_s, &host);
        outlined->setGeometry(0, 60, 160, 44);
        filled->setGeometry(0, 0, 160, 44);
        auto* field = new QLineEdit(&host);
        field->setGeometry(0, 120, 160, 44);
        field->setProperty("error", true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        tankora::testing::shot(&host, u"theme_controls"_s);

        QCOMPARE(filled->height(), theme::buttonHeight);
        const QImage img = host.grab().toImage();
        QCOMPARE(QColor(img.pixel(6, 22)).rgb(), QColor::fromRgba(theme::navy).rgb());
        QCOMPARE(QColor(img.pixel(6, 60 + 22)).rgb(), QColor::fromRgba(theme::white).rgb());
        QCOMPARE(QColor(img.pixel(0, 60 + 22)).rgb(), QColor::fromRgba(theme::navy).rgb());
        QCOMPARE(QColor(img.pixel(0, 120 + 22)).rgb(), QColor::fromRgba(theme::errorRed).rgb());
    }
};

TANKORA_TEST_MAIN(TstTheme)
#include "tst_theme.moc"
