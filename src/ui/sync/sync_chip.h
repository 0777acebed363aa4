#pragma once
// The small chip that shows the sync engine's state (icon and text); a click opens the
// sync screen on the navigator the chip lies in (from the shell's top bar: the root one,
// over the whole window).
#include <QColor>
#include <QPointer>

#include "widgets/icons.h"
#include "widgets/key_button.h"

namespace tankora {

class Spinner;
class SyncService;
enum class SyncState;

namespace sync_chip {

// What the chip shows in one engine state: one colour for icon, spinner and text.
struct Look {
    icons::Icon icon;  // none while syncing: the spinner stands in its place
    QString text;
    QColor color;
};
Look look(SyncState state, int pending, bool onDark);

}  // namespace sync_chip

class SyncChip : public KeyButton {
    Q_OBJECT
  public:
    // `onDark`: light colours for a navy background. Follows `sync` (the process's engine
    // when null).
    explicit SyncChip(bool onDark, SyncService* sync = nullptr, QWidget* parent = nullptr);

    // The text shown now.
    QString label() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();

    bool onDark_;
    QPointer<SyncService> sync_;
    Spinner* spinner_ = nullptr;
    sync_chip::Look look_;
};

}  // namespace tankora
