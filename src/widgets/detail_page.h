#pragma once
// The frame of a detail screen: an app bar (title, back arrow, actions) over the loader
// view of one record. The load runs on the database worker and gives the record, or
// nothing when it no longer exists (deleted here or by a sync): the page then shows
// the not-found state in place of its content, under an app bar with no title and no
// actions (the back arrow only). It reloads whenever DataBus moves.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/strings.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"

namespace tankora {

class AppBar;
class EmptyState;

class DetailPageBase : public QWidget {
    Q_OBJECT
  public:
    explicit DetailPageBase(const QString& title, QWidget* parent = nullptr);
    AppBar* appBar() const { return bar_; }
    // An action at the right of the app bar; runs under the failure guard.
    QWidget* addAction(icons::Icon icon, const QString& label, std::function<void()> onPressed,
                       bool danger = false);
    AsyncViewBase* loader() const { return view_; }
    // Whether the record was missing at the newest load.
    bool notFound() const { return notFound_; }
    // What the not-found state shows (by default a search icon and "nothing_found"); set
    // it before the first load.
    void setNotFoundLook(icons::Icon icon, const QString& text) {
        notFoundIcon_ = icon;
        notFoundText_ = text;
    }

  protected:
    void setView(AsyncViewBase* view);
    // The not-found state (made once, kept across loads).
    QWidget* notFoundState();
    void setNotFound(bool on);

  private:
    // The bar as the newest load leaves it: a missing record takes the title and the
    // actions away (they would act on nothing), a record found again brings them back.
    void showFound();

    AppBar* bar_;
    QList<QPointer<QWidget>> hiddenActions_;
    AsyncViewBase* view_ = nullptr;
    QWidget* notFound_w_ = nullptr;
    bool notFound_ = false;
    icons::Icon notFoundIcon_ = icons::search_off;
    QString notFoundText_;
};

template <class T>
class DetailPage : public DetailPageBase {
  public:
    // `load` runs on the worker; `build` makes (or refreshes) the content of a record.
    DetailPage(const QString& title, std::function<std::optional<T>()> load,
               std::function<QWidget*(const T&)> build, QWidget* parent = nullptr)
        : DetailPageBase(title, parent) {
        auto* view = new AsyncView<std::optional<T>>(
            AsyncView<std::optional<T>>::onWorker(std::move(load)),
            [this, build = std::move(build)](const std::optional<T>& record) -> QWidget* {
                setNotFound(!record);
                if (!record) return notFoundState();
                return build(*record);
            });
        setView(view);
    }
    // The record shown, if any.
    std::optional<T> record() const {
        auto* v = static_cast<AsyncView<std::optional<T>>*>(loader());
        return v->data() ? *v->data() : std::nullopt;
    }
};

}  // namespace tankora
