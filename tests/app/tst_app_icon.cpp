// The program's window icon: set on the application, so every window shows it, and
// painted at every size a desktop asks for with the logo on its navy tile; the Windows
// icon file made of it, and the one stored for the Windows resources, showing the same.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QtTest>

#include "app/app_icon.h"
#include "app/startup.h"
#include "core/theme.h"
#include "support/test_env.h"

using namespace tankora;

namespace {

struct IcoImage {
    int size = 0;
    int bits = 0;
    QImage image;
};

unsigned le(const QByteArray& b, qsizetype at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | quint8(b.at(at + i));
    return v;
}

// The images of a Windows icon file; empty when its directory does not hold together.
QList<IcoImage> readIco(const QByteArray& file) {
    QList<IcoImage> out;
    if (file.size() < 6 || le(file, 0, 2) != 0 || le(file, 2, 2) != 1) return {};
    const unsigned count = le(file, 4, 2);
    for (unsigned i = 0; i < count; ++i) {
        const qsizetype e = 6 + 16 * qsizetype(i);
        if (e + 16 > file.size()) return {};
        IcoImage img;
        img.size = quint8(file.at(e)) == 0 ? 256 : quint8(file.at(e));
        img.bits = int(le(file, e + 6, 2));
        const qsizetype length = le(file, e + 8, 4), offset = le(file, e + 12, 4);
        if (offset + length > file.size()) return {};
        img.image = QImage::fromData(file.mid(offset, length), "PNG").convertToFormat(QImage::Format_ARGB32);
        out << img;
    }
    return out;
}

}  // namespace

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

    // Both the file made now and the one stored for the Windows build hold every size
    // at 32 bits, each image the painted icon pixel for pixel. A stored file that
    // differs is written anew with: build/test/src/tankora-icon src/host/win/tankora.ico
    void windowsIconFile_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("made") << QStringLiteral("made");
        QTest::newRow("stored") << QStringLiteral("stored");
    }
    void windowsIconFile() {
        QFETCH(QString, which);
        QByteArray bytes = app::windowIconFile();
        if (which == QStringLiteral("stored")) {
            QFile f(testing::sourcePath(QStringLiteral("src/host/win/tankora.ico")));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            bytes = f.readAll();
        }
        const QList<IcoImage> images = readIco(bytes);
        QList<int> sizes;
        for (const IcoImage& i : images) sizes << i.size;
        QCOMPARE(sizes, QList<int>(std::begin(app::kWindowIconSizes), std::end(app::kWindowIconSizes)));
        const QIcon icon = app::windowIcon();
        for (const IcoImage& i : images) {
            QCOMPARE(i.bits, 32);
            QCOMPARE(i.image.size(), QSize(i.size, i.size));
            const QImage painted =
                icon.pixmap(QSize(i.size, i.size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(i.image == painted, qPrintable(QStringLiteral("%1 px differs").arg(i.size)));
        }
    }
};

TANKORA_TEST_MAIN(TstAppIcon)
#include "tst_app_icon.moc"
