#pragma once
// The sync screen: where the shop moves between offline and online mode and watches the
// sync engine. While the shop is offline, or its online login has ended, it shows the
// connect view (sign-up, log-in and the join); while online, the online view: the
// engine's state, the last error and sync time, the changes waiting, the user, "sync
// now", a short explanation and the way back to offline mode. It follows the engine and
// swaps the view in place whenever the mode or the sign-in changes.
#include <QPointer>

#include "widgets/section_page.h"

class QLabel;
class QVBoxLayout;

namespace tankora {

class AppState;
class Button;
class KV;
class SettingTile;
class StatusDot;
class SyncHeaderCard;
class SyncService;

class OnlineView : public QWidget {
    Q_OBJECT
  public:
    // `page` is the screen the view lies in: the toast after going offline shows while
    // the screen is still open, the view itself having given way by then.
    OnlineView(SyncService* sync, AppState* app, QWidget* page, QWidget* parent = nullptr);

    // Takes the engine's and the settings' values now.
    void refresh();

  private:
    void askOffline();
    void goOffline();

    QPointer<SyncService> sync_;
    QPointer<AppState> app_;
    QPointer<QWidget> page_;
    SyncHeaderCard* card_;
    StatusDot* dot_;
    QLabel* status_;
    QLabel* error_;
    QLabel* clock_;
    KV* last_;
    KV* pending_;
    KV* kept_;
    QLabel* keptNote_;
    KV* refused_;
    QLabel* refusedNote_;
    KV* user_;
    Button* syncNow_;
    SettingTile* offline_;
    bool leaving_ = false;
};

class SyncPage : public SectionPage {
    Q_OBJECT
  public:
    // `fromSetup`: opened from first-run setup (the connect view then offers log-in
    // only). `onTop`: opened over another screen, with a back arrow; false as the
    // shell's own section. Follows `sync` (the published engine when null).
    explicit SyncPage(bool fromSetup, bool onTop = true, SyncService* sync = nullptr,
                      QWidget* parent = nullptr);

    bool fromSetup() const { return fromSetup_; }
    // The view shown now (an OnlineView or a ConnectView).
    QWidget* view() const { return view_; }

  private:
    enum class Kind { online, connect, signedOut };
    Kind wanted() const;
    void follow();
    void place();

    bool fromSetup_;
    QPointer<SyncService> sync_;
    QPointer<AppState> app_;
    QVBoxLayout* holder_;
    QWidget* view_ = nullptr;
    Kind shown_ = Kind::connect;
    bool queued_ = false;
};

}  // namespace tankora
