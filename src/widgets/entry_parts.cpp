/*
 * Assembles the parts that the sale and purchase entry screens share, and stores the finished
 * document. columns() places the caller's party, line cards, payment panel and save button into a
 * WideSplit. The smaller builders give each control an object name and route its clicks or changes
 * through the common click and guard helpers, bound to a context widget `ctx`. dateButton() writes
 * each picked date back through a pointer the caller owns. store() waits for the save job, then
 * shows a toast and replaces the page with the document's detail view, or runs a retry hook when
 * the job fails.
 */
#include "widgets/entry_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

#include "core/strings.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/guard.h"
#include "widgets/layouts.h"
#include "widgets/nav.h"
#include "widgets/toast.h"

namespace tankora::entry {

WideSplit* columns(QWidget* party, SectionHeader* linesTitle, const std::vector<QWidget*>& cards,
                   QWidget* payment, Button* save) {
    // The right column is a fixed 380 wide, and the left takes the rest. The party panel gets no
    // inset of its own, so the party widget supplies its own padding.
    auto* split = new WideSplit(380);
    split->left()->addWidget(new Panel(party, QMargins(0, 0, 0, 0)));
    split->left()->addWidget(linesTitle);
    // Line cards are at least 280 wide. The 10 side inset lines the grid up with the panel's
    // default side margin of 10.
    auto* grid = new WideGrid(280, QMargins(10, 0, 10, 0));
    grid->setObjectName(QStringLiteral("lineGrid"));
    for (QWidget* card : cards) grid->addTile(card);
    split->left()->addWidget(grid);

    split->right()->addWidget(new SectionHeader(strings::t("payment")));
    split->right()->addWidget(payment);
    // The save action never scrolls out of sight: a payment panel grown by the rows of
    // a part payment still leaves it in the window.
    auto* saveRow = new QWidget;
    saveRow->setObjectName(QStringLiteral("saveRow"));
    // These margins give the pinned save button room on every side, clear of the scrolling column
    // above it.
    auto* sr = new QVBoxLayout(saveRow);
    sr->setContentsMargins(18, 12, 14, 16);
    sr->addWidget(save);
    split->setRightFooter(saveRow);
    return split;
}

Button* saveButton(QWidget* ctx, std::function<void()> onSave) {
    // The button is built with an empty label and only the check icon.
    auto* save = new Button(Button::Kind::filled, QString(), icons::check);
    save->setObjectName(QStringLiteral("saveButton"));
    // `ctx` is the context of the click, so the handler is tied to that widget rather than to the
    // button alone.
    common::onClick(save, ctx, std::move(onSave));
    return save;
}

Button* priceChip(QWidget* ctx, std::function<void()> onClick) {
    auto* chip = new Button(Button::Kind::outlined, QString(), icons::edit);
    chip->setObjectName(QStringLiteral("priceChip"));
    chip->setMinHeight(32);
    common::onClick(chip, ctx, std::move(onClick));
    return chip;
}

StepperRow* stepperRow(QWidget* ctx, const QString& label, QColor color, const QString& name,
                       std::function<void(int)> onChange) {
    // The row is built with 0 as its second argument and carries the caller's label and colour.
    auto* row = new StepperRow(label, 0, color);
    row->setObjectName(name);
    // Because `ctx` is the receiver, Qt drops this connection once `ctx` is destroyed. The handler
    // is wrapped by common::guarded before it is connected.
    QObject::connect(row, &StepperRow::changed, ctx, common::guarded(ctx, std::move(onChange)));
    return row;
}

QWidget* lineFoot(QLabel* label, QLabel* amount) {
    auto* foot = new QWidget;
    auto* col = new QVBoxLayout(foot);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(common::divider());
    auto* row = new QHBoxLayout;
    // A stretch of 1 pushes `amount` to the right edge at its natural width.
    row->addWidget(label, 1);
    row->addWidget(amount);
    col->addLayout(row);
    return foot;
}

// `rows` is an out parameter that receives the panel's inner layout. The caller adds the payment
// rows to it after this returns, and they are 10 apart with no extra margin.
Panel* paymentPanel(QVBoxLayout** rows) {
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* panel = new Panel(inner, QMargins(14, 14, 14, 14));
    panel->setObjectName(QStringLiteral("paymentPanel"));
    *rows = col;
    return panel;
}

DateButton* dateButton(QDateTime* date) {
    auto* button = new DateButton(*date);
    button->setObjectName(QStringLiteral("dateButton"));
    // The lambda writes through the raw `date` pointer, which is why `*date` must outlive the
    // button. Using the button as the context ends the connection together with the button.
    QObject::connect(button, &DateButton::changed, button, [button, date](const QDateTime& d) {
        *date = d;
        button->setDate(d);
    });
    return button;
}

void store(QWidget* page, QFuture<qint64> job, const char* savedKey, std::function<QWidget*(qint64)> detail,
           std::function<void()> afterFailure) {
    // The flag is shared by both callbacks and outlives this call. It is set before detail() runs,
    // so a failure reported after the id has arrived does not run afterFailure.
    auto stored = std::make_shared<bool>(false);
    common::await(
        page, std::move(job),
        [page, savedKey, detail = std::move(detail), stored](qint64 id) {
            *stored = true;
            // The detail view is built first, the toast is shown on the old page, and only then
            // does the page swap out.
            QWidget* next = detail(id);
            common::showToast(page, strings::t(savedKey));
            nav::replace(page, next);
        },
        [stored, afterFailure = std::move(afterFailure)] {
            if (!*stored && afterFailure) afterFailure();
        });
}

}  // namespace tankora::entry
