#include "widgets/style.h"

#include <QApplication>

#include "core/theme.h"
#include "widgets/icons.h"

namespace tankora::style {

void apply(QApplication& app) {
    (void)icons::family();  // loads the icon fonts
    app.setStyle(QStringLiteral("Fusion"));
    theme::apply(&app);
    QString sheet = theme::styleSheet();
    // Thin, quiet scroll bars for lists and pages.
    sheet +=
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; margin: "
            "2px; }"
            "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 32px; margin: "
            "2px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
            "QCalendarWidget QToolButton { color: %2; font-weight: 700; }"
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: white; }"
            "QCalendarWidget QAbstractItemView { selection-background-color: %2; selection-color: white; }")
            .arg(theme::css(0x33020033), theme::css(theme::navy));
    app.setStyleSheet(sheet);
}

}  // namespace tankora::style
