/*
 * Builds two side-by-side cards showing the stock's worth at cost and at sale price, both computed
 * by stock::stockValue over the given types and printed with fmt::money. The constructor makes the
 * boxes, keeps their figure labels in cost_ and sale_, then calls setTypes, which is also the
 * reload path; the two text getters read back exactly what is shown.
 */
#include "ui/stock/stock_value_bar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "ui/stock/stock_figures.h"
#include "widgets/cards.h"
#include "widgets/labels.h"

namespace tankora {

namespace {

constexpr QRgb kCostGreen = theme::green;
constexpr QRgb kSaleOrange = theme::accentOrange;

// A card with the figure over its label; the figure is `out`.
Panel* valueBox(const char* labelKey, QRgb color, const QString& name, FitLabel*& out) {
    // The figure label is handed back through `out`, so the caller keeps a pointer to it; its text
    // stays empty until setTypes fills it.
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    out = new FitLabel(QString(), 17, QFont::Black, QColor::fromRgba(color));
    out->setObjectName(name);
    auto* label = new FitLabel(strings::t(labelKey), 11.5, QFont::Normal, QColor::fromRgba(theme::muted));
    // Only the caption elides; the figure is left to fit its box.
    label->setElide(true);
    col->addWidget(out);
    col->addWidget(label);
    return new Panel(inner, QMargins(12, 10, 12, 10), QMargins(0, 0, 0, 0));
}

}  // namespace

StockValueBar::StockValueBar(const QList<CylType>& types, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stockValueBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Both boxes get stretch 1, so they share the row's width equally.
    row->addWidget(valueBox("stock_value_cost", kCostGreen, QStringLiteral("stockValueCost"), cost_), 1);
    row->addWidget(valueBox("stock_value_sale", kSaleOrange, QStringLiteral("stockValueSale"), sale_), 1);
    setTypes(types);
}

void StockValueBar::setTypes(const QList<CylType>& types) {
    const stock::StockValue v = stock::stockValue(types);
    cost_->setText(fmt::money(v.cost));
    sale_->setText(fmt::money(v.sale));
}

QString StockValueBar::costText() const {
    return cost_->text();
}
QString StockValueBar::saleText() const {
    return sale_->text();
}

}  // namespace tankora
