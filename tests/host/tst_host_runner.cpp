// The program's runner: its exit codes (1 without showing anything or running the
// event loop when the main window cannot be made, 1 after a start-up failure, else the
// loop's 0 when the window closes or the app ends itself for an installer), and the
// main window's place, size and minimum in logical pixels, which Qt scales by the
// screen's factor: checked at 100 %, 125 %, 150 % and 200 % in a child process each,
// as the factor is fixed when the application starts.
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/startup.h"
#include "data/db.h"
#include "host/host_runner.h"
#include "support/test_env.h"
#include "ui/lock_page.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The child's part: the program's main window shown at the factor QT_SCALE_FACTOR
// gives, then asked for 500 x 300, smaller than its minimum. It prints what Qt made
// of it, one "key value..." per line.
int geometryChild(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    std::unique_ptr<QMainWindow> w = host::makeMainWindow();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return 3;
    const QImage first = w->grab().toImage();
    const QPoint at = w->windowHandle()->framePosition();
    std::printf("ratio %g\n", w->devicePixelRatioF());
    std::printf("origin %d %d\n", at.x(), at.y());
    std::printf("size %d %d\n", w->width(), w->height());
    std::printf("pixels %d %d\n", first.width(), first.height());
    w->resize(500, 300);
    const QImage small = w->grab().toImage();
    std::printf("smallest %d %d\n", w->width(), w->height());
    std::printf("smallestPixels %d %d\n", small.width(), small.height());
    std::fflush(stdout);
    return 0;
}

struct Child {
    QMap<QString, QList<double>> values;
    QString errors;
    bool ok = false;
    QList<double> operator[](const QString& k) const { return values.value(k); }
};

Child runChild(const QString& factor) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TANKORA_GEOMETRY_CHILD"_s, u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"QT_SCALE_FACTOR"_s, factor);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    Child c;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    c.errors = QString::fromLocal8Bit(p.readAllStandardError());
    c.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    for (const QString& line :
         QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(u' ');
        const QString key = parts.takeFirst();
        for (const QString& v : parts) c.values[key] << v.toDouble();
    }
    return c;
}

QList<double> pair(double a, double b) {
    return {a, b};
}

// Ends the event loop with `code` when `ready` holds, polled; gives up with 99 after
// the time a loaded machine may need.
struct EndWhen {
    EndWhen(std::function<bool()> ready, std::function<void()> end) {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &poll, [this, ready, end] {
            if (!ready()) return;
            poll.stop();
            end();
        });
        poll.start();
        QTimer::singleShot(30000, &poll, [] { QCoreApplication::exit(99); });
    }
    QTimer poll;
};

}  // namespace

class TstHostRunner : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { LockScreen::forget(); }

    void windowThatCannotBeMade_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no window") << u"null"_s;
        QTest::newRow("factory throws") << u"throws"_s;
    }
    void windowThatCannotBeMade() {
        QFETCH(QString, how);
        QObject context;
        bool loopRan = false;
        QTimer::singleShot(0, &context, [&] { loopRan = true; });
        bool asked = false;
        const int code = host::run(*qApp, [&]() -> std::unique_ptr<QMainWindow> {
            asked = true;
            if (how == u"throws"_s) throw std::runtime_error("no view");
            return nullptr;
        });
        QCOMPARE(code, 1);
        QVERIFY(asked);
        QVERIFY(!loopRan);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    void endsWithTheLoop_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("window closed") << u"close"_s;
        QTest::newRow("app ends itself (installer)") << u"exit"_s;
    }
    void endsWithTheLoop() {
        QFETCH(QString, end);
        QPointer<QMainWindow> made;
        EndWhen when(
            [&] {
                return made && made->isVisible() && made->centralWidget() &&
                       made->centralWidget()->objectName() == u"tankoraApp"_s;
            },
            [&] {
                if (end == u"close"_s)
                    made->close();
                else
                    QCoreApplication::exit(0);
            });
        const int code = host::run(*qApp, [&] {
            auto w = host::makeMainWindow();
            made = w.get();
            return w;
        });
        QCOMPARE(code, 0);
        QVERIFY(!made);  // the runner's window is gone with it
    }

    void startupFailureEndsWithOne() {
        QTemporaryDir elsewhere;
        const QByteArray before = qgetenv("TANKORA_DATA_DIR");
        const QString dataDir = elsewhere.path() + u"/shop"_s;
        {
            QFile f(dataDir);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a folder");
        }
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", dataDir.toUtf8());
        QPointer<QMainWindow> made;
        // The failure message shows; the person closes the window.
        EndWhen when(
            [&] {
                return made && made->isVisible() && made->centralWidget() &&
                       made->centralWidget()->objectName() == u"startupFailure"_s;
            },
            [&] { made->close(); });
        const int code = host::run(*qApp, [&] {
            auto w = host::makeMainWindow();
            made = w.get();
            return w;
        });
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", before);
        AppDb::setFolder(testing::dataDir().path() + u"/data"_s);
        QCOMPARE(code, 1);
    }

    void scaledByTheScreen_data() {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QList<double>>("pixels");
        QTest::addColumn<QList<double>>("smallestPixels");
        QTest::newRow("100 %") << u"1"_s << pair(1280, 800) << pair(1100, 680);
        QTest::newRow("125 %") << u"1.25"_s << pair(1600, 1000) << pair(1375, 850);
        QTest::newRow("150 %") << u"1.5"_s << pair(1920, 1200) << pair(1650, 1020);
        QTest::newRow("200 %") << u"2"_s << pair(2560, 1600) << pair(2200, 1360);
    }
    void scaledByTheScreen() {
        QFETCH(QString, factor);
        QFETCH(QList<double>, pixels);
        QFETCH(QList<double>, smallestPixels);
        const Child c = runChild(factor);
        QVERIFY2(c.ok, qPrintable(c.errors));
        QCOMPARE(c[u"ratio"_s], QList<double>{factor.toDouble()});
        // Logical pixels stay as the program states them, whatever the factor.
        QCOMPARE(c[u"origin"_s], pair(app::kWindowX, app::kWindowY));
        QCOMPARE(c[u"size"_s], pair(app::kWindowWidth, app::kWindowHeight));
        QCOMPARE(c[u"smallest"_s], pair(app::kWindowMinWidth, app::kWindowMinHeight));
        // What the screen gets: the pixels drawn at first, and at the smallest size.
        QCOMPARE(c[u"pixels"_s], pixels);
        QCOMPARE(c[u"smallestPixels"_s], smallestPixels);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("TANKORA_GEOMETRY_CHILD")) return geometryChild(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    (void)testing::dataDir();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TstHostRunner tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_host_runner.moc"
