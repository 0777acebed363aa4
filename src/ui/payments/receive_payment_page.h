#pragma once
// Records money a customer pays on account: the customer, the amount, the method, the
// date and a note, with the customer's balance before the payment and what it leaves.
// After a save the form closes and the payment sheet shows the receipt. Checks and
// figures live in payment_figures.h.
#include <QDateTime>
#include <QFuture>

#include <optional>

#include "data/models.h"
#include "widgets/form_page.h"

class QLabel;

namespace tankora {

class BalanceText;
class DateButton;
class InitialsBox;
class MethodPicker;
class NumField;
class TxtField;

namespace payments {
class CustomerCard;
}

class ReceivePaymentPage : public FormPage {
    Q_OBJECT
  public:
    explicit ReceivePaymentPage(std::optional<qint64> customerId = std::nullopt, QWidget* parent = nullptr);

    const std::optional<Customer>& customer() const { return customer_; }
    // The user's choice of customer (what the picker's answer does); it wins over a
    // background load of the given customer that comes back later.
    void setCustomer(const Customer& customer);
    // Whether the background load of the given customer has come back (true at once
    // without one).
    bool customerLoadDone() const { return loadDone_; }

    NumField* amountField() const { return amount_; }
    // The save path of the button and of Enter in the amount field.
    void save();

  signals:
    void customerLoadFinished();

  private:
    void customerLoaded(QFuture<std::optional<Customer>> f);
    void showCustomer();
    void refreshAfter();
    void pickCustomer();

    std::optional<Customer> customer_;
    bool loadDone_ = true;
    payments::CustomerCard* card_;
    NumField* amount_;
    Button* chip_;
    QLabel* after_;
    MethodPicker* method_;
    DateButton* date_;
    TxtField* note_;
    // The payment's uid from the moment the form opens: every try of its save hands it
    // in, so a save tried again after an error never stores a second payment.
    QString uid_;
};

}  // namespace tankora
