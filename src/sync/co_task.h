#pragma once
// Sync runs written as coroutines on the UI thread: `co_await co::on(ctx, future)` waits
// for a database job or a request without blocking the event loop, and resumes on ctx's
// thread (async::onUi); a failure of the future is thrown at the co_await. A co::Task
// starts at once and ends its future when the coroutine returns or throws.
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

#include "data/on_ui.h"

namespace tankora::co {

struct Task {
    struct promise_type {
        QPromise<void> promise;
        Task get_return_object() {
            promise.start();
            return Task{promise.future()};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { promise.finish(); }
        void unhandled_exception() {
            promise.setException(std::current_exception());
            promise.finish();
        }
    };
    QFuture<void> future;
};

template <typename T>
struct Awaiter {
    QObject* ctx;
    QFuture<T> future;
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        async::onUi(ctx, future, [h](QFuture<T>) { h.resume(); });
    }
    T await_resume() {
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();  // rethrows
        else
            return future.result();  // rethrows
    }
};

// The coroutine must outlive nothing but `ctx`: when ctx goes first it never resumes.
template <typename T>
Awaiter<T> on(QObject* ctx, QFuture<T> future) {
    return Awaiter<T>{ctx, std::move(future)};
}

// As on(), but the result is moved out of the future rather than copied (a pull page is
// thousands of rows): for a future nobody else reads.
template <typename T>
struct TakingAwaiter : Awaiter<T> {
    T await_resume() { return this->future.takeResult(); }  // rethrows
};

template <typename T>
TakingAwaiter<T> take(QObject* ctx, QFuture<T> future) {
    return TakingAwaiter<T>{{ctx, std::move(future)}};
}

}  // namespace tankora::co
