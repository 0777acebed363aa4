#pragma once
// The one way screens run handlers and async continuations that can fail. An
// exception that leaves a Qt slot ends the program, so every failure is caught here,
// shown as an error toast in its full text form, and the busy state is ended so the
// user can try again.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "data/on_ui.h"

namespace tankora::common {

// The text form of a failure as the user sees it: for a full disk, a read-only file or
// folder, a file replaced or gone and an I/O error, the fault's own text (fault::userText;
// the raw words go to the log); else what() of a std::exception (a repository rule error
// reads "Bad state: " + its message), a generic text otherwise.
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

// A handler for connect(): runs `f` under guard(ctx, ...), with the signal's arguments
// when `f` takes them, so a failing click ends as an error toast, never in a crash.
//   connect(save, &QAbstractButton::clicked, this, common::guarded(this, [this] { save(); }));
template <class F>
auto guarded(QObject* ctx, F f) {
    return [ctx = QPointer<QObject>(ctx), f = std::move(f)](auto&&... args) mutable {
        guard(ctx.data(), [&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>) {
                f(std::forward<decltype(args)>(args)...);
            } else {
                f();
            }
        });
    };
}

// Calls `fn(future)` on `ctx`'s thread once `future` has finished, unless `ctx` is
// destroyed first (data/on_ui.h says why not QFuture::then(context, ...)).
template <class T, class F>
void whenFinished(QObject* ctx, QFuture<T> future, F fn) {
    async::onUi(ctx, std::move(future), std::move(fn));
}

// Continues `future` on `ctx`'s (UI) thread while `ctx` lives: `onOk` gets the value
// (nothing for QFuture<void>); a failure, in the job or in `onOk`, becomes an error
// toast; `onDone` always runs last (clear the busy state there). Once `ctx` is gone
// nothing of it runs.
template <class T, class Ok>
void await(QObject* ctx, QFuture<T> future, Ok onOk, std::function<void()> onDone = {}) {
    const bool hasCtx = ctx != nullptr;
    whenFinished(ctx, std::move(future),
                 [ctx = QPointer<QObject>(ctx), hasCtx, onOk = std::move(onOk),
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
                     // `onOk` may have closed the screen (deleting `ctx`): then its busy state is gone too.
                     if (onDone && (!hasCtx || ctx)) guard(ctx.data(), onDone);
                 });
}

// Disables `w` while a job runs. The toolkit hands the focus of a control being disabled
// on as Tab would, to the next field with all of its text selected, so that the next key
// replaces it: while the focus is in `w`, `w`'s parent holds it instead. The function
// returned enables `w` again and gives the focus back, unless something else took it.
std::function<void()> disableKeepingFocus(QWidget* w);

// await() for a screen's action: `busy` (the button, or the form) is disabled now and
// enabled again when the job has ended, whatever its outcome, so the user can retry.
template <class T, class Ok>
void awaitBusy(QObject* ctx, QWidget* busy, QFuture<T> future, Ok onOk) {
    await(ctx, std::move(future), std::move(onOk), disableKeepingFocus(busy));
}

}  // namespace tankora::common
