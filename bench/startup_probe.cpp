// Preloaded into `tankora` by tankora_startup: stamps the moment the first window has
// been shown and painted, then lets the program run a little longer (so what it loads
// after its first frame counts in its peak memory) and ends it normally.
//   TANKORA_PROBE_OUT       file that receives the stamp (CLOCK_MONOTONIC, ms)
//   TANKORA_PROBE_SETTLE_MS how long to run on after the first frame (default 2000)
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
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
    void shown() {
        const double at = monotonicMs();
        const QString out = qEnvironmentVariable("TANKORA_PROBE_OUT");
        if (!out.isEmpty()) {
            QFile f(out);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(at, 'f', 3));
        }
        bool ok = false;
        int settle = qEnvironmentVariableIntValue("TANKORA_PROBE_SETTLE_MS", &ok);
        if (!ok) settle = 2000;
        QTimer::singleShot(settle, QCoreApplication::instance(), &QCoreApplication::quit);
    }

    bool seen_ = false;
};

void installProbe() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new Probe(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
