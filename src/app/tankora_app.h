#pragma once
// TankoraApp: the root view that fills the main window. It picks first-run setup, the
// start-up PIN lock or the desktop shell, builds that screen on a fresh root navigator
// whenever the root key text (language | currency symbol | mode) changes, and puts the
// overlay lock up when the window comes back after two minutes or more.
//
// A reload of the settings from the file (a restore, a deletion of all data) rebuilds
// the tree too, whatever the key: the shop under every screen may be another one.
//
// A rebuild is always queued: it never runs inside the handler whose settings change
// caused it (a button of the old tree may still be on the stack), and the old tree is
// deleted whole, dialogs included.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/root_rules.h"
#include "widgets/nav.h"

class QVBoxLayout;

namespace tankora {

class AppState;
class DataBus;
class SyncService;

class TankoraApp : public QWidget {
    Q_OBJECT
  public:
    // Publishes the three shared objects on itself and builds the first screen at once.
    TankoraApp(AppState* app, DataBus* bus, SyncService* sync, QWidget* parent = nullptr);
    ~TankoraApp() override;

    // The root view that holds `w`, or null.
    static TankoraApp* of(const QWidget* w);

    QString rootKey() const { return rootKey_; }
    root_rules::Mode mode() const { return mode_; }
    // The navigator over the whole window (setup, lock, shell, dialogs and sheets).
    Navigator* rootNavigator() const { return nav_; }
    // The chosen screen: the first route of the root navigator.
    QWidget* screen() const;
    // Whether a rebuild has been asked for and not made yet.
    bool rebuildPending() const { return queued_; }

    // Runs `fn` with the root navigator once the screen tree stands: at once, or right
    // after a pending rebuild, on the new tree.
    void whenSettled(std::function<void(Navigator*)> fn);

  signals:
    // A new screen tree has been built (after the overlay lock, if one shows, is on it).
    void rebuilt();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    root_rules::Mode currentMode() const;
    QString currentKey() const;
    void onSettingsChanged();
    void onReloaded();
    void build();
    QWidget* makeScreen(root_rules::Mode mode);
    void relockIfAway();

    AppState* app_;
    SyncService* sync_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<Navigator> nav_;
    QString rootKey_;
    root_rules::Mode mode_ = root_rules::Mode::setup;
    root_rules::Relock relock_;
    bool queued_ = false;
    bool force_ = false;  // the next build makes a new tree even for the same key
    std::vector<std::function<void(Navigator*)>> settled_;
};

}  // namespace tankora
