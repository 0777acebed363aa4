#pragma once
// The frame of every form: an app bar with the title and a back arrow, a scrolling
// body at most `maxWidth` wide with the standard gap between fields, and the bottom
// action bar with the submit button. It knows whether the form holds unsaved input
// from the fields' own values (compared with those of the last markClean()), and asks
// "Discard changes?" on a back request while it does (UnsavedGuard).
//
// submit() is the one save path: every field's validator runs (messages under the
// fields), then the form's own checks in order (the first failure is an error toast),
// then the job on the database worker with the submit button busy; success shows the
// toast and closes the form with the job's result, a failure shows its text as an
// error toast and enables the button again.
#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/strings.h"
#include "data/repo_run.h"
#include "widgets/button.h"
#include "widgets/guard.h"
#include "widgets/icons.h"
#include "widgets/nav.h"
#include "widgets/toast.h"

class QScrollArea;
class QVBoxLayout;

namespace tankora {

class AppBar;
class UnsavedGuard;

class FormPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFieldGap = 14;

    explicit FormPage(const QString& title, int maxWidth = 560, QWidget* parent = nullptr);

    AppBar* appBar() const { return bar_; }
    // Adds a field (or any row) under the ones before it, kFieldGap apart.
    void addField(QWidget* field);
    // Adds free space or a caption between groups of fields.
    void addSpacing(int px);
    QVBoxLayout* body() const { return body_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // The main button in the bottom action bar; a click runs onSubmit under the guard.
    Button* setSubmit(const QString& text, icons::Icon icon, std::function<void()> onSubmit);
    Button* submitButton() const { return submit_; }

    // The values of every field inside now count as saved.
    void markClean();
    // Whether any field's value differs from the one markClean() saw; `extraDirty`
    // adds state that is no field (a list of lines).
    bool isDirty() const;
    void setExtraDirty(std::function<bool()> f) { extraDirty_ = std::move(f); }
    // A form whose unsaved input is only some of its fields (a choice of method or date
    // alone is nothing to lose) says so here; it replaces the comparison of every field.
    void setDirtyRule(std::function<bool()> f) { dirtyRule_ = std::move(f); }

    // A form check: the translated message of the first failure, or nothing.
    using Check = std::function<std::optional<QString>()>;

    // The save path (see above). `job` runs on the database worker; `toastKey` names
    // the success toast; the form pops with the job's value unless `onSaved` is given,
    // which then decides (replace the form, open another screen...).
    template <class T>
    void submit(const std::vector<Check>& checks, std::function<T()> job, const char* toastKey,
                std::function<void(const T&)> onSaved = {}) {
        if (!validate(checks)) return;
        QFuture<T> f = RepoJobs::run(std::move(job));
        // Keys typed while it is stored are meant for what comes next (the form again
        // after a failure).
        nav::setReady(this, false);
        common::await(
            this, std::move(f),
            [this, toastKey, onSaved = std::move(onSaved)](const T& value) {
                saved(toastKey);
                if (onSaved) {
                    onSaved(value);
                } else {
                    nav::pop(this, value);
                }
            },
            [this, enable = common::disableKeepingFocus(submit_)] {
                enable();
                nav::setReady(this, true);
            });
    }
    void submitVoid(const std::vector<Check>& checks, std::function<void()> job, const char* toastKey,
                    std::function<void()> onSaved = {});

    // A value of a field as the form compares it (tests and subclasses).
    static std::optional<QString> fieldValue(const QWidget* w);

  private:
    bool validate(const std::vector<Check>& checks);
    void saved(const char* toastKey);
    std::vector<std::pair<const QWidget*, QString>> snapshot() const;

    AppBar* bar_;
    QScrollArea* scroll_;
    QVBoxLayout* body_;
    Button* submit_ = nullptr;
    QWidget* actions_;
    UnsavedGuard* guard_;
    bool first_ = true;
    std::vector<std::pair<const QWidget*, QString>> clean_;
    std::function<bool()> extraDirty_;
    std::function<bool()> dirtyRule_;
};

}  // namespace tankora
