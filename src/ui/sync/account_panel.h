#pragma once
// The account block at the top of the settings screen: the shop and its mode, the online
// account's e-mail with its verification state and a button to add or change it, and
// the deletion of the online account together with everything on this computer.
//
// The e-mail row shows the settings "acc_email" and "acc_email_ok", refreshed from
// GET "/auth/me" each time it is first shown and after the e-mail page closes.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace tankora {

class AppState;
class Button;
class IconBox;
class Tag;

class EmailRow : public QWidget {
    Q_OBJECT
  public:
    explicit EmailRow(QWidget* parent = nullptr);
    // GET "/auth/me", then "acc_email" and "acc_email_ok" saved in one write. Failures
    // are dropped and the stored values stay; a closed row writes nothing.
    void refresh();
    // The refresh running now, if any (tests wait for it).
    bool refreshing() const { return refreshing_ > 0; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void redraw();
    void openChange();

    QPointer<AppState> app_;
    QLabel* address_;
    Tag* tag_;
    Button* button_;
    bool shownOnce_ = false;
    int refreshing_ = 0;
};

class AccountPanel : public QWidget {
    Q_OBJECT
  public:
    explicit AccountPanel(QWidget* parent = nullptr);
    EmailRow* emailRow() const { return row_; }

  private:
    void redraw();

    QPointer<AppState> app_;
    IconBox* modeIcon_;
    QLabel* shop_;
    QLabel* mode_;
    EmailRow* row_;
};

namespace account_panel {

// The deletion dialog over the window of `ctx`: the password and "DELETE" typed, then
// POST "/auth/delete-account". Only on the service's success, and while `ctx` is still
// shown: the sign-in dropped (SyncService::forget), the shop's files deleted and the
// app reloaded on the empty shop (Backup::deleteAll), and the toast "account_deleted".
void deleteAccountDialog(QWidget* ctx);

}  // namespace account_panel

}  // namespace tankora
