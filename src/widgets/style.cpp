#include "widgets/style.h"

#include <QApplication>

#include "core/theme.h"
#include "widgets/icons.h"
#include "widgets/kit_style.h"

namespace tankora::style {

void apply(QApplication& app) {
    app.setStyle(QStringLiteral("Fusion"));
    theme::apply(&app);
    // The kit's scroll bars, menus, tabs, tool buttons and tool tips over the base style.
    app.setStyle(new KitStyle(app.style()->name()));
}

}  // namespace tankora::style
