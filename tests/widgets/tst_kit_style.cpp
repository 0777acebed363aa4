// The kit's style on the toolkit's own parts: thin scroll bars that are only a handle,
// menus as white cards with a line border, tabs measured and underlined in the theme,
// tool tips on the toast colour; and the Qt editors inside the kit's fields in the
// theme's text colours. No application style sheet is involved.
#include <QStyle>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

#include "core/theme.h"
#include "support/test_env.h"
#include "widgets/fields.h"
#include "widgets/page_chrome.h"
#include "widgets/style.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

QRgb rgb(QRgb c) {
    return c | 0xFF000000u;
}

// `c` laid over `base` at its own alpha, blended as the painter does on screen.
QRgb over(QRgb c, QRgb base) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(QColor::fromRgba(base));
    QPainter(&img).fillRect(0, 0, 1, 1, QColor::fromRgba(c));
    return rgb(img.pixel(0, 0));
}

// The rows of column `x` of `img` that have colour `c`.
int rowsOf(const QImage& img, int x, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        if (rgb(img.pixel(x, y)) == rgb(c)) ++n;
    return n;
}

QWidget* visibleTip() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

class TstKitStyle : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        style::apply(*qApp);
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    // The handle's length follows the share of the content in view, down to 32; the
    // bar has no arrow buttons and no track.
    void scrollBarIsAThinHandle_data() {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<int>("handle");
        // 150 in view of 300: the handle covers half the bar, less 2 at each end.
        QTest::newRow("half in view") << 300 << 75 - 4;
        QTest::newRow("long list: the shortest handle") << 100000 << 32;
    }
    void scrollBarIsAThinHandle() {
        QFETCH(int, contentHeight);
        QFETCH(int, handle);
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* inner = new QWidget;
        inner->setFixedSize(100, contentHeight);
        area->setWidget(inner);
        lay->addWidget(area);
        host.resize(200, 150);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QScrollBar* bar = area->verticalScrollBar();
        QCOMPARE(bar->width(), 10);
        QCOMPARE(bar->height(), 150);
        // Grabbed with the page under it: the bar draws nothing but the handle.
        const QImage img = host.grab(QRect(bar->mapTo(&host, QPoint(0, 0)), bar->size())).toImage();
        const QRgb handleColour = over(0x33020033, theme::page);
        // The handle: 6 wide, 2 clear of the bar's sides.
        QCOMPARE(rowsOf(img, 5, handleColour), handle);
        QCOMPARE(rgb(img.pixel(1, 10)), rgb(theme::page));
        QCOMPARE(rgb(img.pixel(2, 10)), handleColour);
        QCOMPARE(rgb(img.pixel(7, 10)), handleColour);
        QCOMPARE(rgb(img.pixel(8, 10)), rgb(theme::page));
        // Nothing at the far end: no arrow, no track.
        QCOMPARE(rgb(img.pixel(5, 148)), rgb(theme::page));
    }

    void menuIsAWhiteCardWithALineBorder() {
        QMenu menu;
        QAction* one = menu.addAction(u"One"_s);
        menu.addSeparator();
        menu.addAction(u"Two"_s);
        menu.popup(QPoint(40, 40));
        QTRY_VERIFY(menu.isVisible());
        menu.setActiveAction(one);
        const QImage img = menu.grab().toImage();
        const int mid = img.width() / 2;
        QCOMPARE(rgb(img.pixel(mid, 0)), rgb(theme::line));
        QCOMPARE(rgb(img.pixel(0, img.height() / 2)), rgb(theme::line));
        // Rounded: the corner pixel lies outside the border.
        QCOMPARE(rgb(img.pixel(0, 0)), rgb(theme::white));
        // 4 inside the border, then the entries; the active one tinted.
        const QRect first = menu.actionGeometry(one);
        QCOMPARE(first.topLeft(), QPoint(1 + 4, 1 + 4));
        QCOMPARE(rgb(img.pixel(first.left() + 3, first.center().y())), over(theme::hover, theme::white));
        // The separator: one line across the entries, between the two.
        QCOMPARE(rowsOf(img.copy(0, 1, img.width(), img.height() - 2), mid, theme::line), 1);
    }

    void menuOfKitRowsRunsThemEdgeToEdge() {
        QMenu menu;
        auto* row = new QWidgetAction(&menu);
        auto* w = new QWidget;
        w->setFixedSize(120, 48);
        row->setDefaultWidget(w);
        menu.addAction(row);
        menu.popup(QPoint(40, 40));
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.actionGeometry(row), QRect(1, 1 + 4, 120, 48));
    }

    // Tabs are as wide as their text in its own weight plus 22 each side; the selected
    // one is underlined 2 in navy, the others 1 in the divider colour.
    void tabsAreMeasuredAndUnderlinedByTheKit() {
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        auto* tabs = new AppTabBar({u"Ledger"_s, u"Cylinders"_s});
        lay->addWidget(tabs);
        host.resize(400, 80);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QFontMetrics bold(theme::font(theme::tabSelected));
        const QFontMetrics demi(theme::font(theme::tabUnselected));
        QCOMPARE(tabs->tabRect(0).width(), bold.size(Qt::TextShowMnemonic, u"Ledger"_s).width() + 44);
        QCOMPARE(tabs->tabRect(1).width(), demi.size(Qt::TextShowMnemonic, u"Cylinders"_s).width() + 44);
        const QImage img = tabs->grab().toImage();
        const int bottom = img.height() - 1;
        const int x0 = tabs->tabRect(0).center().x(), x1 = tabs->tabRect(1).center().x();
        QCOMPARE(rgb(img.pixel(x0, bottom)), rgb(theme::navy));
        QCOMPARE(rgb(img.pixel(x0, bottom - 1)), rgb(theme::navy));
        QCOMPARE(rgb(img.pixel(x1, bottom)), rgb(theme::line));
        QVERIFY(rgb(img.pixel(x1, bottom - 1)) != rgb(theme::line));
    }

    void toolTipWaitsTheThemesDelay() {
        QCOMPARE(qApp->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
    }

    void toolTipSitsOnTheToastColour() {
        QWidget host;
        host.resize(200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QToolTip::showText(host.mapToGlobal(QPoint(20, 20)), u"Online sync"_s, &host);
        QTRY_VERIFY(visibleTip());
        QWidget* tip = visibleTip();
        QCOMPARE(tip->contentsMargins(), QMargins(14, 12, 14, 12));
        const QImage img = tip->grab().toImage();
        QCOMPARE(rgb(img.pixel(1, 1)), rgb(theme::toast));
        QCOMPARE(rgb(img.pixel(img.width() - 2, img.height() - 2)), rgb(theme::toast));
        QToolTip::hideText();
    }

    // The line edit inside a field: ink text, the hint in ink at half strength, muted
    // when disabled, navy selection.
    void fieldEditorTakesTheThemeColours() {
        TxtField field(u"Name"_s);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        const QPalette p = field.lineEdit()->palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Text).rgba(), theme::ink);
        QCOMPARE(p.color(QPalette::Active, QPalette::PlaceholderText),
                 QColor::fromRgba((theme::ink & 0xFFFFFF) | (128u << 24)));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text).rgba(), theme::muted);
        QCOMPARE(p.color(QPalette::Active, QPalette::Highlight).rgba(), theme::navy);
        QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText).rgba(), theme::white);
    }
};

TANKORA_TEST_MAIN(TstKitStyle)
#include "tst_kit_style.moc"
