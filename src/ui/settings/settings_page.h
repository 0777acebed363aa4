#pragma once
// The settings section: every setting of the shop on one scrolling page in two columns
// (profile card on top; the account panel, online sync and the shop profile at the
// left; language, cylinder types, PIN lock, receipt paper, support, backup and restore,
// the danger zone, updates and the about line at the right). It keeps no data of its own: every
// change goes through AppState, Backup or the sync engine, and the page follows
// AppState. The long file actions (backup, web data file, restore) run one at a time
// behind the busy flag, which also makes the page deaf to the mouse.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "ui/settings/settings_rules.h"
#include "widgets/section_page.h"

class QLabel;

namespace tankora {

class AppState;
class Button;
class SegmentedChoice;
class SettingTile;
class Spinner;
class SwitchTile;
class TxtField;

class SettingsPage : public SectionPage {
    Q_OBJECT
  public:
    explicit SettingsPage(QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    // The group's block (header and panel), shown or hidden by the role; null for the
    // profile card, which is no group.
    QWidget* group(settings_rules::Group g) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void build();
    void refresh();
    void setBusy(bool on);

    void saveProfile();
    void chooseLang(const QString& lang);
    void choosePaper(const QString& paper);
    // Asks the current PIN: `onRight` runs only for the right one; a wrong one is the
    // error toast "pin_wrong", a cancelled prompt ends silently.
    void verifyPin(std::function<void()> onRight);
    void turnOnLock();
    void turnOffLock();
    void changePin();
    void lockNow();
    void backup();
    void exportWeb();
    void restore();
    void deleteAll();
    void openSync();
    void goOffline();

    QPointer<AppState> app_;
    bool busy_ = false;
    bool savingProfile_ = false;
    bool saveAgain_ = false;
    // Going offline runs (its last sync and log-out); the online switch waits.
    bool leaving_ = false;

    QLabel* cardShop_ = nullptr;
    QLabel* cardOwner_ = nullptr;
    SwitchTile* online_ = nullptr;
    QWidget* syncRow_ = nullptr;
    QWidget* profileForm_ = nullptr;
    TxtField* shop_ = nullptr;
    TxtField* owner_ = nullptr;
    TxtField* phone_ = nullptr;
    TxtField* address_ = nullptr;
    TxtField* note_ = nullptr;
    TxtField* currency_ = nullptr;
    Button* save_ = nullptr;
    SegmentedChoice* lang_ = nullptr;
    SwitchTile* lock_ = nullptr;
    QWidget* pinRows_ = nullptr;
    SegmentedChoice* paper_ = nullptr;
    SettingTile* support_ = nullptr;
    SettingTile* backup_ = nullptr;
    Spinner* busyRing_ = nullptr;
    QLabel* aboutNote_ = nullptr;
    std::map<settings_rules::Group, QWidget*> groups_;
};

}  // namespace tankora
