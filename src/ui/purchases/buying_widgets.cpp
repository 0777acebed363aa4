/*
 * Builds the supplier tile used by the supplier picker: initials box, name over phone ("-" when
 * the phone is empty), and on the right the balance's size, in error red when suppliers::owes says
 * so, over its status text. It keeps its own copy of the supplier for the picker to read back.
 */
#include "ui/purchases/buying_widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "ui/suppliers/supplier_figures.h"
#include "widgets/labels.h"
#include "widgets/text_label.h"

namespace tankora::buying {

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
    // The amount is shown without its sign; whether the supplier is owed is carried by the colour
    // and the status line instead.
    QLabel* amount = common::label(fmt::money(std::abs(supplier.balance)), 14, QFont::Bold,
                                   suppliers::owes(supplier.balance) ? theme::errorRed : theme::muted, r);
    amount->setObjectName(QStringLiteral("tileAmount"));
    right->addWidget(amount);
    QLabel* status =
        common::label(strings::t(suppliers::balanceStatusKey(supplier.balance)), theme::bodySmall, r);
    status->setObjectName(QStringLiteral("tileStatus"));
    right->addWidget(status);
    row()->addLayout(right);
    // Every child ignores the mouse, so presses anywhere on the tile reach the ClickRow itself.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace tankora::buying
