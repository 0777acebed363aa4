#include "ui/customers/customer_form_page.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "core/validators.h"
#include "data/app_state.h"
#include "data/repo.h"
#include "ui/customers/customer_logic.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/page_chrome.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"

namespace tankora {

namespace {
const QStringList kTypes{QStringLiteral("retail"), QStringLiteral("wholesale")};
}

CustomerFormPage::CustomerFormPage(std::optional<Customer> customer, QWidget* parent)
    : FormPage(strings::t(customer && customer->id ? "edit_customer" : "add_customer"), 560, parent),
      c_(customer.value_or(Customer{})),
      uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("customerForm"));

    TxtField::Options nameOpts;
    nameOpts.icon = icons::storefront;
    nameOpts.filter = validators::InputFilter::Kind::businessName;
    nameOpts.validator = [](const QString& v) { return validators::businessNameValidator(v); };
    nameOpts.hints = Qt::ImhPreferUppercase;
    nameOpts.capitals = validators::Capitals::words;
    nameOpts.autofocus = !editing();
    name_ = new TxtField(strings::t("customer_shop_name") + QStringLiteral(" *"), nameOpts);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setText(c_.name);
    addField(name_);

    phone_ = new PhoneField(false);
    phone_->setObjectName(QStringLiteral("phoneField"));
    phone_->setText(c_.phone);
    addField(phone_);

    TxtField::Options addrOpts;
    addrOpts.icon = icons::location_on;
    addrOpts.maxLines = 2;
    addrOpts.maxLength = 120;
    addrOpts.capitals = validators::Capitals::sentences;
    address_ = new TxtField(strings::t("address"), addrOpts);
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setText(c_.address);
    addField(address_);

    auto* typeBox = new QWidget;
    auto* typeLay = new QVBoxLayout(typeBox);
    typeLay->setContentsMargins(0, 0, 0, 0);
    typeLay->setSpacing(6);
    typeLay->addWidget(common::label(strings::t("customer_type"), theme::fieldLabelFloating));
    type_ = new SegmentedChoice({strings::t("retail"), strings::t("wholesale")}, c_.isWholesale() ? 1 : 0);
    type_->setObjectName(QStringLiteral("typeChoice"));
    type_->setIcons({icons::person, icons::storefront});
    connect(type_, &SegmentedChoice::chosen, this, [this](int i) { type_->setSelected(i); });
    typeLay->addWidget(type_);
    addField(typeBox);

    // A salesman is not offered the previous balance: it is the shop's books, kept by
    // the owner and managers (the service refuses it from him too).
    auto* balanceBox = new QWidget;
    balanceBox->setObjectName(QStringLiteral("balanceBox"));
    balance_ = balanceBox;
    auto* balanceLay = new QVBoxLayout(balanceBox);
    balanceLay->setContentsMargins(0, 0, 0, 0);
    balanceLay->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    NumField::NumOptions numOpts;
    numOpts.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    opening_ = new NumField(strings::t("previous_balance"), numOpts);
    opening_->setObjectName(QStringLiteral("openingField"));
    opening_->setText(std::abs(c_.openingBalance) < fmt::kMoneyTolerance
                          ? QString()
                          : fmt::numInput(std::abs(c_.openingBalance)));
    row->addWidget(opening_, 1);
    // A one-chip row: selected (navy, white text) while the amount is an advance.
    advanceChip_ = new ChoiceChips({strings::t("advance")}, -1);
    advanceChip_->setObjectName(QStringLiteral("advanceChip"));
    connect(advanceChip_, &ChoiceChips::clicked, this, [this] { setAdvance(!advance_); });
    row->addWidget(advanceChip_, 0, Qt::AlignTop);
    balanceLay->addLayout(row);
    help_ = common::label(QString(), 12, QFont::Normal, theme::muted);
    help_->setObjectName(QStringLiteral("balanceHelp"));
    balanceLay->addWidget(help_);
    addField(balanceBox);

    TxtField::Options noteOpts;
    noteOpts.icon = icons::notes;
    noteOpts.maxLines = 3;
    noteOpts.capitals = validators::Capitals::sentences;
    note_ = new TxtField(strings::t("note"), noteOpts);
    note_->setObjectName(QStringLiteral("noteField"));
    note_->setText(c_.note);
    addField(note_);

    setAdvance(fmt::moneyBelow(c_.openingBalance));

    setSubmit(strings::t("save"), icons::check, [this] { save(); });

    if (editing()) {
        delete_ = headerAction(icons::delete_, strings::t("delete"), {}, true);
        delete_->setObjectName(QStringLiteral("deleteAction"));
        delete_->setEnabled(true);
        common::onClick(static_cast<Button*>(delete_), this, [this] { remove(); });
        appBar()->addAction(delete_);
    }
    if (AppState* app = shared::appState(this))
        connect(app, &AppState::changed, this, [this] { followRole(); });
    followRole();
    markClean();
}

void CustomerFormPage::setAdvance(bool on) {
    advance_ = on;
    advanceChip_->setSelectedIndex(on ? 0 : -1);
    help_->setText(strings::t(on ? "advance_help" : "previous_balance_help"));
}

void CustomerFormPage::followRole() {
    AppState* app = shared::appState(this);
    const bool manages = !app || app->canManage();
    if (delete_) delete_->setVisible(manages);
    balance_->setVisible(manages);
}

bool CustomerFormPage::offersBalance() const {
    return !balance_->isHidden();
}

void CustomerFormPage::save() {
    Customer c = c_;
    c.name = validators::cleanText(name_->text());
    c.phone = phone_->text().trimmed();
    c.address = validators::cleanText(address_->text());
    c.type = kTypes.value(type_->selected(), kTypes.front());
    // Not offered, the balance stays as it was loaded (0 for a new customer).
    if (offersBalance()) c.openingBalance = customers::openingFrom(opening_->text(), advance_);
    c.note = note_->text();
    submit<qint64>(
        {}, [c, uid = uid_] { return Repo::saveCustomer(c, uid); }, "saved");
}

void CustomerFormPage::remove() {
    if (!c_.id || !shared::requireManager(this)) return;
    const qint64 id = *c_.id;
    common::ConfirmOptions o;
    o.danger = true;
    o.okIcon = icons::delete_;
    o.okText = strings::t("delete");
    QPointer<CustomerFormPage> self(this);
    common::confirmDialog(
        this, strings::t("delete_customer"), strings::t("delete_customer_msg"), o, [self, id](bool yes) {
            if (!yes || !self) return;
            common::awaitBusy(self.data(), self->delete_,
                              Repo::run([id] { return Repo::deleteCustomer(id); }), [self](bool deleted) {
                                  self->markClean();
                                  common::showToast(self, strings::t(deleted ? "deleted" : "archived"));
                                  nav::pop(self, qint64(-1));
                              });
        });
}

}  // namespace tankora
