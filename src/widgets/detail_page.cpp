#include "widgets/detail_page.h"

#include <QVBoxLayout>

#include "widgets/click.h"
#include "widgets/cards.h"
#include "widgets/page_chrome.h"

namespace tankora {

DetailPageBase::DetailPageBase(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailPage"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    bar_ = new AppBar(title, true);
    lay->addWidget(bar_);
}

QWidget* DetailPageBase::addAction(icons::Icon icon, const QString& label, std::function<void()> onPressed,
                                   bool danger) {
    Button* b = headerAction(icon, label, {}, danger);
    b->setEnabled(true);
    common::onClick(b, this, std::move(onPressed));
    bar_->addAction(b);
    return b;
}

void DetailPageBase::setView(AsyncViewBase* view) {
    view_ = view;
    view->holdKeysUntilLoaded();
    connect(view, &AsyncViewBase::applied, this, [this] { showFound(); });
    layout()->addWidget(view);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(view, 1);
}

QWidget* DetailPageBase::notFoundState() {
    if (!notFound_w_) {
        notFound_w_ = AsyncViewBase::keep(new EmptyState(
            notFoundIcon_, notFoundText_.isEmpty() ? strings::t("nothing_found") : notFoundText_));
        notFound_w_->setObjectName(QStringLiteral("notFoundState"));
    }
    return notFound_w_;
}

void DetailPageBase::setNotFound(bool on) {
    notFound_ = on;
}

void DetailPageBase::showFound() {
    if (notFound_) {
        bar_->setTitle(QString());
        for (QWidget* a : bar_->actions()) {
            // Hidden by its page (not merely waiting to be shown with a bar just built).
            if (a->isHidden() && a->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
            a->hide();
            hiddenActions_ << a;
        }
        return;
    }
    for (const QPointer<QWidget>& a : std::as_const(hiddenActions_))
        if (a) a->show();
    hiddenActions_.clear();
}

}  // namespace tankora
