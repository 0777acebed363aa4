#pragma once
// The update offer: the versions, the size, what is new and, for a required update, the
// red line; skip and later only for an optional one, which alone may be dismissed.
#include "sync/update_rules.h"
#include "widgets/dialog_frame.h"

namespace tankora {

class OfferDialog : public DialogFrame {
    Q_OBJECT
  public:
    enum class Answer { skip, later, update };

    OfferDialog(const UpdateInfo& manifest, int appBuild, QWidget* parent = nullptr);
};

}  // namespace tankora
