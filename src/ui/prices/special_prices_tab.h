#pragma once
// The prices section's third tab: one list of every price a shop has agreed with an
// active customer, with its export, a dialog to add or change one (the customer picked
// first) and removal after a question. A row opens that customer's page.
#include <QList>
#include <QWidget>

#include <optional>

#include "data/models.h"
#include "widgets/async_view.h"

class QVBoxLayout;

namespace tankora {

class Button;
class ExportButton;

namespace prices {

// Who and what the special-price dialog starts with. Without a customer it asks for one
// first; without a type the dialog offers the active types; a price fills the field.
struct SpecialPriceStart {
    std::optional<qint64> customerId;
    QString customerName;
    std::optional<qint64> typeId;
    QString typeName;  // shown when the type is no longer active
    std::optional<double> price;
};
// Adds or changes one special price; the dialog (object name specialPriceDialog) opens
// over the window of `ctx` once the customer and the active types are known. Nothing
// opens without an active type.
void editSpecialPrice(QWidget* ctx, const SpecialPriceStart& start = {});

}  // namespace prices

class SpecialPricesTab : public QWidget {
    Q_OBJECT
  public:
    explicit SpecialPricesTab(QWidget* parent = nullptr);
    AsyncView<QList<CustomerPriceRow>>* view() const { return view_; }
    ExportButton* exportButton() const { return export_; }
    Button* addButton() const { return add_; }

    // The remove question for a row (what its cross does).
    void remove(const CustomerPriceRow& row);

  private:
    QWidget* build(const QList<CustomerPriceRow>& rows);

    AsyncView<QList<CustomerPriceRow>>* view_;
    QWidget* content_;
    QVBoxLayout* rows_;
    ExportButton* export_;
    Button* add_;
};

}  // namespace tankora
