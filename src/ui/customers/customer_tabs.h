#pragma once
// The customer page's cylinders tab (the cylinders held with their deposit: set the
// held count, take empties back with a refund) and prices tab (the customer's special
// price per type). Both show what the page loaded and write through the repository;
// the page reloads them after every write.
#include <QWidget>

#include "data/models.h"

class QAction;
class QVBoxLayout;

namespace tankora {

struct CustomerData;
class DialogFrame;

class CylindersTab : public QWidget {
    Q_OBJECT
  public:
    explicit CylindersTab(QWidget* parent = nullptr);
    void set(const CustomerData& d);

    // The set dialog for `row` (none: a type chosen in the dialog) and the return
    // dialog for `row`; each returns its frame (null when it could not open).
    DialogFrame* openSet(std::optional<HeldCyl> row);
    DialogFrame* openReturn(const HeldCyl& row);
    QWidget* setButton() const { return setButton_; }

  private:
    void followRole();

    qint64 customerId_ = 0;
    QList<HeldCyl> held_;
    QList<CylType> types_;
    QVBoxLayout* rows_;
    QWidget* setButton_;
    QList<QAction*> editEntries_;  // the rows' Edit entries
};

class PricesTab : public QWidget {
    Q_OBJECT
  public:
    explicit PricesTab(QWidget* parent = nullptr);
    void set(const CustomerData& d);
    // What a click on the type's row does.
    void editPrice(const CylType& type);

    // The price the customer pays without a special one.
    static double defaultPrice(const Customer& c, const CylType& t);

  private:
    Customer customer_;
    QMap<qint64, double> prices_;
    QVBoxLayout* rows_;
};

namespace customers {

// Asks before removing the customer's special price for the type (`what` names it in
// the question, before the price) and on yes removes it. No toast follows: the lists
// reload by themselves; a failure shows as an error toast.
void removeSpecialPrice(QWidget* ctx, qint64 customerId, qint64 typeId, const QString& what, double price);

}  // namespace customers

}  // namespace tankora
