#include "ui/prices/special_prices_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_picker.h"
#include "ui/customers/customer_tabs.h"
#include "ui/export_ui.h"
#include "ui/prices/price_logic.h"
#include "ui/prices/price_tiles.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

namespace prices {

namespace {

QString hintText(const QList<CylType>& active, qint64 typeId) {
    const std::optional<CylType> t = hintType(active, typeId);
    return strings::t("default") + QStringLiteral(": ") + fmt::money(t ? t->price : 0);
}

// The dialog itself, once the customer and the active types are known.
void openDialog(QWidget* ctx, qint64 customerId, const QString& customerName, const QList<CylType>& active,
                const SpecialPriceStart& start) {
    DialogFrame::Options o;
    o.titleSize = 16;
    o.titleWeight = QFont::ExtraBold;
    auto* frame = new DialogFrame(strings::t("special_price") + QStringLiteral(" · ") + customerName, o);
    frame->setObjectName(QStringLiteral("specialPriceDialog"));

    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("typeCombo"));
    for (const CylType& t : active) combo->addItem(t.name, QVariant::fromValue(t.id.value_or(0)));
    const qint64 chosen = start.typeId.value_or(active.front().id.value_or(0));
    int index = combo->findData(QVariant::fromValue(chosen));
    if (index < 0) {
        // A row whose type is no longer active keeps its own type: shown by name, saved for it.
        combo->insertItem(0, start.typeName, QVariant::fromValue(chosen));
        index = 0;
    }
    combo->setCurrentIndex(index);
    // Editing keeps the row's type; only a new price lets the user choose it.
    combo->setEnabled(!start.typeId);
    auto* typeFrame = new FieldFrame(combo);
    typeFrame->setLabel(strings::t("cylinder_type"));
    typeFrame->setTrailingIcon(icons::arrow_drop_down);
    typeFrame->setFloating(true);
    frame->addWidget(typeFrame);
    frame->body()->addSpacing(10);

    NumField::NumOptions no;
    no.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    no.autofocus = true;
    no.helper = hintText(active, chosen);
    auto* price = new NumField(strings::t("special_price"), no);
    price->setObjectName(QStringLiteral("priceField"));
    if (start.price) price->setText(fmt::numInput(*start.price));
    frame->addWidget(price);
    QObject::connect(combo, &QComboBox::currentIndexChanged, price, [combo, price, active] {
        price->setHelper(hintText(active, combo->currentData().toLongLong()));
    });

    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    QPointer<QWidget> self(ctx);
    common::onClick(save, frame, [=] {
        const std::optional<double> value = specialPrice(price->text());
        // A refusal keeps the dialog and what was typed, so it can be put right.
        if (!value) {
            common::showToast(frame, strings::t("enter_amount"), true);
            return;
        }
        if (!shared::requireManager(frame)) return;
        const qint64 type = combo->currentData().toLongLong();
        common::awaitBusy(frame, save, Repo::run([=] { Repo::setCustomerPrice(customerId, type, *value); }),
                          [self, frame] {
                              if (self) common::showToast(self, strings::t("saved"));
                              frame->close();
                          });
    });
    frame->open(ctx);
}

void loadTypesThenOpen(QWidget* ctx, qint64 customerId, const QString& customerName,
                       const SpecialPriceStart& start) {
    common::await(ctx, Repo::run([] { return Repo::types(); }),
                  [ctx, customerId, customerName, start](const QList<CylType>& active) {
                      if (active.isEmpty()) return;
                      openDialog(ctx, customerId, customerName, active, start);
                  });
}

}  // namespace

void editSpecialPrice(QWidget* ctx, const SpecialPriceStart& start) {
    if (start.customerId) {
        loadTypesThenOpen(ctx, *start.customerId, start.customerName, start);
        return;
    }
    QPointer<QWidget> self(ctx);
    customers::pickCustomer(
        ctx,
        [self, start](std::optional<Customer> c) {
            if (!self || !c || !c->id || *c->id <= 0) return;
            loadTypesThenOpen(self, *c->id, c->name, start);
        },
        /*allowWalkIn=*/false);
}

}  // namespace prices

