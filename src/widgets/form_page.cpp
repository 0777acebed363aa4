/*
 * Builds the form frame in a fixed order: the app bar, a scrolling column of fields and a hidden
 * action strip, all wrapped in an UnsavedGuard that asks isDirty(). Dirtiness compares a snapshot
 * of every recognised field's value with the one markClean() stored. validate() and saved()
 * bracket the submit() template, and submitVoid adapts a job that returns nothing to it.
 */
#include "widgets/form_page.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/section_page.h"
#include "widgets/cards.h"
#include "widgets/page_chrome.h"
#include "widgets/fields.h"
#include "widgets/tiles.h"
#include "widgets/unsaved_guard.h"

namespace tankora {

FormPage::FormPage(const QString& title, int maxWidth, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("formPage"));
    common::usePageBackground(this);

    auto* inner = new QWidget;
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    bar_ = new AppBar(title, true);
    lay->addWidget(bar_);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formBody"));
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(16, 16, 16, 16);
    body_->setSpacing(0);
    auto* column = new QWidget;
    auto* cl = new QVBoxLayout(column);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(new PageBody(content, maxWidth));
    // The stretch under the page body keeps short forms at the top of the scroll area instead of
    // spreading them out.
    cl->addStretch(1);
    scroll_ = common::scrollArea();
    scroll_->setObjectName(QStringLiteral("formScroll"));
    column->setAutoFillBackground(false);
    scroll_->setWidget(column);
    lay->addWidget(scroll_, 1);
    actions_ = new QWidget;
    // The action strip stays hidden until setSubmit fills it, so a form without a button shows no
    // empty bar.
    actions_->hide();
    lay->addWidget(actions_);

    guard_ = new UnsavedGuard([this] { return isDirty(); }, inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(guard_);
}

void FormPage::addField(QWidget* field) {
    // The gap goes only between rows, never above the first. addSpacing does not reset first_, so
    // field, addSpacing(8), field gives 8 + 14 = 22 pixels.
    if (!first_) body_->addSpacing(kFieldGap);
    first_ = false;
    body_->addWidget(field);
}

void FormPage::addSpacing(int px) {
    body_->addSpacing(px);
}

Button* FormPage::setSubmit(const QString& text, icons::Icon icon, std::function<void()> onSubmit) {
    submit_ = new Button(Button::Kind::filled, text, icon);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    common::onClick(submit_, this, std::move(onSubmit));
    auto* bar = new BottomActionBar(submit_);
    auto* lay = new QVBoxLayout(actions_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    actions_->show();
    return submit_;
}

std::optional<QString> FormPage::fieldValue(const QWidget* w) {
    if (auto* m = qobject_cast<const MethodPicker*>(w)) return m->value();
    if (auto* t = qobject_cast<const TxtField*>(w)) return t->text();
    if (auto* d = qobject_cast<const DateButton*>(w)) return d->date().toString(Qt::ISODate);
    if (auto* q = qobject_cast<const QtyStepper*>(w)) return QString::number(q->value());
    if (auto* c = qobject_cast<const ChoiceChips*>(w)) return QString::number(c->selectedIndex());
    if (auto* s = qobject_cast<const SegmentedChoice*>(w)) return QString::number(s->selected());
    // Any other widget, including a FieldFrame, gives no value, so it never takes part in the
    // comparison.
    return std::nullopt;
}

std::vector<std::pair<const QWidget*, QString>> FormPage::snapshot() const {
    std::vector<std::pair<const QWidget*, QString>> out;
    for (const QWidget* w : findChildren<QWidget*>()) {
        // A field inside another field (the picker's frame) counts once, as its owner.
        if (std::optional<QString> v = fieldValue(w)) out.emplace_back(w, *v);
    }
    return out;
}

void FormPage::markClean() {
    clean_ = snapshot();
}

bool FormPage::isDirty() const {
    // A dirty rule replaces everything else, extraDirty included.
    if (dirtyRule_) return dirtyRule_();
    if (extraDirty_ && extraDirty_()) return true;
    const auto now = snapshot();
    // Pairs are compared by position, widget and value alike. Before any markClean() the stored
    // list is empty, so a page with fields counts as dirty. A field added or removed since then
    // changes the size and also counts.
    if (now.size() != clean_.size()) return true;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != clean_[i]) return true;
    return false;
}

bool FormPage::validate(const std::vector<Check>& checks) {
    // Every field validates first, so all their messages show even when a form check would also
    // fail.
    if (!validateAll(this)) return false;
    for (const Check& c : checks) {
        // A null check is skipped. Only the first failing check's message is shown.
        if (std::optional<QString> failure = c ? c() : std::nullopt) {
            common::showToast(this, *failure, true);
            return false;
        }
    }
    return true;
}

void FormPage::saved(const char* toastKey) {
    // What was saved is no longer unsaved: closing now asks nothing.
    markClean();
    // A null or empty key saves silently.
    if (toastKey && *toastKey) common::showToast(this, strings::t(toastKey));
}

void FormPage::submitVoid(const std::vector<Check>& checks, std::function<void()> job, const char* toastKey,
                          std::function<void()> onSaved) {
    submit<bool>(
        checks,
        [job = std::move(job)] {
            job();
            // The bool only satisfies submit<T>; the success branch ignores it.
            return true;
        },
        toastKey, [this, onSaved = std::move(onSaved)](const bool&) {
            if (onSaved) {
                onSaved();
            } else {
                // Without onSaved, the form pops with no result value.
                nav::pop(this);
            }
        });
}

}  // namespace tankora
