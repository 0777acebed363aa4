#pragma once
// The loader view. It runs a load, shows what the screen's builder makes of the
// result, and loads again whenever the shop's records change (DataBus moves) or the
// screen changes its reload key. Only the newest load's outcome applies, whatever
// order loads finish in; the previous content stays on screen while a newer load
// runs and after a later load failed. A first load that failed shows the failure's
// text in place of the content. A closed view ignores late results.
//
//   auto* view = new AsyncView<QList<Sale>>(
//       AsyncView<QList<Sale>>::onWorker([p = period] { return Repo::sales(p); }),
//       [table](const QList<Sale>& rows) { table->setRows(rows); return table; });
//   view->setReloadKey(QVariant::fromValue(period));
#include <QFuture>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

#include "data/data_bus.h"
#include "data/repo_run.h"
#include "widgets/guard.h"

class QLabel;
class QStackedLayout;

namespace tankora {

class AsyncViewBase : public QWidget {
    Q_OBJECT
  public:
    enum class Showing { spinner, error, content };

    explicit AsyncViewBase(QWidget* parent = nullptr);

    // Content that the builder returns again and again (and switches between, such as a
    // table and its empty state) is marked with keep(): when another result replaces
    // it, it is hidden and kept for the builder, not deleted. Unmarked content belongs
    // to the view and is deleted once replaced. Returns `content`.
    static QWidget* keep(QWidget* content);

    // The change counter the view follows: the one given here, else the one published
    // on an ancestor (publishBus), else the process-wide default.
    void setBus(DataBus* bus);
    static void setDefaultBus(DataBus* bus);
    static void publishBus(QWidget* root, DataBus* bus);

    // A new key (compared by value) starts a load; an equal one starts nothing.
    void setReloadKey(const QVariant& key);
    QVariant reloadKey() const { return key_; }

    bool isLoaded() const { return loaded_; }
    // Keys typed before the first outcome wait for it (nav::setReady): a screen whose
    // record is the point of it (a detail opened by a key, or by a save) takes no key
    // before it shows.
    void holdKeysUntilLoaded();
    // The failure of the newest finished load (empty after a success).
    QString errorText() const { return error_; }
    Showing showing() const;
    // Loads started so far (the newest load's ticket).
    int serial() const { return serial_; }

  signals:
    void loadStarted(int ticket);
    // After an outcome was applied (content or failure).
    void applied();

  protected:
    // Starts the load of `ticket`; the subclass reports back through succeeded/failed.
    virtual void runLoad(int ticket) = 0;
    // Whether an outcome of `ticket` may still apply.
    bool current(int ticket) const { return ticket == serial_; }
    void succeeded(QWidget* content);
    void failed(const QString& text);
    void startLoad();

  private:
    void checkBus();
    void firstOutcome();
    DataBus* resolveBus();

    QPointer<DataBus> bus_;
    bool busResolved_ = false;
    bool started_ = false;
    qint64 seenVersion_ = -1;
    int serial_ = 0;
    bool loaded_ = false;
    bool outcome_ = false;
    QString error_;
    QVariant key_;
    QStackedLayout* stack_;
    QWidget* spinnerPage_;
    QLabel* errorLabel_;
    QWidget* contentPage_;
    QPointer<QWidget> content_;
};

template <class T>
class AsyncView : public AsyncViewBase {
  public:
    using Load = std::function<QFuture<T>()>;
    // Makes the content of a value: a new widget, or the same one refreshed in place.
    using Build = std::function<QWidget*(const T&)>;

    AsyncView(Load load, Build build, QWidget* parent = nullptr)
        : AsyncViewBase(parent), load_(std::move(load)), build_(std::move(build)) {}

    // A load that runs `job` on the database worker, as Repo::run does.
    static Load onWorker(std::function<T()> job) {
        return [job = std::move(job)] { return RepoJobs::run(job); };
    }

    // Used from the next load on; starts nothing by itself.
    void setLoad(Load load) { load_ = std::move(load); }
    // Used from the next applied result on.
    void setBuilder(Build build) { build_ = std::move(build); }
    // The last value applied.
    const std::optional<T>& data() const { return data_; }

  protected:
    void runLoad(int ticket) override {
        QFuture<T> f;
        try {
            f = load_();
        } catch (...) {
            finish(ticket, std::current_exception());
            return;
        }
        common::whenFinished(this, std::move(f), [this, ticket](QFuture<T> done) {
            try {
                done.waitForFinished();
                if (done.resultCount() == 0) common::throwCancelled();
                T value = done.result();
                if (!current(ticket)) return;
                // A builder that fails counts as a failed load: the earlier content (or the
                // failure's text) stays, never a blank view.
                QWidget* content = build_ ? build_(value) : nullptr;
                data_ = std::move(value);
                succeeded(content);
            } catch (...) {
                finish(ticket, std::current_exception());
            }
        });
    }

  private:
    void finish(int ticket, std::exception_ptr e) {
        if (current(ticket)) failed(common::failureText(e));
    }

    Load load_;
    Build build_;
    std::optional<T> data_;
};

}  // namespace tankora
