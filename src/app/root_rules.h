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

// The window's hide time and the re-lock test when it shows again.
class Relock {
  public:
    // The window was hidden at `nowMs` (monotonic). A second hide before a show keeps
    // the first time: the absence began then.
    void hidden(qint64 nowMs);
    // The window shows again at `nowMs`: takes and clears the hide time, and answers
    // whether the overlay lock must go up (a PIN is set, the start-up lock is not on
    // screen, and the window was away at least kRelockAfterMs).
    bool shown(qint64 nowMs, bool pinEnabled, bool startLocked);
    bool isHidden() const { return hiddenAt_.has_value(); }

  private:
    std::optional<qint64> hiddenAt_;
};

}  // namespace tankora::root_rules
