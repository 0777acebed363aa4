#pragma once
// The rules of the root view that need no widgets: which of the three screens fills
// the window, the key text whose change rebuilds the whole screen tree, and the
// re-lock after an absence, measured on a monotonic clock so that setting the
// computer's clock neither skips nor forces a lock.
#include <QString>

#include <optional>

namespace tankora::root_rules {

enum class Mode { setup, locked, app };

// Setup until setup is done; then the start-up lock while a PIN is set and the app is
// locked; else the shell.
Mode choose(bool setupDone, bool pinEnabled, bool locked);
// "setup", "locked" or "app".
QString modeWord(Mode mode);
// "<lang>|<currency>|<mode>", for example "en|Rs|app".
QString rootKey(const QString& lang, const QString& currency, Mode mode);

// The absence that locks the app again, in milliseconds.
inline constexpr qint64 kRelockAfterMs = 120000;

// A moment on the clocks an absence is measured on: the monotonic one stops while the
// computer sleeps, the sleep-aware one and the wall clock keep counting.
struct Moment {
    qint64 monotonicMs = 0;
    qint64 sleepAwareMs = 0;
    qint64 wallMs = 0;
};

// The window's hide time and the re-lock test when it shows again.
class Relock {
  public:
    // The window was hidden at `now`. A second hide before a show keeps the first time:
    // the absence began then.
    void hidden(const Moment& now);
    // The window shows again at `now`: takes and clears the hide time, and answers
    // whether the overlay lock must go up (a PIN is set, the start-up lock is not on
    // screen, and the window was away at least kRelockAfterMs on any of the clocks: a
    // suspend stops the monotonic clock but not the others; a clock set back hides
    // nothing from the monotonic one).
    bool shown(const Moment& now, bool pinEnabled, bool startLocked);
    // The same with only the monotonic clock (the others moving alike).
    void hidden(qint64 nowMs) { hidden(Moment{nowMs, nowMs, nowMs}); }
    bool shown(qint64 nowMs, bool pinEnabled, bool startLocked) {
        return shown(Moment{nowMs, nowMs, nowMs}, pinEnabled, startLocked);
    }
    bool isHidden() const { return hiddenAt_.has_value(); }

  private:
    std::optional<Moment> hiddenAt_;
};

}  // namespace tankora::root_rules
