#pragma once
// The three long-lived objects every screen may read or follow (AppState, DataBus and the
// SyncService), published once on the root view. A screen finds them through the widget
// it is in; one not yet placed in the tree (a page under construction) gets the objects
// published last, which in the app are the same ones.
#include <QWidget>

namespace tankora {

class AppState;
class DataBus;
class SyncService;

namespace shared {

// Publishes the objects on `root` and makes them the process-wide fallback. Loader views
// below `root` also follow `bus`.
void publish(QWidget* root, AppState* app, DataBus* bus, SyncService* sync);

// The objects published on the nearest ancestor of `from` (or on `from` itself), else
// those published last; null when nothing was published.
AppState* appState(const QWidget* from = nullptr);
DataBus* dataBus(const QWidget* from = nullptr);
SyncService* syncService(const QWidget* from = nullptr);

// Every action kept for owners and managers calls this when it is pressed (never
// only when its page was built, since the server may change the role in between):
// true when the role read now may manage; otherwise the refusal `not_for_role` shows
// as an error toast in the window of `ctx` (the calm notice toast, navy without the
// success tick, when `asError` is false) and the answer is false.
bool requireManager(QWidget* ctx, bool asError = true);

}  // namespace shared
}  // namespace tankora
