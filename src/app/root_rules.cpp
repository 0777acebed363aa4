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

void Relock::hidden(const Moment& now) {
    if (!hiddenAt_) hiddenAt_ = now;
}

bool Relock::shown(const Moment& now, bool pinEnabled, bool startLocked) {
    const std::optional<Moment> at = hiddenAt_;
    hiddenAt_.reset();
    if (!at) return false;
    if (!pinEnabled || startLocked) return false;
    return now.monotonicMs - at->monotonicMs >= kRelockAfterMs ||
           now.sleepAwareMs - at->sleepAwareMs >= kRelockAfterMs || now.wallMs - at->wallMs >= kRelockAfterMs;
}

}  // namespace tankora::root_rules
