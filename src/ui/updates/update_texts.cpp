/*
 * Formats the update screens' texts and picks the status line's look, without any widgets. The
 * progress line reuses the size text, and the status look depends only on the checking flag, the
 * manifest and the app's build.
 */
#include "ui/updates/update_texts.h"

#include <cmath>

#include "core/theme.h"

namespace tankora::updates_ui {

QString mb(qint64 bytes) {
    // Zero and negative sizes give an empty string, so callers can drop the size entirely.
    // Otherwise the value is divided by 1,048,576 (1024 × 1024); for example, 1,572,864 bytes
    // gives "1.5 MB".
    if (bytes <= 0) return QString();
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString progressLine(const QString& version, double value, qint64 size) {
    // The value is clamped to [0, 1] first, so 1.2 shows as 100% and -0.1 as 0%. It is then
    // rounded to the nearest whole number, so 0.374 becomes 37%.
    const int percent = int(std::lround(std::clamp(value, 0.0, 1.0) * 100));
    return QStringLiteral("v") + version + QStringLiteral("  \u00b7  ") + QString::number(percent) +
           QStringLiteral("%  \u00b7  ") + mb(size);
}

QString versionAndBuild(const QString& version, int build) {
    return QStringLiteral("v%1 (%2)").arg(version).arg(build);
}

StatusLook statusLook(bool checking, const std::optional<UpdateInfo>& manifest, int appBuild) {
    using G = StatusLook::Glyph;
    // The default is the state with no manifest.
    StatusLook look{G::info, theme::navy, "check_updates", false};
    if (manifest && update_rules::isNewer(*manifest, appBuild))
        look = {G::update, theme::accentOrange, "upd_available", false};
    else if (manifest)
        look = {G::verified, theme::green, "upd_up_to_date", false};
    // While a check runs, only the glyph, title and dots change. The colour stays that of the
    // state the manifest gives.
    if (checking) {
        look.glyph = G::sync;
        look.titleKey = "upd_checking";
        look.dots = true;
    }
    return look;
}

}  // namespace tankora::updates_ui
