#include "ui/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/cards.h"
#include "widgets/icons.h"
#include "widgets/page_chrome.h"
#include "widgets/text_label.h"

namespace tankora {

PlaceholderPage::PlaceholderPage(const char* titleKey, Bar bar, QWidget* parent)
    : SectionPage(bar, titleKey, parent) {
    setObjectName(QStringLiteral("placeholder_") + QString::fromUtf8(titleKey));
    common::usePageBackground(this);

    auto* body = new QWidget;
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* card = new QWidget;
    // Wide enough for the note to stand on one or two lines in either language.
    card->setMinimumWidth(420);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    common::LabelOptions centred;
    centred.align = Qt::AlignHCenter;
    QLabel* heading = common::label(title(), 18, QFont::ExtraBold, theme::ink, centred);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    inner->addWidget(heading);
    auto* note = new EmptyState(icons::inventory_2, strings::t("screen_coming_soon"));
    note->setObjectName(QStringLiteral("placeholderNote"));
    inner->addWidget(note);

    lay->addStretch(1);
    lay->addWidget(new Panel(card, QMargins(24, 28, 24, 8), QMargins(0, 0, 0, 0)), 0, Qt::AlignHCenter);
    lay->addStretch(2);
    setBody(body);
}

}  // namespace tankora
