#pragma once
// Asks the user for one customer in a sheet over the window: a search box, the
// walk-in entry (where the caller allows it), an entry that adds a customer on the
// spot, and the active customers.
//
//   customers::pickCustomer(this, [this](std::optional<Customer> c) {
//       if (!c) return;                 // closed without a choice
//       if (c->id == -1) ...            // walk-in: no customer
//   }, /*allowWalkIn=*/true);
#include <QWidget>

#include <functional>
#include <optional>

#include "data/models.h"
#include "widgets/list_view.h"

namespace tankora::customers {

// The one walk-in record the picker hands out: id -1, empty texts, "retail", zero
// amounts, never stored. The same record on every call for the rest of the run.
const Customer& walkIn();

// Opens the picker over the window of `ctx`. `onPicked` gets the clicked customer (as
// the repository read it), walkIn(), the customer just added from the picker, or
// nothing when the sheet was closed; it is not called once `ctx` is gone. Returns the
// sheet's content (object name customerPicker), or null when `ctx` is in no navigator.
QWidget* pickCustomer(QWidget* ctx, std::function<void(std::optional<Customer>)> onPicked,
                      bool allowWalkIn = true);

// The sheet's content (what pickCustomer shows); tests reach its parts through it.
class CustomerPicker : public QWidget {
    Q_OBJECT
  public:
    explicit CustomerPicker(bool allowWalkIn, QWidget* parent = nullptr);
    ListView<Customer, QString>* list() const { return list_; }
    // As wide as a sheet may be and 0.8 of the window's height, whatever the list holds.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

  private:
    void addCustomer();

    ListView<Customer, QString>* list_;
};

}  // namespace tankora::customers
