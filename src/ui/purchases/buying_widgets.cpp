#include "ui/purchases/buying_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "ui/suppliers/supplier_figures.h"
#include "widgets/labels.h"
#include "widgets/text_label.h"

namespace tankora::buying {

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(theme::line));
    line->setPalette(p);
    return line;
}

ClickRow::ClickRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 10, 16, 10);
    row_->setSpacing(12);
}

QSize ClickRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize ClickRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

void ClickRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hasFocus())
        p.fillRect(rect(), QColor::fromRgba(theme::focus));
    else if (hover_ || isDown())
        p.fillRect(rect(), QColor::fromRgba(theme::hover));
}

void ClickRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void ClickRow::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void ClickRow::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

SupplierTile::SupplierTile(const Supplier& supplier, QWidget* parent)
    : ClickRow(parent), supplier_(supplier) {
    setObjectName(QStringLiteral("supplierTile"));
    auto* box = new InitialsBox(supplier.name, 38, QColor(theme::navy));
    row()->addWidget(box);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    common::LabelOptions one;
    one.elide = true;
    texts->addWidget(common::label(supplier.name, theme::listTitle, one));
    texts->addWidget(common::label(supplier.phone.isEmpty() ? QStringLiteral("-") : supplier.phone,
                                   theme::listSubtitle, one));
    row()->addLayout(texts, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    QLabel* amount = common::label(fmt::money(std::abs(supplier.balance)), 14, QFont::Bold,
                                   suppliers::owes(supplier.balance) ? theme::errorRed : theme::muted, r);
    amount->setObjectName(QStringLiteral("tileAmount"));
    right->addWidget(amount);
    QLabel* status =
        common::label(strings::t(suppliers::balanceStatusKey(supplier.balance)), theme::bodySmall, r);
    status->setObjectName(QStringLiteral("tileStatus"));
    right->addWidget(status);
    row()->addLayout(right);
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace tankora::buying
