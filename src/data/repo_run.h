#pragma once
// RepoJobs: the part of the repository frame that queues work on the database worker,
// with the settings a job runs in (the language and the document numbering mode). Repo
// derives from it, so screens write Repo::run and Repo::serverNumbering; code that only
// queues jobs (the widget kit's loader view) includes this header rather than the whole
// repository API of data/repo.h.
#include <QFuture>
#include <QString>

#include <type_traits>
#include <utility>

#include "core/strings.h"
#include "data/db.h"

namespace tankora {

class RepoJobs {
  public:
    RepoJobs() = delete;

    // ---- Document numbering mode ----------------------------------------------------

    // While on (the shop is online), new sales, payments and purchases get no number:
    // the server numbers them. Written only by the sync engine.
    static void setServerNumbering(bool on);
    // The mode in force on this thread: inside a job queued by run, the value it had
    // when the job was queued; elsewhere the process-wide value.
    static bool serverNumbering();

    // Puts `on` in force as this thread's numbering mode until the scope ends.
    class NumberingScope {
      public:
        explicit NumberingScope(bool on);
        ~NumberingScope();
        NumberingScope(const NumberingScope&) = delete;
        NumberingScope& operator=(const NumberingScope&) = delete;

      private:
        signed char previous_;
    };

    // ---- Running on the database worker ----------------------------------------------

    // Queues `job` on the database worker and hands back its result or its exception
    // (RepoError, SQLite::Exception... unchanged) through the future; continue it on the
    // UI thread with `async::onUi(context, ...)`. The language and the numbering mode are
    // taken here, on the caller's thread, when the job is queued, and put in force on the
    // worker while it runs: a job always works in the settings its caller saw.
    template <class F>
    static QFuture<std::invoke_result_t<F>> run(F job);
    // The same, put before every job still waiting (AppDb::runFirst).
    template <class F>
    static QFuture<std::invoke_result_t<F>> runFirst(F job);

  private:
    // `job` wrapped to run in the caller's language and numbering mode.
    template <class F>
    static auto inCallersSettings(F job);

    static signed char numberingOverride();
    static void setNumberingOverride(signed char v);
};

template <class F>
auto RepoJobs::inCallersSettings(F job) {
    const bool numbering = serverNumbering();
    const QString lang = strings::currentLang();
    return [job = std::move(job), numbering, lang]() mutable {
        strings::LangScope langScope(lang);
        NumberingScope numberingScope(numbering);
        return job();
    };
}

template <class F>
QFuture<std::invoke_result_t<F>> RepoJobs::run(F job) {
    return AppDb::run(inCallersSettings(std::move(job)));
}

template <class F>
QFuture<std::invoke_result_t<F>> RepoJobs::runFirst(F job) {
    return AppDb::runFirst(inCallersSettings(std::move(job)));
}

}  // namespace tankora
