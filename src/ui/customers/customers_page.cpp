#include "ui/customers/customers_page.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_logic.h"
#include "ui/export_ui.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/nav.h"

namespace tankora {

namespace {

QColor typeColor(const Customer& c) {
    return QColor::fromRgba(c.isWholesale() ? theme::purple : theme::navy);
}

std::vector<DeskCol<Customer>> columns() {
    return {
        DeskCol<Customer>(
            strings::t("customer"),
            [](const Customer& c) { return common::cellName(c.name, typeColor(c), c.address); }, 4),
        DeskCol<Customer>(
            strings::t("phone"), [](const Customer& c) { return common::cellText(c.phone); }, 2),
        DeskCol<Customer>(
            strings::t("customer_type"),
            [](const Customer& c) {
                return common::cellTag(strings::t(c.isWholesale() ? "wholesale" : "retail"), typeColor(c));
            },
            2),
        DeskCol<Customer>(
            strings::t("cylinders"),
            [](const Customer& c) {
                if (c.held < 1) return common::cellText(QString());
                common::CellTextOptions o;
                o.bold = true;
                return common::cellText(QString::number(c.held), o);
            },
            1, std::nullopt, true),
        DeskCol<Customer>(
            strings::t("balance"), [](const Customer& c) { return common::cellBalance(c.balance); }, 2,
            std::nullopt, true),
    };
}

}  // namespace

const QStringList& CustomersPage::filters() {
    static const QStringList f{QStringLiteral("all"), QStringLiteral("retail"), QStringLiteral("wholesale"),
                               QStringLiteral("udhaar")};
    return f;
}

CustomersPage::CustomersPage(bool ownPage, QWidget* parent) : SectionPage(ownPage, "customers", parent) {
    setObjectName(QStringLiteral("customersPage"));
    addAction(icons::person_add_alt, strings::t("add_customer"), [this] { addCustomer(); });

    list_ = new ListView<Customer, QString>(
        columns(),
        [](const ListQuery<QString>& q, int limit) {
            return Repo::customers(q.filter.isEmpty() ? QStringLiteral("all") : q.filter, q.search, limit);
        },
        [this](const Customer& c) {
            if (c.id) nav::push(this, new CustomerDetailPage(*c.id));
        });
    list_->setCutNoteKey("list_cut_note_names");
    list_->setFilter(QStringLiteral("all"));
    // A short pause after the last keystroke keeps a fast typist from queueing a
    // search of ten thousand customers per letter.
    SearchBox* search = list_->addSearch(strings::t("search_customer"), 150);
    search->setFocusPolicy(Qt::StrongFocus);

    QStringList labels;
    for (const QString& f : filters()) labels << strings::t(f);
    chips_ = new ChoiceChips(labels, 0);
    chips_->setObjectName(QStringLiteral("customerFilter"));
    connect(chips_, &ChoiceChips::clicked, this, [this](int i) {
        chips_->setSelectedIndex(i);
        // Under udhaar the list goes by balance, not by name: its note says so.
        list_->setCutNoteKey(filters().value(i) == QLatin1String("udhaar") ? "list_cut_note_debts_search"
                                                                           : "list_cut_note_names");
        list_->setFilter(filters().value(i));
    });
    list_->addFilter(chips_);

    export_ = export_ui::addExport<Customer, QString>(
        list_, strings::t("customers"), [] { return export_ui::customerCols(); },
        [](int limit) { return Repo::customers(QStringLiteral("all"), QString(), limit); });

    list_->setEmpty([this](const ListQuery<QString>& q) {
        const customers::EmptyText e = customers::listEmpty(q.search, q.filter);
        EmptySpec spec{icons::people_outline, strings::t(e.key)};
        if (e.addButton) {
            auto* add = new Button(Button::Kind::filled, strings::t("add_customer"), icons::add);
            add->setObjectName(QStringLiteral("emptyAddButton"));
            common::onClick(add, this, [this] { addCustomer(); });
            spec.button = add;
        }
        return spec;
    });
    setBody(list_);

    // Type to search: the page opens with the search box focused; Ctrl+N adds.
    setFocusProxy(search->lineEdit());
    auto* add = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    add->setContext(Qt::WidgetWithChildrenShortcut);
    connect(add, &QShortcut::activated, this, [this] { common::guard(this, [this] { addCustomer(); }); });
}

void CustomersPage::addCustomer() {
    nav::push(this, new CustomerFormPage());
}

}  // namespace tankora
