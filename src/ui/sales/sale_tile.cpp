#include "ui/sales/sale_tile.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sale_draft.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora {

SaleTile::SaleTile(const Sale& sale, QWidget* parent) : ClickRow(parent), sale_(sale) {
    setObjectName(QStringLiteral("saleTile"));
    const char* status = sales::statusKey(sale.total, sale.paid);
    const QColor color = QColor::fromRgba(sales::statusColor(status));
    row()->setContentsMargins(8, 9, 8, 9);
    row()->addWidget(new IconBox(icons::receipt, color, 38, 20), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    common::LabelOptions one;
    one.wrap = false;
    one.elide = true;
    QLabel* who =
        common::label(sale.customerId ? sale.customerName : strings::t("walk_in"), theme::listTitle, one);
    who->setObjectName(QStringLiteral("saleName"));
    texts->addWidget(who);
    // At most two lines: the number and items (cut to one line), then the date.
    QLabel* sub = common::label(sale.no() + QStringLiteral(" \u00b7 ") +
                                    (sale.itemsText.isEmpty() ? QStringLiteral("-") : sale.itemsText),
                                theme::listSubtitle, one);
    sub->setObjectName(QStringLiteral("saleItems"));
    texts->addWidget(sub);
    QLabel* when = common::label(fmt::fDateTime(sale.date), theme::listSubtitle, one);
    when->setObjectName(QStringLiteral("saleDate"));
    texts->addWidget(when);
    row()->addLayout(texts, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    common::LabelOptions figure;
    figure.wrap = false;
    figure.align = Qt::AlignRight | Qt::AlignVCenter;
    QLabel* total = common::label(fmt::money(sale.total), 14, QFont::ExtraBold, theme::ink, figure);
    total->setObjectName(QStringLiteral("saleTotal"));
    right->addWidget(total, 0, Qt::AlignRight);
    auto* tag = new Tag(strings::t(status), color);
    tag->setObjectName(QStringLiteral("saleStatus"));
    right->addWidget(tag, 0, Qt::AlignRight);
    row()->addLayout(right);

    const qint64 id = sale.id;
    // A list read again while the sale was open makes a new row for it: the focus comes
    // back to that one.
    nav::setFocusKey(this, id);
    connect(this, &QAbstractButton::clicked, this, [this, id] { nav::push(this, new SaleDetailPage(id)); });
}

}  // namespace tankora
