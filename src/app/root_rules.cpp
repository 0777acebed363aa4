#include "app/root_rules.h"

namespace tankora::root_rules {

Mode choose(bool setupDone, bool pinEnabled, bool locked) {
    if (!setupDone) return Mode::setup;
    if (pinEnabled && locked) return Mode::locked;
    return Mode::app;
}

QString modeWord(Mode mode) {
    switch (mode) {
        case Mode::setup:
            return QStringLiteral("setup");
        case Mode::locked:
            return QStringLiteral("locked");
        case Mode::app:
            return QStringLiteral("app");
    }
    return QStringLiteral("app");
}

QString rootKey(const QString& lang, const QString& currency, Mode mode) {
    return lang + QLatin1Char('|') + currency + QLatin1Char('|') + modeWord(mode);
}

void Relock::hidden(qint64 nowMs) {
    if (!hiddenAt_) hiddenAt_ = nowMs;
}

bool Relock::shown(qint64 nowMs, bool pinEnabled, bool startLocked) {
    const std::optional<qint64> at = hiddenAt_;
    hiddenAt_.reset();
    if (!at) return false;
    if (!pinEnabled || startLocked) return false;
    return nowMs - *at >= kRelockAfterMs;
}

}  // namespace tankora::root_rules
