/*
 * Builds the customer picker sheet: a navy title bar with a close button, a search box, a walk-in
 * button when allowed, an add-customer button, and a list of customers that the repository reloads
 * as the search text changes. Every way out goes through nav::pop on the picker. Close pops with
 * nothing, walk-in pops with the shared walk-in record, and a clicked row pops with that customer.
 * Add pops with the new customer once the form has closed with an id and the record has been read
 * back. pickCustomer shows the picker as an app sheet, routes the popped value to its callback and
 * puts the focus in the search box.
 */
#include "ui/customers/customer_picker.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_logic.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/nav.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

namespace tankora::customers {

namespace {

// The balance column: wide enough for a six-figure amount over its word at size 14.
constexpr double kBalanceWidth = 150;
// The sheet's height against the window's, so the list does not jump with each search.
constexpr double kSheetHeightShare = 0.8;

std::vector<DeskCol<Customer>> pickerColumns() {
    return {
        // Name and sub-line share one column so that the phone, the type and the count
        // are one grey line under the name and never wrap in the sheet's width.
        DeskCol<Customer>(
            strings::t("customer"),
            [](const Customer& c) {
                // The name is coloured purple for a wholesale customer and navy otherwise, with
                // subLine as its grey line.
                return common::cellName(
                    c.name, QColor::fromRgba(c.isWholesale() ? theme::purple : theme::navy), subLine(c));
            },
            1),
        DeskCol<Customer>(
            strings::t("balance"), [](const Customer& c) { return common::cellBalance(c.balance); }, 1,
            kBalanceWidth, true),
    };
}

// Buttons of fixed height 44 that expand sideways. The caller adds them with stretch 1, so those
// in the row share its width equally.
Button* actionButton(icons::Icon icon, const QString& label, const char* name) {
    auto* b = new Button(Button::Kind::outlined, label, icon);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(44);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

const Customer& walkIn() {
    // Initialised once, on the first call; every later call returns the same object, so the id -1
    // set here is the only field that differs from a default Customer.
    static const Customer w = [] {
        Customer c;
        c.id = -1;
        return c;
    }();
    return w;
}

CustomerPicker::CustomerPicker(bool allowWalkIn, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customerPicker"));
    common::usePageBackground(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* title = new QWidget;
    title->setObjectName(QStringLiteral("pickerTitle"));
    title->setAutoFillBackground(true);
    QPalette pal = title->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::navy));
    title->setPalette(pal);
    auto* titleLay = new QHBoxLayout(title);
    titleLay->setContentsMargins(18, 10, 8, 10);
    titleLay->addWidget(common::label(strings::t("select_customer"), 17, QFont::ExtraBold, theme::white), 1);
    auto* close = new Button(Button::Kind::text, QString(), icons::close);
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setColor(QColor::fromRgba(theme::white));
    close->setTextColor(QColor::fromRgba(theme::white));
    common::onClick(close, this, [this] { nav::pop(this); });
    titleLay->addWidget(close);
    lay->addWidget(title);

    auto* top = new QWidget;
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    auto* topLay = new QVBoxLayout(top);
    topLay->setContentsMargins(16, 12, 16, 12);
    topLay->setSpacing(10);
    auto* search = new SearchBox(strings::t("search_customer"));
    search->setObjectName(QStringLiteral("pickerSearch"));
    topLay->addWidget(search);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // Without walk-in the add button is alone in the row and takes its full width.
    if (allowWalkIn) {
        Button* walk = actionButton(icons::directions_walk, strings::t("walk_in"), "walkInButton");
        common::onClick(walk, this, [this] { nav::pop(this, walkIn()); });
        actions->addWidget(walk, 1);
    }
    Button* add = actionButton(icons::person_add_alt, strings::t("add_customer"), "pickerAddButton");
    common::onClick(add, this, [this] { addCustomer(); });
    actions->addWidget(add, 1);
    topLay->addLayout(actions);
    lay->addWidget(top);

    list_ = new ListView<Customer, QString>(
        pickerColumns(),
        [](const ListQuery<QString>& q, int limit) {
            // The filter is always "all"; only the search text and the row limit change from one
            // load to the next.
            return Repo::customers(QStringLiteral("all"), q.search, limit);
        },
        [this](const Customer& c) { nav::pop(this, c); });
    list_->setCutNoteKey("list_cut_note_names");
    // Whatever was searched, an empty list shows nothing_found with no add button of its own; the
    // add button above stays available.
    list_->setEmpty([](const ListQuery<QString>&) {
        return EmptySpec{icons::search_off, strings::t("nothing_found")};
    });
    // Each keystroke asks again (the loader view shows only the newest answer); Down goes
    // on to the rows and Enter there picks one.
    list_->useSearch(search, 0);
    lay->addWidget(list_, 1);
    // Focus given to the picker passes on to the search line edit.
    setFocusProxy(search->lineEdit());
}

QSize CustomerPicker::sizeHint() const {
    const Navigator::ModalOptions sheet = common::sheetPlacement();
    const QWidget* area = Navigator::root(this);
    if (!area) area = window();
    // The height follows the navigator's root, or the window when there is none: a root 900 pixels
    // high gives int(900 * 0.8) = 720.
    return {sheet.maxWidth, int(area->height() * kSheetHeightShare)};
}

void CustomerPicker::addCustomer() {
    // Both the form and the repository read can finish after the picker has been closed, so each
    // callback checks this pointer first.
    QPointer<CustomerPicker> self(this);
    nav::push<qint64>(this, new CustomerFormPage(), [self](std::optional<qint64> id) {
        // Only a positive id means a stored customer. Nothing, or the -1 the form returns after a
        // delete or an archive, leaves the picker open.
        if (!self || !id || *id <= 0) return;
        // The record is read back from the repository instead of being taken from the form, so the
        // caller receives the stored values.
        common::await(self.data(), Repo::run([id = *id] { return Repo::customer(id); }),
                      [self](const std::optional<Customer>& c) {
                          // When the read finds no customer, the picker stays open.
                          if (self && c) nav::pop(self, *c);
                      });
    });
}

QWidget* pickCustomer(QWidget* ctx, std::function<void(std::optional<Customer>)> onPicked, bool allowWalkIn) {
    auto* picker = new CustomerPicker(allowWalkIn);
    QWidget* shown = common::showAppSheet<Customer>(picker, ctx, std::move(onPicked));
    // Typing searches at once: the search box, not the close button, takes the keyboard.
    if (shown) picker->setFocus(Qt::OtherFocusReason);
    return shown;
}

}  // namespace tankora::customers
