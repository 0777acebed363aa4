/*
 * Checks AsyncView, which runs a load returning a QFuture, shows a spinner until the load
 * finishes, and then builds content or shows an error from the result. Loads hands out promises
 * that the test completes by hand, in any order. Screen wires a view to a DataBus whose bump
 * starts another load. The cases cover the newest load winning, reload keys, failures before and
 * after content, a throwing builder, a destroyed view, and loads run on the worker.
 */
#include <QLabel>
#include <QPromise>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "support/gui_test.h"
#include "widgets/async_view.h"

using namespace tankora;

namespace {

// A load whose results the test hands out, in any order.
struct Loads {
    // One promise per started load, in start order, so index i is the i-th load.
    std::vector<std::shared_ptr<QPromise<QString>>> pending;
    // The key at the moment each load started, parallel to pending, so a test can see which key a
    // load ran for.
    std::vector<QVariant> keys;
    QVariant key;

    // Each call of the returned function starts a new promise, records it together with the
    // current key, and returns its future. That future stays unfinished until succeed or fail is
    // called with its index.
    AsyncView<QString>::Load op() {
        return [this] {
            auto p = std::make_shared<QPromise<QString>>();
            p->start();
            pending.push_back(p);
            keys.push_back(key);
            return p->future();
        };
    }
    void succeed(size_t i, const QString& v) {
        pending[i]->addResult(v);
        pending[i]->finish();
    }
    void fail(size_t i, const char* what) {
        // The future then holds the runtime_error, whose message the view shows as its error text.
        pending[i]->setException(std::make_exception_ptr(std::runtime_error(what)));
        pending[i]->finish();
    }
};

// The content of a view: one label refreshed in place.
struct Screen {
    DataBus bus;
    Loads loads;
    // Created without a parent. The builder returns this same label every time, so the view keeps
    // one widget and only its text changes.
    QLabel* label = new QLabel;
    // Counts builder calls; closedViewIgnoresTheLateResult expects it to stay 0.
    int builds = 0;
    std::unique_ptr<AsyncView<QString>> view;

    Screen() {
        view = std::make_unique<AsyncView<QString>>(loads.op(), [this](const QString& v) {
            ++builds;
            label->setText(v);
            return label;
        });
        view->setBus(&bus);
        view->resize(300, 200);
        view->show();
    }
    ~Screen() {
        // The view is destroyed first. If it had taken the label over, that deletes the label and
        // the QPointer turns null, so the delete below does nothing; otherwise the label is
        // deleted here.
        QPointer<QLabel> l(label);
        view.reset();
        delete l.data();  // never shown when no load applied
    }
    // Lets the view's first load start (it waits for the event loop once).
    void settle() { QCoreApplication::processEvents(); }
    // Same as settle: one pass of the event loop.
    void finishAll() { QCoreApplication::processEvents(); }
};

}  // namespace

