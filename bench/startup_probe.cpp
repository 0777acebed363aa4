// Preloaded into `tankora` by tankora_startup: stamps the moment the first window has
// been shown and painted, and the moment the dashboard's figures (its money owed among
// them) have been painted, then lets the program run a little longer (so what it loads
// after its first frame counts in its peak memory) and ends it normally, once the figures
// have been stamped (a large shop's may come after that while; at most 30 s).
//   TANKORA_PROBE_OUT         file that receives the first frame's stamp (CLOCK_MONOTONIC, ms)
//   TANKORA_PROBE_FIGURES_OUT file that receives the figures' stamp
//   TANKORA_PROBE_SETTLE_MS   how long to run on after the first frame (default 2000)
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>

namespace {

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class Probe : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        if (!seen_ && e->type() == QEvent::Expose) {
            auto* w = qobject_cast<QWindow*>(target);
            if (w && w->isExposed()) {
                seen_ = true;
                // Queued: runs once the expose has been handled, i.e. the frame painted.
                QMetaObject::invokeMethod(
                    this, [this] { shown(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

  private:
    static void stamp(const char* variable, double at) {
        const QString out = qEnvironmentVariable(variable);
        if (out.isEmpty()) return;
        QFile f(out);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(at, 'f', 3));
    }

    void shown() {
        stamp("TANKORA_PROBE_OUT", monotonicMs());
        bool ok = false;
        int settle = qEnvironmentVariableIntValue("TANKORA_PROBE_SETTLE_MS", &ok);
        if (!ok) settle = 2000;
        QTimer::singleShot(settle, this, [this] { quitOnceStamped(0); });
        lookForFigures();
    }

    // The dashboard makes its figure cards once its figures have loaded: the first turn
    // of the event loop after the money-owed card is visible has painted it.
    void lookForFigures() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* card = top->findChild<QWidget*>(QStringLiteral("totalUdhaar"));
            if (card && card->isVisible()) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        stamp("TANKORA_PROBE_FIGURES_OUT", monotonicMs());
                        figuresStamped_ = true;
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
        QTimer::singleShot(2, this, [this] { lookForFigures(); });
    }

    void quitOnceStamped(int waitedMs) {
        if (figuresStamped_ || waitedMs >= 30000) {
            QCoreApplication::quit();
            return;
        }
        QTimer::singleShot(50, this, [this, waitedMs] { quitOnceStamped(waitedMs + 50); });
    }

    bool seen_ = false;
    bool figuresStamped_ = false;
};

void installProbe() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new Probe(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
