/*
 * Builds the suppliers section: a ListView of every supplier from Repo::suppliers() in four
 * columns, with a tap opening SupplierDetailPage. It also adds an empty state whose button adds a
 * supplier, an export button over the same full list, and an add action.
 */
#include "ui/suppliers/suppliers_page.h"

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/supplier_figures.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"

namespace tankora {

namespace {

std::vector<DeskCol<Supplier>> supplierColumns() {
    return {
        DeskCol<Supplier>(
            strings::t("supplier"),
            [](const Supplier& s) { return common::cellName(s.name, QColor(theme::navy), s.address); }, 4),
        DeskCol<Supplier>(
            strings::t("phone"), [](const Supplier& s) { return common::cellText(s.phone); }, 2),
        DeskCol<Supplier>(
            strings::t("payable"),
            [](const Supplier& s) {
                common::CellTextOptions o;
                o.bold = true;
                // Red only while the shop owes. The amount is shown without its sign, and the last
                // column says which way it runs: a balance of -250 shows 250 in muted grey beside
                // the bal_extra text.
                o.color = QColor(suppliers::owes(s.balance) ? theme::errorRed : theme::muted);
                return common::cellText(fmt::money(std::abs(s.balance)), o);
            },
            2, std::nullopt, true),
        DeskCol<Supplier>(
            QString(),
            [](const Supplier& s) {
                common::CellTextOptions o;
                o.muted = true;
                o.size = 12;
                return common::cellText(strings::t(suppliers::balanceStatusKey(s.balance)), o);
            },
            0, 90.0, true),
    };
}

}  // namespace

SuppliersPage::SuppliersPage(Bar bar, QWidget* parent) : SectionPage(bar, "suppliers", parent) {
    setObjectName(QStringLiteral("suppliersPage"));
    common::usePageBackground(this);
    // The loader ignores both its arguments; each load returns the whole list.
    auto* list = new ListView<Supplier>(
        supplierColumns(), [](const ListQuery<int>&, int) { return Repo::suppliers(); },
        [this](const Supplier& s) {
            // A supplier without an id opens nothing.
            if (s.id) nav::push(this, new SupplierDetailPage(*s.id));
        });
    list->setObjectName(QStringLiteral("supplierList"));
    // Every supplier is read and shown: the list is never cut.
    list->setLimit(ListViewBase::kExportLimit);
    // Kept for list().
    list_ = list;
    // Shown when the list has no rows; its button opens the same form as the add action.
    list->setEmpty([this](const ListQuery<int>&) {
        auto* add = new Button(Button::Kind::filled, strings::t("add_supplier"), icons::add);
        add->setObjectName(QStringLiteral("emptyAddSupplier"));
        common::onClick(add, this, [this] { nav::push(this, new SupplierFormPage()); });
        return EmptySpec{icons::local_shipping, strings::t("no_suppliers"), add};
    });
    // The list shows every supplier, so its export has the one group: all records.
    auto* exportButton = new ExportButton;
    exportButton->setObjectName(QStringLiteral("exportButton"));
    // The export reads the suppliers again through Repo::run when it runs, not from the rows on
    // screen.
    exportButton->setSource<Supplier>(strings::t("suppliers"), &export_ui::supplierCols,
                                      [] { return Repo::run([] { return Repo::suppliers(); }); });
    // The export button needs an app bar; the add action is added either way.
    if (appBar()) appBar()->addAction(exportButton);
    addAction(icons::add, strings::t("add_supplier"), [this] { nav::push(this, new SupplierFormPage()); });
    setBody(list);
}

}  // namespace tankora
