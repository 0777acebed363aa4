#pragma once
// The frame of every list screen: a white toolbar band (search box, filter chips, the
// export button and other tools at the right), a divider, and the rows in a desk table
// loaded by the loader view. The table and the empty state are made once and switched,
// never deleted; the keyboard moves through the rows (see DeskTable); when a load
// comes back with as many rows as the list's limit, a note under the table says that
// only the newest are shown.
//
// One loader serves the view and its export: `rows(query, limit)` runs on the database
// worker with a copy of the query, with the view's limit for the screen and the export
// limit for the file, so a list and its export never disagree.
//
//   auto* list = new ListView<Customer, QString>(
//       {{strings::t("name"), [](const Customer& c) { return common::cellName(...); }}, ...},
//       [](const ListQuery<QString>& q, int limit) { return Repo::customers(q.filter, q.search, limit); },
//       [this](const Customer& c) { nav::push(this, new CustomerDetailPage(c.id)); });
//   list->addSearch(strings::t("search_customer"));
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/repo_run.h"
#include "widgets/async_view.h"
#include "widgets/desk_table.h"
#include "widgets/icons.h"

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace tankora {

class SearchBox;
class Debouncer;
class ChoiceChips;

// What a list is filtered by: the search text and the screen's own filter value.
template <class F>
struct ListQuery {
    QString search;
    F filter{};
    bool operator==(const ListQuery& o) const { return search == o.search && filter == o.filter; }
};

// What an empty result shows.
struct EmptySpec {
    icons::Icon icon = icons::inbox;
    QString text;
    QWidget* button = nullptr;  // taken over by the list
};

class ListViewBase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kViewLimit = 500;
    static constexpr int kExportLimit = 1000000;

    explicit ListViewBase(QWidget* parent = nullptr);

    // The search box in the toolbar's first row; each change becomes the query's search
    // text after `debounceMs` without typing (0: at once).
    SearchBox* addSearch(const QString& hint, int debounceMs = 0);
    // The same for a search box the screen places itself (outside the toolbar).
    void useSearch(SearchBox* box, int debounceMs = 0);
    // Filter chips at the left of the toolbar's second row (taken over).
    void addFilter(QWidget* chips);
    // A tool at the right end of that row (the export button, a period bar...).
    void addTool(QWidget* tool);
    // A band under the toolbar and above the rows, shown whatever a load brings (a
    // summary of the whole list); taken over.
    void addBand(QWidget* band);
    SearchBox* searchBox() const { return searchAlive_ ? search_ : nullptr; }
    Debouncer* searchDebouncer() const { return debouncer_; }

    AsyncViewBase* loader() const { return view_; }
    DeskTableBase* tableBase() const { return tableBase_; }
    QWidget* emptyStateWidget() const;
    // The note under a list cut at its limit (hidden otherwise).
    QLabel* cutNote() const { return note_; }
    // The text key of that note (with {n}, the rows shown): the default speaks of the
    // newest rows of a period that can also be searched; each list says what it shows
    // and what narrows it.
    void setCutNoteKey(const char* key) { noteKey_ = key; }
    // A "Show more" button beside the cut note: `onMore` reads the next rows and hands
    // them to appendRows() (ListView). Without it a cut list only says it is cut. An
    // empty `onMore` makes the button and leaves its click to the caller.
    QAbstractButton* addMore(std::function<void()> onMore);
    QAbstractButton* moreButton() const { return more_; }
    int limit() const { return limit_; }
    // Whether the table (and not the empty state) shows.
    bool showsTable() const;

  signals:
    // The rows on screen changed (after every applied load).
    void rowsShown(int count);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void setTable(DeskTableBase* table);
    // The query's search text changed (after the debounce).
    virtual void searchChanged(const QString& text) = 0;
    // Applies a loaded row count: table or empty state, the cut note.
    void showCount(int count, const EmptySpec& empty);
    void setView(AsyncViewBase* view);
    // What the loader view shows: the table or the empty state, made once.
    QWidget* content() const { return content_; }

    int limit_ = kViewLimit;
    const char* noteKey_ = "list_cut_note";

    // The rows of a page read by "Show more" were added: `count` rows now shown, the
    // page `full` (there may be more). The next reload reads as many as are shown.
    void showMore(int count, bool full, const EmptySpec& empty);

  private:
    QHBoxLayout* toolRow();
    QAbstractButton* more_ = nullptr;

    QVBoxLayout* toolbarRows_;
    QHBoxLayout* toolRow_ = nullptr;
    QWidget* toolbar_;
    QWidget* divider_;
    SearchBox* search_ = nullptr;
    QPointer<QWidget> searchAlive_;  // null once the box is gone
    const QObject* searchEdit_ = nullptr;
    Debouncer* debouncer_ = nullptr;
    QWidget* content_;
    QStackedWidget* body_;
    QWidget* tablePage_;
    QLabel* note_;
    QWidget* emptyPage_;
    QWidget* empty_ = nullptr;
    QString emptyKey_;
    DeskTableBase* tableBase_ = nullptr;
    AsyncViewBase* view_ = nullptr;
    QVBoxLayout* outer_;
};