class TstAsyncView : public QObject {
    Q_OBJECT
  private slots:
    void spinnerThenContent() {
        Screen s;
        // Before the first event-loop pass no load has started, yet the spinner already shows.
        QCOMPARE(s.view->showing(), AsyncViewBase::Showing::spinner);
        s.settle();
        QCOMPARE(s.loads.pending.size(), size_t(1));
        QCOMPARE(s.view->showing(), AsyncViewBase::Showing::spinner);
        s.loads.succeed(0, QStringLiteral("rows"));
        QTRY_COMPARE(s.view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(s.label->text(), QStringLiteral("rows"));
        QVERIFY(s.label->isVisible());
        QCOMPARE(*s.view->data(), QStringLiteral("rows"));
    }

    void newestLoadWinsWhenLoadsFinishOutOfOrder() {
        Screen s;
        s.settle();
        s.loads.succeed(0, QStringLiteral("v0"));
        QTRY_COMPARE(s.label->text(), QStringLiteral("v0"));
        // Two bumps start loads 1 and 2 together. Finishing 2 before 1 checks that the older
        // result, arriving last, is dropped rather than shown.
        s.bus.bump();
        s.bus.bump();
        QCOMPARE(s.loads.pending.size(), size_t(3));
        s.loads.succeed(2, QStringLiteral("second"));
        QTRY_COMPARE(s.label->text(), QStringLiteral("second"));
        s.loads.succeed(1, QStringLiteral("first, late"));
        QTest::qWait(10);
        QCOMPARE(s.label->text(), QStringLiteral("second"));
        QCOMPARE(*s.view->data(), QStringLiteral("second"));
    }

    void searchKeyPerKeystrokeNeverShowsAnOlderList() {
        Screen s;
        s.settle();
        s.loads.succeed(0, QStringLiteral("all"));
        s.loads.key = QStringLiteral("a");
        // Each key change starts its own load at once, without waiting for the event loop, which
        // is why pending reaches 3 straight away.
        s.view->setReloadKey(s.loads.key);
        s.loads.key = QStringLiteral("ab");
        s.view->setReloadKey(s.loads.key);
        QCOMPARE(s.loads.pending.size(), size_t(3));
        QCOMPARE(s.loads.keys[1].toString(), QStringLiteral("a"));
        QCOMPARE(s.loads.keys[2].toString(), QStringLiteral("ab"));
        s.loads.succeed(2, QStringLiteral("list ab"));
        s.loads.succeed(1, QStringLiteral("list a"));
        QTest::qWait(10);
        QCOMPARE(s.label->text(), QStringLiteral("list ab"));
    }

    void equalKeyStartsNothingChangedPairStartsALoad() {
        Screen s;
        // The key is set before the first load starts, so one load runs for it. An equal
        // QVariantList then starts nothing, while a changed element starts one.
        s.view->setReloadKey(QVariantList{1, QStringLiteral("x")});
        s.settle();
        QCOMPARE(s.loads.pending.size(), size_t(1));  // one load for the first configuration
        s.view->setReloadKey(QVariantList{1, QStringLiteral("x")});
        QCOMPARE(s.loads.pending.size(), size_t(1));
        s.view->setReloadKey(QVariantList{1, QStringLiteral("y")});
        QCOMPARE(s.loads.pending.size(), size_t(2));
        // A bus notice without a version change starts nothing.
        emit s.bus.changed();
        QCOMPARE(s.loads.pending.size(), size_t(2));
    }

    void failedFirstLoadShowsItsTextUntilALaterSuccess() {
        Screen s;
        s.settle();
        // With no content yet, the error's own message fills the loadError label.
        s.loads.fail(0, "Bad state: Not found");
        QTRY_COMPARE(s.view->showing(), AsyncViewBase::Showing::error);
        auto* err = testing::child<QLabel>(s.view.get(), QStringLiteral("loadError"));
        QVERIFY(err);
        QCOMPARE(err->text(), QStringLiteral("Bad state: Not found"));
        QVERIFY(err->isVisible());
        s.bus.bump();
        s.loads.succeed(1, QStringLiteral("back"));
        QTRY_COMPARE(s.view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(s.label->text(), QStringLiteral("back"));
        QVERIFY(s.view->errorText().isEmpty());
    }

    void failureAfterContentKeepsTheContent() {
        Screen s;
        s.settle();
        s.loads.succeed(0, QStringLiteral("shown"));
        QTRY_COMPARE(s.label->text(), QStringLiteral("shown"));
        s.bus.bump();
        s.loads.fail(1, "disk I/O error");
        // The engine's words go to the log; the user reads what to do.
        QTRY_COMPARE(s.view->errorText(), strings::t("fault_io"));
        // After content has shown, a failed reload only sets errorText and keeps the old content
        // visible.
        QCOMPARE(s.view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(s.label->text(), QStringLiteral("shown"));
        QVERIFY(s.label->isVisible());
    }

    void failingBuilderCountsAsAFailedLoad() {
        Screen s;
        bool throwNow = true;
        // The builder is replaced before the first result arrives. Its exception counts as a
        // failed load, so with no content yet the view shows the error with the exception's text.
        s.view->setBuilder([&](const QString& v) -> QWidget* {
            if (throwNow) throw std::runtime_error("cannot show");
            s.label->setText(v);
            return s.label;
        });
        s.settle();
        s.loads.succeed(0, QStringLiteral("first"));
        QTRY_COMPARE(s.view->showing(), AsyncViewBase::Showing::error);
        QCOMPARE(s.view->errorText(), QStringLiteral("cannot show"));
        throwNow = false;
        s.bus.bump();
        s.loads.succeed(1, QStringLiteral("second"));
        QTRY_COMPARE(s.view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(s.label->text(), QStringLiteral("second"));
        // Once content shows, a builder failure leaves it in place.
        throwNow = true;
        s.bus.bump();
        s.loads.succeed(2, QStringLiteral("third"));
        QTRY_COMPARE(s.view->errorText(), QStringLiteral("cannot show"));
        QCOMPARE(s.view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(s.label->text(), QStringLiteral("second"));
        QVERIFY(s.label->isVisible());
        QCOMPARE(*s.view->data(), QStringLiteral("second"));
    }

    void closedViewIgnoresTheLateResult() {
        Screen s;
        s.settle();
        // The view is destroyed while its load is pending; the late result must then reach no
        // builder.
        s.view.reset();
        s.loads.succeed(0, QStringLiteral("late"));
        QTest::qWait(10);
        QCOMPARE(s.builds, 0);
    }

    void aLoadThatThrowsAtOnceIsShownLikeAnyFailure() {
        DataBus bus;
        // The load throws before returning any future. One event-loop pass is enough to reach the
        // error state, with the exception's text as errorText.
        AsyncView<int> view([]() -> QFuture<int> { throw std::runtime_error("no database"); },
                            [](const int&) { return new QLabel; });
        view.setBus(&bus);
        QCoreApplication::processEvents();
        QCOMPARE(view.showing(), AsyncViewBase::Showing::error);
        QCOMPARE(view.errorText(), QStringLiteral("no database"));
    }

    void loadsOnTheDatabaseWorkerAndFindsAPublishedBus() {
        DataBus bus;
        QWidget root;
        // The view gets no setBus call; it finds the bus published on its parent root.
        AsyncViewBase::publishBus(&root, &bus);
        int calls = 0;
        auto* view = new AsyncView<int>(
            AsyncView<int>::onWorker([&calls] { return ++calls; }),
            [](const int& v) { return new QLabel(QString::number(v)); }, &root);
        QTRY_COMPARE(view->showing(), AsyncViewBase::Showing::content);
        QCOMPARE(*view->data(), 1);
        bus.bump();
        QTRY_COMPARE(*view->data(), 2);
    }
};

TANKORA_TEST_MAIN(TstAsyncView)
#include "tst_async_view.moc"
