#pragma once
// Adds a customer or edits one, and deletes (or, with history, archives) one. It
// works on its own copy of the record: the caller's record is untouched, and what
// counts as unsaved is judged against the values it was opened with. Closes with
// the saved customer's id, -1 after a delete or an archive, or nothing.
#include <optional>

#include "data/models.h"
#include "widgets/form_page.h"

class QLabel;

namespace tankora {

class Button;
class ChoiceChips;
class NumField;
class PhoneField;
class SegmentedChoice;
class TxtField;

class CustomerFormPage : public FormPage {
    Q_OBJECT
  public:
    explicit CustomerFormPage(std::optional<Customer> customer = std::nullopt, QWidget* parent = nullptr);

    bool editing() const { return c_.id.has_value(); }
    bool advance() const { return advance_; }
    void setAdvance(bool on);
    // The delete action (null when adding); hidden while the role may not delete.
    QWidget* deleteAction() const { return delete_; }
    // Whether the previous balance is offered: not to a salesman.
    bool offersBalance() const;

    void save();
    void remove();

  private:
    void followRole();

    Customer c_;
    // The new record's uid, made when the form opens: every try of its save stores one.
    QString uid_;
    TxtField* name_;
    PhoneField* phone_;
    TxtField* address_;
    SegmentedChoice* type_;
    NumField* opening_;
    ChoiceChips* advanceChip_;
    QWidget* balance_;
    QLabel* help_;
    TxtField* note_;
    QWidget* delete_ = nullptr;
    bool advance_ = false;
};

}  // namespace tankora
