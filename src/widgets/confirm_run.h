#pragma once
// Ask, then do: the yes/no question, and on yes one job on the database worker with
// `busy` disabled while it runs; success shows the toast named by `toastKey` and calls
// `onDone` with the job's value, a failure shows its text as an error toast. A "no" or
// a dismissal does nothing. Deleting a record is the typical use.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>

#include "core/strings.h"
#include "data/repo_run.h"
#include "widgets/dialogs.h"
#include "widgets/guard.h"
#include "widgets/toast.h"

namespace tankora::common {

template <class Job, class Done>
void confirmThenRun(QWidget* ctx, const QString& title, const QString& message, const ConfirmOptions& options,
                    QWidget* busy, Job job, const char* toastKey, Done onDone) {
    QPointer<QWidget> b(busy);
    confirmDialog(ctx, title, message, options,
                  [ctx, b, job = std::move(job), toastKey, onDone = std::move(onDone)](bool yes) mutable {
                      if (!yes) return;
                      using T = std::invoke_result_t<Job>;
                      awaitBusy(ctx, b.data(), RepoJobs::run(std::move(job)), [ctx, toastKey, onDone](auto&&... value) {
                          if (toastKey && *toastKey) showToast(ctx, strings::t(toastKey));
                          if constexpr (std::is_void_v<T>) {
                              onDone();
                          } else {
                              onDone(value...);
                          }
                      });
                  });
}

}  // namespace tankora::common
