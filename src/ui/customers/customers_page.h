#pragma once
// The shell's customers section: the active customers with a search box, the type
// and credit filters, the export button and the table; a row opens the customer.
#include <QString>

#include "data/models.h"
#include "widgets/list_view.h"
#include "widgets/section_page.h"

namespace tankora {

class ChoiceChips;
class ExportButton;

class CustomersPage : public SectionPage {
    Q_OBJECT
  public:
    // The filter values, which are also the chips' text keys.
    static const QStringList& filters();

    explicit CustomersPage(bool ownPage, QWidget* parent = nullptr);

    ListView<Customer, QString>* list() const { return list_; }
    ChoiceChips* chips() const { return chips_; }
    ExportButton* exportButton() const { return export_; }

  private:
    void addCustomer();

    ListView<Customer, QString>* list_;
    ChoiceChips* chips_;
    ExportButton* export_;
};

}  // namespace tankora
