#pragma once
// Adds, edits and deletes (or archives) a supplier. Closes with the supplier's id after
// a save (no toast), -1 after a delete or archive, nothing when the user goes back.
#include <optional>

#include "data/models.h"
#include "widgets/form_page.h"

namespace tankora {

class NumField;
class PhoneField;
class TxtField;

class SupplierFormPage : public FormPage {
    Q_OBJECT
  public:
    explicit SupplierFormPage(std::optional<Supplier> supplier = std::nullopt, QWidget* parent = nullptr);

    // The supplier as the fields would save it.
    Supplier edited() const;

  private:
    void save();
    void remove();

    Supplier supplier_;
    // The new record's uid, made when the form opens: every try of its save stores one.
    QString uid_;
    TxtField* name_;
    PhoneField* phone_;
    TxtField* address_;
    NumField* opening_;
};

}  // namespace tankora
