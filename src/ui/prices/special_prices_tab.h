#pragma once
// The special prices tab: one list of every price the shop has agreed with an active
// customer, with its export, a dialog to add or change one (the customer picked first)
// and removal after a question. A row opens that customer's page.
#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

#include "data/models.h"
#include "widgets/async_view.h"

class QAccessibleInterface;
class QLabel;
class QScrollArea;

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

// The special prices as painted rows: a thousand prices cost one widget, and only the
// rows in view are drawn. Each row opens its customer, and its pencil and cross edit or
// remove the price. From the keyboard: Up/Down, Page Up/Down, Home and End move the
// current row, Right and Left move onto and off its pencil and cross, Enter or Space
// presses what is current, Delete asks to remove the row's price.
class SpecialPriceList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 60;  // the divider under it included
    enum class Spot { row, edit, remove };
    // The texts a row shows.
    struct Texts {
        QString name, sub, price;
    };
    using Action = std::function<void(const CustomerPriceRow&)>;

    explicit SpecialPriceList(QWidget* parent = nullptr);
    ~SpecialPriceList() override;
    void setActions(Action open, Action edit, Action remove);
    void setRows(QList<CustomerPriceRow> rows);
    const QList<CustomerPriceRow>& rows() const { return rows_; }
    static Texts texts(const CustomerPriceRow& r);

    // Where row `i` or its buttons lie.
    QRect rowRect(int i) const;
    QRect spotRect(int i, Spot spot) const;
    int currentRow() const { return current_; }
    Spot currentSpot() const { return spot_; }
    // What a pencil or a cross is called (its tooltip and its accessible name).
    static QString spotName(Spot spot);

    // The accessible parts of row `i` (the row, its pencil, its cross), made once and
    // kept until the rows change: the list paints them, so no widget stands for them.
    QAccessibleInterface* accessiblePart(int i, Spot spot) const;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    struct Hit {
        int row = -1;
        Spot spot = Spot::row;
    };
    Hit hitAt(const QPoint& pos) const;
    QScrollArea* scrollArea() const;
    void press(int row, Spot spot);
    void setCurrent(int row);
    void paintRow(QPainter& p, int i) const;
    void dropAccessibleParts();

    QList<CustomerPriceRow> rows_;
    mutable std::map<std::pair<int, int>, unsigned> accessible_;
    Action open_, edit_, remove_;
    int current_ = -1;
    Spot spot_ = Spot::row;
    Hit hover_;
};

class SpecialPricesTab : public QWidget {
    Q_OBJECT
  public:
    explicit SpecialPricesTab(QWidget* parent = nullptr);
    AsyncView<QList<CustomerPriceRow>>* view() const { return view_; }
    ExportButton* exportButton() const { return export_; }
    Button* addButton() const { return add_; }
    SpecialPriceList* list() const { return list_; }
    // The "no special prices" line, shown in place of the list.
    QLabel* noPrices() const { return none_; }

    // The remove question for a row (what its cross does).
    void remove(const CustomerPriceRow& row);

  private:
    void edit(const CustomerPriceRow& row);

    AsyncView<QList<CustomerPriceRow>>* view_;
    SpecialPriceList* list_;
    QLabel* none_;
    ExportButton* export_;
    Button* add_;
};

}  // namespace tankora