template <class T, class F = int>
class ListView : public ListViewBase {
  public:
    using Query = ListQuery<F>;
    // Runs on the database worker.
    using Rows = std::function<QList<T>(const Query&, int limit)>;
    using Empty = std::function<EmptySpec(const Query&)>;

    ListView(std::vector<DeskCol<T>> cols, Rows rows, std::function<void(const T&)> onOpen,
             QWidget* parent = nullptr)
        : ListViewBase(parent), rows_(std::move(rows)) {
        table_ = new DeskTable<T>(std::move(cols), std::move(onOpen));
        setTable(table_);
        auto* view = new AsyncView<QList<T>>(
            [this] { return load(limit_); },
            [this](const QList<T>& rows) {
                table_->setRows(rows);
                showCount(int(rows.size()), empty_ ? empty_(query_) : EmptySpec{});
                return content();
            });
        setView(view);
    }

    DeskTable<T>* table() const { return table_; }
    const Query& query() const { return query_; }
    // A new query reloads the list; an equal one does nothing.
    void setQuery(const Query& q) {
        if (q == query_) return;
        query_ = q;
        loader()->setReloadKey(++generation_);
    }
    void setFilter(const F& f) {
        Query q = query_;
        q.filter = f;
        setQuery(q);
    }
    // What an empty result shows for the query it came from.
    void setEmpty(Empty e) { empty_ = std::move(e); }
    // At most this many rows on screen (the export reads kExportLimit).
    void setLimit(int limit) { limit_ = limit; }
    // The next page read by "Show more", after the rows shown; `pageSize` is what was
    // asked for, so a shorter page is the list's end.
    void appendRows(const QList<T>& more, int pageSize) {
        std::vector<T> rows = table_->rows();
        rows.insert(rows.end(), more.begin(), more.end());
        const int count = int(rows.size());
        table_->setRows(std::move(rows));
        showMore(count, int(more.size()) >= pageSize, empty_ ? empty_(query_) : EmptySpec{});
    }

    // The rows of the current query, read on the worker: the screen's view uses its
    // limit, the export the export limit.
    QFuture<QList<T>> load(int limit) const {
        return RepoJobs::run([rows = rows_, q = query_, limit] { return rows(q, limit); });
    }
    // A loader for an export of the rows shown (the query at the time it runs).
    std::function<QFuture<QList<T>>()> exportLoader() const {
        QPointer<const ListViewBase> self(this);
        return [self, this] {
            if (!self) common::throwCancelled();
            return load(kExportLimit);
        };
    }

  protected:
    void searchChanged(const QString& text) override {
        Query q = query_;
        q.search = text;
        setQuery(q);
    }

  private:
    Rows rows_;
    Empty empty_;
    Query query_;
    int generation_ = 0;
    DeskTable<T>* table_;
};

}  // namespace tankora
