/*
 * Builds a page with an optional app bar and, under it, a centred panel holding the translated
 * title and an icon note. The title key also forms the object name, so each such page can be found
 * by its key. title() returns the translated text kept from construction.
 */
#include "ui/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/cards.h"
#include "widgets/icons.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"

namespace tankora {

PlaceholderPage::PlaceholderPage(const char* titleKey, Bar bar, QWidget* parent)
    : QWidget(parent), titleKey_(QString::fromLatin1(titleKey)), title_(strings::t(titleKey)) {
    setObjectName(QStringLiteral("placeholder_") + titleKey_);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::color(theme::page));
    setPalette(pal);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // Bar::none leaves the bar out; any other value adds one and tells it whether the kind is
    // Bar::back.
    if (bar != Bar::none) {
        bar_ = new AppBar(title_, bar == Bar::back);
        lay->addWidget(bar_);
    }

    auto* card = new QWidget;
    // Wide enough for the note to stand on one or two lines in either language.
    card->setMinimumWidth(420);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    auto* heading = new QLabel(title_);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(theme::font(18, QFont::ExtraBold));
    paint::textColor(heading, theme::color(theme::ink));
    heading->setAlignment(Qt::AlignHCenter);
    inner->addWidget(heading);
    auto* note = new EmptyState(icons::inventory_2, strings::t("screen_coming_soon"));
    note->setObjectName(QStringLiteral("placeholderNote"));
    inner->addWidget(note);

    // Stretches of 1 above and 2 below put the panel one third of the way down the free height
    // rather than in the middle.
    lay->addStretch(1);
    lay->addWidget(new Panel(card, QMargins(24, 28, 24, 8), QMargins(0, 0, 0, 0)), 0, Qt::AlignHCenter);
    lay->addStretch(2);
}

QString PlaceholderPage::title() const {
    return title_;
}

}  // namespace tankora
