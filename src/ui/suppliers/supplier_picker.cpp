/*
 * Builds the supplier picker sheet and shows it through showAppSheet. Each choice ends the sheet
 * with nav::pop(sheet, value): the no-supplier entry pops a default Supplier with kNoSupplierId,
 * and a list tile pops its supplier. The add entry opens SupplierFormPage and, when that closes
 * with a positive id, reads the saved supplier and pops it. The close button pops with no value.
 * AsyncView reads the list on a worker and builds the tiles when the rows arrive.
 */
#include "ui/suppliers/supplier_picker.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/purchases/buying_widgets.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora::purchases {

namespace {

// The dark band at the top of the sheet.
QWidget* titleBar(QWidget* sheet) {
    auto* bar = new QWidget;
    // Without it, the Window colour set below is not painted behind the bar.
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, QColor(theme::navy));
    bar->setPalette(p);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 8, 8);
    row->addWidget(common::label(strings::t("select_supplier"), theme::appBarTitle), 1);
    auto* close = new Button(Button::Kind::text, QString(), icons::close);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setTextColor(Qt::white);
    close->setOnDark(true);
    // Pops with no value, so onPicked gets nothing.
    common::onClick(close, sheet, [sheet] { nav::pop(sheet); });
    row->addWidget(close);
    return bar;
}

// A clickable row of a navy icon and a stretched title; `name` becomes its object name.
ClickRow* entry(icons::Icon icon, const QString& text, const QString& name) {
    auto* row = new ClickRow;
    row->setObjectName(name);
    row->row()->addWidget(common::iconLabel(icon, 22, QColor(theme::navy)));
    row->row()->addWidget(common::label(text, theme::listTitle), 1);
    return row;
}

}  // namespace

QWidget* pickSupplier(QWidget* ctx, std::function<void(std::optional<Supplier>)> onPicked) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("supplierPicker"));
    // 0.7 of the window's height, and as wide as the sheet frame allows.
    if (QWidget* win = ctx->window()) sheet->setFixedHeight(int(win->height() * 0.7));
    sheet->setMinimumWidth(480);
    auto* lay = new QVBoxLayout(sheet);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(titleBar(sheet));

    auto* none = entry(icons::person_outline, strings::t("no_supplier"), QStringLiteral("noSupplierEntry"));
    common::onClick(none, sheet, [sheet] {
        Supplier s;
        s.id = kNoSupplierId;
        nav::pop(sheet, s);
    });
    lay->addWidget(none);
    auto* add = entry(icons::add, strings::t("add_supplier"), QStringLiteral("addSupplierEntry"));
    common::onClick(add, sheet, [sheet] {
        nav::push<qint64>(
            sheet, new SupplierFormPage(), [sheet = QPointer<QWidget>(sheet)](std::optional<qint64> id) {
                // Going back, a closed sheet or an id of 0 or less leaves the sheet as it is.
                if (!sheet || !id || *id <= 0) return;
                const qint64 sid = *id;
                // The saved record is read again on a worker; if it is not found, the sheet stays
                // open.
                common::await(sheet.data(), RepoJobs::run([sid] { return Repo::supplier(sid); }),
                              [sheet](const std::optional<Supplier>& s) {
                                  if (sheet && s) nav::pop(sheet.data(), *s);
                              });
            });
    });
    lay->addWidget(add);
    lay->addWidget(common::divider());

    auto* view = new AsyncView<QList<Supplier>>(
        AsyncView<QList<Supplier>>::onWorker([] { return Repo::suppliers(); }),
        [sheet](const QList<Supplier>& rows) -> QWidget* {
            auto* scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            auto* inner = new QWidget;
            auto* col = new QVBoxLayout(inner);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            for (int i = 0; i < rows.size(); ++i) {
                // Dividers go between tiles, none before the first.
                if (i > 0) col->addWidget(common::divider());
                auto* tile = new buying::SupplierTile(rows[i]);
                // Each tile's lambda holds its own copy of the supplier.
                common::onClick(tile, sheet, [sheet, s = rows[i]] { nav::pop(sheet, s); });
                col->addWidget(tile);
            }
            // Keeps a short list at the top instead of spread over the height.
            col->addStretch(1);
            scroll->setWidget(inner);
            return scroll;
        });
    view->setObjectName(QStringLiteral("pickerList"));
    lay->addWidget(view, 1);

    common::showAppSheet<Supplier>(sheet, ctx, std::move(onPicked));
    return sheet;
}

}  // namespace tankora::purchases
