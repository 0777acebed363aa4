#pragma once
// Continuing a future on the UI thread only while an object lives.
//
// Qt 6.4's QFuture::then(context, ...) asserts that the context still exists when
// the future finishes (qfuture_impl.h), so a screen closed during a job would end
// a debug build; and a continuation attached while the worker finishes the future
// can run twice, the second time on a moved-from promise (a crash seen in the
// worker's tests). A QFutureWatcher owned by the context registers under the
// future's lock and goes away with the context: its signal never fires then, and
// nothing of the continuation runs.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace tankora::async {

// Calls `fn(finished future)` on `ctx`'s thread once `future` has finished (with a
// value, a failure or cancelled), unless `ctx` is destroyed first. Call it on
// `ctx`'s thread.
template <typename T, typename F>
void onUi(QObject* ctx, QFuture<T> future, F fn) {
    auto* watcher = new QFutureWatcher<T>(ctx);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, fn = std::move(fn)]() mutable {
                         watcher->deleteLater();
                         fn(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

// As onUi, with a future of what `fn` returns (or throws). `fn` reads the value with
// result(), which rethrows the job's failure. When `ctx` goes first, or the job was
// cancelled without a failure, the returned future ends cancelled.
template <typename T, typename F>
auto thenOnUi(QObject* ctx, QFuture<T> future, F fn) -> QFuture<std::invoke_result_t<F&, QFuture<T>>> {
    using R = std::invoke_result_t<F&, QFuture<T>>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    onUi(ctx, std::move(future), [promise, fn = std::move(fn)](QFuture<T> done) mutable {
        try {
            done.waitForFinished();  // rethrows a failure
            bool cancelled = false;
            if constexpr (std::is_void_v<T>)
                cancelled = done.isCanceled();
            else
                cancelled = done.resultCount() == 0;
            if (cancelled) {
                promise->future().cancel();
                promise->finish();
                return;
            }
            if constexpr (std::is_void_v<R>)
                fn(done);
            else
                promise->addResult(fn(done));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

template <typename X>
struct FutureOf;
template <typename R>
struct FutureOf<QFuture<R>> {
    using Value = R;
};

// As thenOnUi, for an `fn` that starts a further job and returns its future: the future
// returned here ends as that job does (its value, its failure, or cancelled), and one
// that `fn` throws is its failure. When `ctx` goes first it ends cancelled.
template <typename T, typename F>
auto chainOnUi(QObject* ctx, QFuture<T> future, F fn) -> std::invoke_result_t<F&, QFuture<T>> {
    using Next = std::invoke_result_t<F&, QFuture<T>>;
    using R = typename FutureOf<Next>::Value;
    static_assert(!std::is_void_v<R>, "a further job with a value");
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    Next result = promise->future();
    onUi(ctx, std::move(future), [ctx, promise, fn = std::move(fn)](QFuture<T> done) mutable {
        Next next;
        try {
            next = fn(done);
        } catch (...) {
            next = QtFuture::makeExceptionalFuture<R>(std::current_exception());
        }
        onUi(ctx, std::move(next), [promise](Next ended) {
            try {
                ended.waitForFinished();  // rethrows a failure
                if (ended.resultCount() > 0)
                    promise->addResult(ended.result());
                else if (ended.isCanceled())
                    promise->future().cancel();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    });
    return result;
}

}  // namespace tankora::async
