#include <QImage>
#include <QPainter>

#include "core/theme.h"
#include "support/test_env.h"
#include "widgets/logo.h"

using namespace tankora;

namespace {

enum class Expect { cylinder, outerFlame, innerFlame, clear };

// The logo painted over a w x h area of a transparent image.
QImage painted(int w, int h, const QColor& cylinder) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintLogo(p, QRectF(0, 0, w, h), cylinder);
    return img;
}

bool near(QColor a, QColor b, int tol) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

}  // namespace

Q_DECLARE_METATYPE(Expect)

class TstLogo : public QObject {
    Q_OBJECT
  private slots:
    // Points given as fractions of the area: horizontal ones follow w, vertical ones h.
    void shapesFollowTheArea_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("light");
        QTest::addColumn<double>("fx");
        QTest::addColumn<double>("fy");
        QTest::addColumn<Expect>("expect");
        for (int size : {38, 96}) {
            for (bool light : {true, false}) {
                const QByteArray tag = QByteArray::number(size) + (light ? " light " : " navy ");
                QTest::newRow(tag + "body above the flame")
                    << size << size << light << 0.5 << 0.27 << Expect::cylinder;
                QTest::newRow(tag + "body beside the flame")
                    << size << size << light << 0.25 << 0.6 << Expect::cylinder;
                QTest::newRow(tag + "collar") << size << size << light << 0.38 << 0.175 << Expect::cylinder;
                QTest::newRow(tag + "foot") << size << size << light << 0.5 << 0.915 << Expect::cylinder;
                QTest::newRow(tag + "outer flame")
                    << size << size << light << 0.5 + 0.08 * 1.15 << 0.61 << Expect::outerFlame;
                QTest::newRow(tag + "inner flame")
                    << size << size << light << 0.5 << 0.68 << Expect::innerFlame;
                QTest::newRow(tag + "beside the valve")
                    << size << size << light << 0.3 << 0.08 << Expect::clear;
                QTest::newRow(tag + "left of the body")
                    << size << size << light << 0.12 << 0.5 << Expect::clear;
            }
        }
        // Stretched: a 100 x 200 area.
        QTest::newRow("tall body") << 100 << 200 << false << 0.25 << 0.5 << Expect::cylinder;
        QTest::newRow("tall left of the body") << 100 << 200 << false << 0.15 << 0.5 << Expect::clear;
        QTest::newRow("tall foot") << 100 << 200 << false << 0.3 << 0.92 << Expect::cylinder;
        QTest::newRow("tall inner flame") << 100 << 200 << false << 0.5 << 0.68 << Expect::innerFlame;
    }
    void shapesFollowTheArea() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, light);
        QFETCH(double, fx);
        QFETCH(double, fy);
        QFETCH(Expect, expect);
        TankLogo logo(w, light);
        const QColor cylinder = logo.color();
        const QImage img = painted(w, h, cylinder);
        const QColor got = img.pixelColor(int(fx * w), int(fy * h));
        switch (expect) {
            case Expect::cylinder:
                QVERIFY2(near(got, cylinder, 2), qPrintable(got.name(QColor::HexArgb)));
                break;
            case Expect::outerFlame:
                // Between F26B1D and E2540E at that height of the gradient.
                QVERIFY2(got.alpha() == 255 && got.red() > 0xD8 && got.green() > 0x48 && got.green() < 0x75 &&
                             got.blue() < 0x30,
                         qPrintable(got.name()));
                break;
            case Expect::innerFlame:
                // FFE08A fading to FFC23D.
                QVERIFY2(got.alpha() == 255 && got.red() > 0xF8 && got.green() > 0xC0 && got.green() < 0xE2 &&
                             got.blue() > 0x38 && got.blue() < 0x8C,
                         qPrintable(got.name()));
                break;
            case Expect::clear:
                QCOMPARE(got.alpha(), 0);
                break;
        }
    }

    void cylinderColourFollowsLightOnly() {
        TankLogo logo(96, true);
        QCOMPARE(logo.color(), QColor(Qt::white));
        logo.setLight(false);
        QCOMPARE(logo.color().rgba(), theme::navy);
        const QImage white = painted(96, 96, Qt::white);
        const QImage navy = painted(96, 96, theme::color(theme::navy));
        // The flame is the same whatever the cylinder's colour.
        for (const QPointF& f :
             {QPointF(0.5, 0.68), QPointF(0.5 + 0.08 * 1.15, 0.61), QPointF(0.5 + 0.04 * 1.15, 0.45)})
            QCOMPARE(white.pixelColor(int(f.x() * 96), int(f.y() * 96)),
                     navy.pixelColor(int(f.x() * 96), int(f.y() * 96)));
        QVERIFY(white.pixelColor(48, 26) != navy.pixelColor(48, 26));
    }

    void repaintsOnlyWhenTheColourChanges() {
        TankLogo logo(72, true);
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        logo.repaint();
        const int first = logo.renders();
        QVERIFY(first >= 1);
        logo.repaint();
        logo.setLight(true);
        logo.repaint();
        QCOMPARE(logo.renders(), first);
        logo.setLight(false);
        logo.repaint();
        QCOMPARE(logo.renders(), first + 1);
        QCOMPARE(logo.size(), QSize(72, 72));
    }
};

TANKORA_TEST_MAIN(TstLogo)
#include "tst_logo.moc"
