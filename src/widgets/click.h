#pragma once
// The only way a screen wires a button to code that can fail: the handler runs under
// the failure guard (a failure becomes an error toast, never a crash), and a handler
// that starts a job keeps the button disabled until the job has ended.
#include <QAbstractButton>
#include <QObject>

#include <utility>

#include "widgets/guard.h"

namespace tankora::common {

// Runs `f` on each click while `ctx` lives (the button itself when `ctx` is null).
template <class F>
QMetaObject::Connection onClick(QAbstractButton* button, QObject* ctx, F f) {
    QObject* owner = ctx ? ctx : button;
    return QObject::connect(button, &QAbstractButton::clicked, owner, guarded(owner, std::move(f)));
}
template <class F>
QMetaObject::Connection onClick(QAbstractButton* button, F f) {
    return onClick(button, nullptr, std::move(f));
}

// A click that starts a job: `start()` returns the job's QFuture; the button stays
// disabled until it has ended, `onOk` gets its value on the UI thread while `ctx`
// lives, and a failure (of starting, of the job or of `onOk`) is an error toast.
template <class Start, class Ok>
QMetaObject::Connection onClickRun(QAbstractButton* button, QObject* ctx, Start start, Ok onOk) {
    QObject* owner = ctx ? ctx : button;
    return QObject::connect(button, &QAbstractButton::clicked, owner,
                            guarded(owner, [owner, button, start = std::move(start), onOk]() mutable {
                                awaitBusy(owner, button, start(), onOk);
                            }));
}

}  // namespace tankora::common