SpecialPricesTab::SpecialPricesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("specialPricesTab"));
    common::usePageBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    QScrollArea* scroll = common::scrollArea();
    content_ = new QWidget;
    auto* lay = new QVBoxLayout(content_);
    lay->setContentsMargins(0, 12, 0, common::bottomGap(this));
    lay->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 12, 0);
    header->setSpacing(8);
    QLabel* help = common::label(strings::t("customer_prices_help"), 12.5, QFont::Normal, theme::muted);
    help->setObjectName(QStringLiteral("helpText"));
    header->addWidget(help, 1);
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setSource<CustomerPriceRow>(
        strings::t("customer_prices"), [] { return export_ui::specialPriceCols(); },
        [] { return Repo::run([] { return Repo::allCustomerPrices(); }); });
    header->addWidget(export_, 0, Qt::AlignVCenter);
    lay->addLayout(header);
    lay->addSpacing(10);

    add_ = new Button(Button::Kind::outlined, strings::t("set_customer_price"), icons::add);
    add_->setObjectName(QStringLiteral("addPriceButton"));
    common::onClick(add_, this, [this] {
        if (shared::requireManager(this)) prices::editSpecialPrice(this);
    });
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 0, 16, 0);
    addRow->addWidget(add_, 0, Qt::AlignLeft);
    lay->addLayout(addRow);
    lay->addSpacing(12);

    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    lay->addLayout(rows_);
    lay->addStretch(1);
    scroll->setWidget(content_);
    AsyncViewBase::keep(scroll);

    view_ = new AsyncView<QList<CustomerPriceRow>>(
        AsyncView<QList<CustomerPriceRow>>::onWorker([] { return Repo::allCustomerPrices(); }),
        [this, scroll](const QList<CustomerPriceRow>& rows) {
            build(rows);
            return scroll;
        });
    view_->setObjectName(QStringLiteral("specialView"));
    outer->addWidget(view_);
}

QWidget* SpecialPricesTab::build(const QList<CustomerPriceRow>& rows) {
    // The rows are passive: made again on every load.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (rows.isEmpty()) {
        QLabel* none = common::label(strings::t("no_customer_prices"), 13.5, QFont::Normal, theme::muted);
        none->setObjectName(QStringLiteral("noPrices"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 32, 0, 32);
        rows_->addWidget(none);
        return content_;
    }
    for (const CustomerPriceRow& r : rows) {
        auto* tile = new prices::Tile(prices::Tile::Look::row, [this, id = r.customerId] {
            nav::push(this, new CustomerDetailPage(id));
        });
        tile->setObjectName(QStringLiteral("specialRow"));
        auto* rl = new QHBoxLayout(tile);
        rl->setContentsMargins(16, 10, 10, 11);
        rl->setSpacing(12);
        rl->addWidget(new InitialsBox(r.customerName, 38, theme::color(theme::navy)));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        common::LabelOptions one;
        one.elide = true;
        QLabel* name = common::label(r.customerName, 14, QFont::Bold, theme::ink, one);
        name->setObjectName(QStringLiteral("rowName"));
        texts->addWidget(name);
        QLabel* sub = common::label(r.typeName + QStringLiteral(" · ") + strings::t("default") +
                                        QStringLiteral(": ") + fmt::num0(r.defaultPrice),
                                    12.5, QFont::Normal, theme::muted, one);
        sub->setObjectName(QStringLiteral("rowSub"));
        texts->addWidget(sub);
        rl->addLayout(texts, 1);
        QLabel* price = common::label(fmt::money(r.price), 15, QFont::Black, theme::accentOrange);
        price->setObjectName(QStringLiteral("rowPrice"));
        rl->addWidget(price);
        auto* edit = new Button(Button::Kind::text, QString(), icons::edit);
        edit->setObjectName(QStringLiteral("editButton"));
        edit->setToolTip(strings::t("edit"));
        common::onClick(edit, this, [this, r] {
            if (!shared::requireManager(this)) return;
            prices::editSpecialPrice(this, {r.customerId, r.customerName, r.typeId, r.typeName, r.price});
        });
        rl->addWidget(edit);
        auto* remove = new Button(Button::Kind::text, QString(), icons::close);
        remove->setObjectName(QStringLiteral("removeButton"));
        remove->setToolTip(strings::t("remove"));
        common::onClick(remove, this, [this, r] { this->remove(r); });
        rl->addWidget(remove);
        rows_->addWidget(tile);
    }
    return content_;
}

void SpecialPricesTab::remove(const CustomerPriceRow& row) {
    if (!shared::requireManager(this)) return;
    customers::removeSpecialPrice(this, row.customerId, row.typeId,
                                  row.customerName + QStringLiteral(" · ") + row.typeName, row.price);
}

}  // namespace tankora
