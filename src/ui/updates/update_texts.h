#pragma once
// What the update screens show, without widgets: the size text, the progress line and
// the look of the app updates screen's status line in each of its states.
#include <QRgb>
#include <QString>

#include <optional>

#include "sync/update_rules.h"

namespace tankora::updates_ui {

// 52,428,800 bytes: "50.0 MB" (one decimal); empty for 0.
QString mb(qint64 bytes);
// "v1.4.0  ·  37%  ·  50.0 MB": the version, the value as a whole percent, the size
// text (nothing after the last dot without a size).
QString progressLine(const QString& version, double value, qint64 size);
// "v1.3.0 (18)".
QString versionAndBuild(const QString& version, int build);

// The status line of the app updates screen.
struct StatusLook {
    enum class Glyph { sync, update, info, verified };
    Glyph glyph;
    QRgb color;
    const char* titleKey;
    bool dots;  // "..." after the title (while checking)
};
// While checking the sync icon and "upd_checking...", in the colour of the state
// shown: orange for a newer build, navy with no manifest, green when up to date.
StatusLook statusLook(bool checking, const std::optional<UpdateInfo>& manifest, int appBuild);

}  // namespace tankora::updates_ui
