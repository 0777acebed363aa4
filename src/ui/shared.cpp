#include "ui/shared.h"

#include <QPointer>
#include <QVariant>

#include "core/strings.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "sync/sync_service.h"
#include "widgets/async_view.h"
#include "widgets/toast.h"

namespace tankora::shared {
namespace {

const char* const kAppProperty = "tankoraAppState";
const char* const kSyncProperty = "tankoraSyncService";
// The loader view's own property name, so both find the same bus.
const char* const kBusProperty = "tankoraDataBus";

QPointer<AppState> g_app;
QPointer<DataBus> g_bus;
QPointer<SyncService> g_sync;

template <class T>
T* lookup(const QWidget* from, const char* property, const QPointer<T>& fallback) {
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* found = qobject_cast<T*>(w->property(property).template value<QObject*>())) return found;
    }
    return fallback.data();
}

}  // namespace

void publish(QWidget* root, AppState* app, DataBus* bus, SyncService* sync) {
    g_app = app;
    g_bus = bus;
    g_sync = sync;
    AsyncViewBase::setDefaultBus(bus);
    if (!root) return;
    root->setProperty(kAppProperty, QVariant::fromValue<QObject*>(app));
    root->setProperty(kSyncProperty, QVariant::fromValue<QObject*>(sync));
    AsyncViewBase::publishBus(root, bus);
}

AppState* appState(const QWidget* from) {
    return lookup(from, kAppProperty, g_app);
}
DataBus* dataBus(const QWidget* from) {
    return lookup(from, kBusProperty, g_bus);
}
SyncService* syncService(const QWidget* from) {
    return lookup(from, kSyncProperty, g_sync);
}

bool requireManager(QWidget* ctx, bool asError) {
    AppState* app = appState(ctx);
    // Without settings the shop is offline, where the role is always "owner".
    if (!app || app->canManage()) return true;
    // A refusal is never told with the tick of a success.
    if (asError)
        common::showToast(ctx, strings::t("not_for_role"), true);
    else
        common::showNotice(ctx, strings::t("not_for_role"));
    return false;
}

}  // namespace tankora::shared
