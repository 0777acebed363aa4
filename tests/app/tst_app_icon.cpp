// The program's window icon: set on the application, so every window shows it, and
// painted at every size a desktop asks for with the logo on its navy tile.
#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QtTest>

#include "app/app_icon.h"
#include "app/startup.h"
#include "core/theme.h"
#include "support/test_env.h"

using namespace tankora;

class TstAppIcon : public QObject {
    Q_OBJECT

  private slots:
    void everyWindowShowsIt() {
        QVERIFY(qApp->windowIcon().isNull());
        app::setWindowIcon(*qApp);
        QMainWindow window;
        app::setUpWindow(window);
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.windowIcon().cacheKey(), qApp->windowIcon().cacheKey());
    }

    void paintedAtEverySize_data() {
        QTest::addColumn<int>("size");
        for (const int size : app::kWindowIconSizes) QTest::addRow("%d", size) << size;
    }
    void paintedAtEverySize() {
        QFETCH(int, size);
        const QIcon icon = app::windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage img =
            icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), QSize(size, size));
        if (const QString shots = qEnvironmentVariable("TANKORA_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            img.save(QDir(shots).filePath(QStringLiteral("window_icon_%1.png").arg(size)));
        }
        // Rounded corners, the navy tile at the edge, the white cylinder beside the flame.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(QColor(img.pixel(1, size / 2)).rgb(), theme::color(theme::navy).rgb());
        const int inset = int(0.06 * size);
        const QColor body = img.pixel(inset + int(0.25 * (size - 2 * inset)), size / 2);
        QVERIFY2(body.red() > 200 && body.green() > 200 && body.blue() > 200, qPrintable(body.name()));
        bool orange = false;
        for (int y = 0; y < size && !orange; ++y)
            for (int x = 0; x < size && !orange; ++x) {
                const QColor c = img.pixel(x, y);
                orange = c.red() > 200 && c.green() > 60 && c.green() < 170 && c.blue() < 90;
            }
        QVERIFY(orange);
    }
};

TANKORA_TEST_MAIN(TstAppIcon)
#include "tst_app_icon.moc"
