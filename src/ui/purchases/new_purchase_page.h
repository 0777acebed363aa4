#pragma once
// Records one purchase: full cylinders received, empties sent back, the price paid per
// cylinder and how much is paid now. After a save the screen gives its place to the
// purchase's detail. Figures and checks live in purchase_figures.h.
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

#include "data/models.h"
#include "ui/purchases/purchase_figures.h"

class QLabel;
class QStackedWidget;

namespace tankora {

class Button;
class DateButton;
class EmptyState;
class KV;
class MethodPicker;
class NumField;
class Panel;
class StepperRow;
class TxtField;
template <class T>
class ChoiceRow;

class NewPurchasePage : public QWidget {
    Q_OBJECT
  public:
    explicit NewPurchasePage(std::optional<qint64> supplierId = std::nullopt, QWidget* parent = nullptr);

    // What the screen holds now (the figures read it).
    purchases::PurchaseDraft draft() const;
    const std::optional<Supplier>& supplier() const { return supplier_; }
    bool loaded() const { return loaded_; }
    Button* saveButton() const { return save_; }

    // Runs the save checks in order and, when they pass, stores the purchase.
    void save();
    // Sets a line's counts or price as its controls would (tests and keyboard).
    void setQty(int line, int qty);
    void setEmptySent(int line, int count);
    void setPrice(int line, double price);
    void setPayMode(purchases::PayMode mode);
    void setSupplier(std::optional<Supplier> s);

  private:
    struct LineCard {
        Panel* card = nullptr;
        QLabel* icon = nullptr;
        Button* price = nullptr;
        StepperRow* qty = nullptr;
        StepperRow* empty = nullptr;
        QWidget* amountBox = nullptr;
        QLabel* amount = nullptr;
    };

    // Reads the types (and the supplier) once; a failure shows its text with a retry.
    void load();
    void apply(QList<CylType> types, std::optional<Supplier> supplier);
    QWidget* buildLineCard(int i);
    QWidget* buildPayment();
    void refresh();
    void store();
    void pickSupplier();
    void askPrice(int line);

    std::optional<qint64> supplierId_;
    std::optional<Supplier> supplier_;
    QList<PurchaseLine> lines_;
    std::vector<LineCard> cards_;
    purchases::PayMode mode_ = purchases::PayMode::full;
    QString method_ = QStringLiteral("cash");
    QDateTime date_;
    // The purchase's uid from the moment the screen opens: every try of its save hands it
    // in, so a save tried again after an error never stores a second purchase.
    QString uid_;
    bool loaded_ = false;
    bool saving_ = false;

    QStackedWidget* stack_;
    EmptyState* failed_ = nullptr;
    QLabel* supplierName_ = nullptr;
    ChoiceRow<purchases::PayMode>* modes_ = nullptr;
    NumField* amount_ = nullptr;
    MethodPicker* methodPicker_ = nullptr;
    DateButton* dateButton_ = nullptr;
    TxtField* note_ = nullptr;
    KV* total_ = nullptr;
    KV* paid_ = nullptr;
    KV* payable_ = nullptr;
    Button* save_ = nullptr;
};

}  // namespace tankora
