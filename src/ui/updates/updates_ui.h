#pragma once
// Where the user meets updates: the silent check after the shell has appeared, the
// offer and what follows from its answer, and the progress dialog of the download.
#include "sync/update_rules.h"

class QWidget;

namespace tankora::updates_ui {

// The delay after the shell's first frame before the automatic check.
inline constexpr int kStartDelayMs = 3000;

// Called once by the shell after its first frame: 3 seconds later, while the shell is
// still shown, the automatic check; an update to offer is offered. Silent on failure.
void checkUpdatesOnStart(QWidget* shell);
// The offer dialog over the whole window of `ctx`: skip stores the build and says so,
// update starts the download, later or a dismissal does nothing.
void offerUpdate(QWidget* ctx, const UpdateInfo& manifest);
// The progress dialog around the download; on failure it closes and the message shows
// as an error toast (on success the app ends).
void startUpdate(QWidget* ctx, const UpdateInfo& manifest);

}  // namespace tankora::updates_ui
