#pragma once
// The one way screens run handlers and async continuations that can fail. An
// exception that leaves a Qt slot ends the program, so every failure is caught here,
// shown as an error toast in its full text form, and the busy state is ended so the
// user can try again.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace tankora::common {

// The text form of a failure as the user sees it: what() of a std::exception (a
// repository rule error reads "Bad state: " + its message), a generic text otherwise.
QString failureText(std::exception_ptr e);

// Shows the failure as an error toast in the window of `ctx` (a widget, or the active
// window when `ctx` is no widget or gone).
void reportFailure(QObject* ctx, std::exception_ptr e);

// A job that ended without a value or a failure of its own (its worker went away).
[[noreturn]] void throwCancelled();

// Runs `f` now; a failure becomes an error toast instead of leaving the handler.
// Returns false when `f` failed.
template <class F>
bool guard(QObject* ctx, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        try {
            reportFailure(ctx, std::current_exception());
        } catch (...) {
        }
        return false;
    }
}

// Calls `fn(future)` on `ctx`'s thread once `future` has finished, unless `ctx` is
// destroyed first. (QFuture::then(context, ...) of Qt 6.4 asserts when its context dies
// before the future ends; a watcher owned by the context simply goes away with it.)
template <class T, class F>
void whenFinished(QObject* ctx, QFuture<T> future, F fn) {
    auto* watcher = new QFutureWatcher<T>(ctx);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, fn = std::move(fn)]() mutable {
        watcher->deleteLater();
        fn(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

// Continues `future` on `ctx`'s (UI) thread while `ctx` lives: `onOk` gets the value
// (nothing for QFuture<void>); a failure, in the job or in `onOk`, becomes an error
// toast; `onDone` always runs last (clear the busy state there). Once `ctx` is gone
// nothing of it runs.
template <class T, class Ok>
void await(QObject* ctx, QFuture<T> future, Ok onOk, std::function<void()> onDone = {}) {
    whenFinished(ctx, std::move(future), [ctx = QPointer<QObject>(ctx), onOk = std::move(onOk),
                                          onDone = std::move(onDone)](QFuture<T> f) mutable {
        guard(ctx.data(), [&] {
            f.waitForFinished();  // rethrows the job's failure
            if constexpr (std::is_void_v<T>) {
                if (f.isCanceled()) throwCancelled();
                onOk();
            } else {
                if (f.resultCount() == 0) throwCancelled();
                onOk(f.result());
            }
        });
        if (onDone) guard(ctx.data(), onDone);
    });
}

}  // namespace tankora::common
