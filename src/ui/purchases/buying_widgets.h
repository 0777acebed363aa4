#pragma once
// The small pieces the buying screens share: a divider line, a flat clickable row that
// takes the keyboard focus, and the supplier tile of the picker.
#include <QAbstractButton>
#include <QWidget>

#include "data/models.h"

class QHBoxLayout;

namespace tankora::buying {

// Empty cylinders and warnings.
inline constexpr QRgb kAmber = 0xFFE09A00;

// A 1 px line in the divider colour.
QWidget* divider();

// A flat row of child widgets that acts as a button: hover and focus shade it, a click,
// Enter or Space presses it.
class ClickRow : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ClickRow(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    QHBoxLayout* row_;
    bool hover_ = false;
};

// One supplier: initials, name over phone ("-" when empty), and at the right the size
// of the balance (red when owed) over its status.
class SupplierTile : public ClickRow {
    Q_OBJECT
  public:
    explicit SupplierTile(const Supplier& supplier, QWidget* parent = nullptr);
    const Supplier& supplier() const { return supplier_; }

  private:
    Supplier supplier_;
};

}  // namespace tankora::buying
