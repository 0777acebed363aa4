/*
 * Lays out a section screen as a vertical stack: an optional AppBar on top and one replaceable
 * body below it, with no margins or spacing. The bool constructor maps onto the Bar one, and
 * addAction needs the app bar, so it does nothing on an embedded page.
 */
#include "widgets/section_page.h"

#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/click.h"
#include "widgets/page_chrome.h"

namespace tankora {

void common::usePageBackground(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, theme::color(theme::page));
    w->setPalette(pal);
}

SectionPage::SectionPage(bool ownPage, const char* titleKey, QWidget* parent)
    : SectionPage(ownPage ? Bar::back : Bar::none, titleKey, parent) {}

SectionPage::SectionPage(Bar bar, const char* titleKey, QWidget* parent)
    : QWidget(parent), titleKey_(QString::fromUtf8(titleKey)), title_(strings::t(titleKey)) {
    setObjectName(QStringLiteral("sectionPage"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (bar != Bar::none) {
        // The back arrow is shown only for Bar::back; Bar::plain gets a bar without it.
        bar_ = new AppBar(title_, bar == Bar::back);
        layout_->addWidget(bar_);
    }
}

void SectionPage::setBody(QWidget* body) {
    // The old body is deleted on a later event-loop round, not at once; a null body only removes
    // the old one.
    if (body_) body_->deleteLater();
    body_ = body;
    // Stretch 1 gives the body all the height left below the bar.
    if (body_) layout_->addWidget(body_, 1);
}

QWidget* SectionPage::addAction(icons::Icon icon, const QString& label, std::function<void()> onPressed) {
    if (!bar_) return nullptr;
    // The button is made with an empty third argument and then enabled explicitly before the
    // handler is attached.
    Button* b = headerAction(icon, label, {});
    b->setEnabled(true);
    common::onClick(b, this, std::move(onPressed));
    bar_->addAction(b);
    return b;
}

}  // namespace tankora
