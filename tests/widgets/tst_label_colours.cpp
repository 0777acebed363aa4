// Labels keep the colour their style gives them inside any container: a clickable row,
// a settings tile, a plain push button or a panel. Read from the painted pixels, since
// the palette still says red while a label inside a button paints with the button's
// text colour (navy).
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "core/theme.h"
#include "support/gui_test.h"
#include "widgets/cards.h"
#include "widgets/click_row.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

using Holder = std::function<QWidget*(QLabel*)>;

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// How many pixels of `img` lie within `tolerance` of `c`.
int pixelsNear(const QImage& img, QRgb c, int tolerance = 24) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (near(img.pixel(x, y), c, tolerance)) ++n;
    return n;
}

}  // namespace

Q_DECLARE_METATYPE(Holder)

class TstLabelColours : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }

    void labelsPaintTheirOwnColour_data() {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<bool>("kitLabel");  // made by common::label, or a QLabel given a palette
        const Holder clickRow = [](QLabel* l) {
            auto* row = new ClickRow;
            row->row()->addWidget(l);
            return row;
        };
        const Holder pushButton = [](QLabel* l) {
            auto* b = new QPushButton;
            auto* lay = new QHBoxLayout(b);
            lay->addWidget(l);
            b->setMinimumHeight(60);
            return b;
        };
        const Holder panel = [](QLabel* l) { return new Panel(l); };
        const Holder rowInPanel = [clickRow](QLabel* l) { return new Panel(clickRow(l)); };
        for (const auto& [name, holder] : std::initializer_list<std::pair<const char*, Holder>>{
                 {"click row", clickRow}, {"push button", pushButton}, {"panel", panel},
                 {"click row in a panel", rowInPanel}}) {
            const QString n = QString::fromLatin1(name);
            QTest::newRow(qPrintable(n + u", red"_s)) << holder << theme::errorRed << true;
            QTest::newRow(qPrintable(n + u", green"_s)) << holder << theme::green << true;
            QTest::newRow(qPrintable(n + u", muted"_s)) << holder << theme::muted << true;
            QTest::newRow(qPrintable(n + u", red by palette"_s)) << holder << theme::errorRed << false;
        }
    }
    void labelsPaintTheirOwnColour() {
        QFETCH(Holder, holder);
        QFETCH(QRgb, color);
        QFETCH(bool, kitLabel);
        testing::HomeWindow w(QSize(500, 200));
        QLabel* label = nullptr;
        if (kitLabel) {
            label = common::label(u"Rs 12,500 To pay"_s, 18, QFont::Black, color);
        } else {
            label = new QLabel(u"Rs 12,500 To pay"_s);
            QFont f = label->font();
            f.setPointSizeF(18);
            f.setWeight(QFont::Black);
            label->setFont(f);
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, QColor::fromRgba(color));
            label->setPalette(pal);
        }
        auto* lay = new QVBoxLayout(w.home);
        lay->addWidget(holder(label));
        lay->addStretch(1);
        QTRY_VERIFY(label->isVisible() && label->width() > 50);
        const QImage img = label->grab().toImage();
        QVERIFY2(pixelsNear(img, color) >= 20, qPrintable(u"%1 pixels of the label's colour"_s.arg(
                                                   pixelsNear(img, color))));
        QCOMPARE(pixelsNear(img, theme::navy), 0);
    }

    // The settings row's grey subtitle and a red title ("Delete all data").
    void settingTileKeepsTitleAndSubtitleColours() {
        testing::HomeWindow w(QSize(600, 200));
        auto* tile = new SettingTile(icons::delete_outline, theme::color(theme::errorRed), u"Delete all data"_s,
                                     u"Removes every record from this computer"_s);
        tile->setTitleColor(theme::color(theme::errorRed));
        auto* lay = new QVBoxLayout(w.home);
        lay->addWidget(tile);
        lay->addStretch(1);
        auto* title = testing::child<QLabel>(tile, u"tileTitle"_s);
        auto* subtitle = testing::child<QLabel>(tile, u"tileSubtitle"_s);
        QVERIFY(title && subtitle);
        QTRY_VERIFY(subtitle->isVisible() && subtitle->width() > 50);
        const QImage t = title->grab().toImage();
        const QImage s = subtitle->grab().toImage();
        QVERIFY(pixelsNear(t, theme::errorRed) >= 20);
        QCOMPARE(pixelsNear(t, theme::navy), 0);
        QVERIFY(pixelsNear(s, theme::muted) >= 20);
        QCOMPARE(pixelsNear(s, theme::navy), 0);
    }
};

TANKORA_TEST_MAIN(TstLabelColours)
#include "tst_label_colours.moc"
