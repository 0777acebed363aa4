#pragma once
// Enters one sale: full cylinders of each active type with the empties handed back,
// loose gas by the kilogram or by amount, the price of each line, the deposit for
// cylinders the customer keeps, a discount, what is paid now and how, the date and a
// note. The save runs the checks in order, asks about short stock, stores the sale and
// gives the screen's place to the sale's detail. Figures and checks: sale_draft.h.
//
// From the keyboard: the customer card has the focus first (Enter opens the picker),
// Tab and Shift+Tab walk the lines' quantities, then the payment's fields; a digit on a
// quantity types it in, Up and Down step it; Enter (outside a field that takes it) or
// Ctrl+Enter saves, Escape leaves (asking first when something was entered).
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QWidget>

#include <optional>
#include <vector>

#include "data/models.h"
#include "ui/sales/sale_draft.h"

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace tankora {

class BalanceText;
class Button;
class ChoiceChips;
class DateButton;
class FitLabel;
class IconBox;
class InitialsBox;
class KV;
class MethodPicker;
class NumField;
class StepperRow;
class TxtField;
template <class T>
class ChoiceRow;

class NewSalePage : public QWidget {
    Q_OBJECT
  public:
    explicit NewSalePage(std::optional<qint64> customerId = std::nullopt, QWidget* parent = nullptr);

    // What the screen holds now (the figures read it).
    sales::SaleDraft draft() const;
    const std::optional<Customer>& customer() const { return customer_; }
    bool loaded() const { return loaded_; }
    bool saving() const { return saving_; }
    Button* saveButton() const { return save_; }
    // The Tab chain of the form, in order (the focus order the keyboard walks).
    QList<QWidget*> focusChain() const { return chain_; }

    // Runs the save checks in order and, when they pass, stores the sale.
    void save();
    // A line's counts or price as its controls set them.
    void setQty(int line, int qty);
    void setEmpties(int line, int count);
    void setKg(int line, double kg);
    void setPrice(int line, double price);
    void setPayMode(sales::PayMode mode);
    // A customer from the picker (walkIn() or nothing counts as walk-in), with its
    // special prices; every line is priced again.
    void setCustomer(std::optional<Customer> c, const QMap<qint64, double>& specials);

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    struct LineCard {
        QWidget* card = nullptr;
        QLabel* icon = nullptr;
        FitLabel* stock = nullptr;
        Button* price = nullptr;
        StepperRow* qty = nullptr;
        StepperRow* empty = nullptr;
        TxtField* kg = nullptr;
        NumField* money = nullptr;
        ChoiceChips* chips = nullptr;
        QWidget* foot = nullptr;
        QLabel* footLabel = nullptr;
        QLabel* amount = nullptr;
    };

    void load();
    void showFailure(const QString& text);
    void apply(const QList<CylType>& types, std::optional<Customer> customer,
               const QMap<qint64, double>& specials);
    QWidget* buildCustomerCard();
    QWidget* buildLineCard(int i);
    QWidget* buildPayment();
    void buildChain();
    void refresh();
    void chooseCustomer();
    void askPrice(int line);
    void kgTyped(int line, const QString& text);
    void moneyTyped(int line, const QString& text);
    void store();

    std::optional<qint64> customerId_;
    std::optional<Customer> customer_;
    QList<SaleLine> lines_;
    std::vector<LineCard> cards_;
    bool chargeDeposit_ = false;
    sales::PayMode mode_ = sales::PayMode::full;
    QString method_ = QStringLiteral("cash");
    QDateTime date_;
    // The sale's uid from the moment the screen opens: every try of its save hands it in,
    // so a save tried again after an error never stores a second sale.
    QString uid_;
    bool loaded_ = false;
    bool saving_ = false;
    bool leaving_ = false;
    QList<QWidget*> chain_;

    QStackedWidget* stack_;
    QWidget* busy_;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    QWidget* form_ = nullptr;
    QAbstractButton* customerCard_ = nullptr;
    IconBox* walkIcon_ = nullptr;
    InitialsBox* initials_ = nullptr;
    QLabel* customerName_ = nullptr;
    QLabel* customerSub_ = nullptr;
    BalanceText* balance_ = nullptr;
    KV* subtotal_ = nullptr;
    QWidget* depositRow_ = nullptr;
    QLabel* depositSub_ = nullptr;
    QAbstractButton* depositSwitch_ = nullptr;
    NumField* discount_ = nullptr;
    QWidget* walkInInfo_ = nullptr;
    ChoiceRow<sales::PayMode>* modes_ = nullptr;
    NumField* paidNow_ = nullptr;
    MethodPicker* methodPicker_ = nullptr;
    DateButton* dateButton_ = nullptr;
    TxtField* note_ = nullptr;
    KV* depositKv_ = nullptr;
    KV* discountKv_ = nullptr;
    KV* total_ = nullptr;
    KV* paid_ = nullptr;
    KV* due_ = nullptr;
    Button* save_ = nullptr;
};

}  // namespace tankora
