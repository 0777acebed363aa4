#pragma once
// The app updates screen: the status of the last check, the versions, the check button
// and the update button for a newer build, and the switch of the automatic check. It
// checks once when it opens, whatever the switch, the 6 hours and a skipped build say.
#include <QPointer>

#include <optional>

#include "sync/update_rules.h"
#include "widgets/section_page.h"

class QLabel;
class QVBoxLayout;

namespace tankora {

class AppState;
class Button;
class IconBox;
class SwitchButton;

class UpdatesPage : public SectionPage {
    Q_OBJECT
  public:
    explicit UpdatesPage(QWidget* parent = nullptr);

    // Reads the manifest now (the screen's check button).
    void check();

    bool checking() const { return checking_; }
    const std::optional<UpdateInfo>& manifest() const { return manifest_; }

  private:
    void refresh();

    QPointer<AppState> app_;
    std::optional<UpdateInfo> manifest_;
    bool checking_ = false;
    QString error_;

    IconBox* statusIcon_;
    QLabel* statusTitle_;
    QLabel* errorLine_;
    QLabel* lastChecked_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsHolder_;
    Button* checkButton_;
    Button* updateButton_;
    SwitchButton* autoSwitch_;
};

}  // namespace tankora
