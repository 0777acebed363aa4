/*
 * Builds the add-or-edit form for one supplier: four fields filled from the given supplier, a
 * delete action only for a supplier with an id, and a save button. edited() reads the fields back
 * into a copy of the loaded supplier. save() passes that copy and the uid made at construction to
 * Repo::saveSupplier, so every try from one open form reuses the same uid. remove() needs a
 * manager and a confirmation before Repo::deleteSupplier, then closes with -1.
 */
#include "ui/suppliers/supplier_form_page.h"

#include "core/fmt.h"
#include "core/strings.h"
#include "core/validators.h"
#include "data/repo.h"
#include "ui/shared.h"
#include "widgets/confirm_run.h"
#include "widgets/fields.h"
#include "widgets/page_chrome.h"

namespace tankora {

// A supplier without an id, or none at all, opens the form in add mode; supplier_ is then a
// default Supplier.
SupplierFormPage::SupplierFormPage(std::optional<Supplier> supplier, QWidget* parent)
    : FormPage(strings::t(supplier && supplier->id ? "edit_supplier" : "add_supplier"), 560, parent),
      supplier_(supplier.value_or(Supplier{})),
      uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("supplierForm"));
    const bool editing = supplier_.id.has_value();

    TxtField::Options nameOpts;
    nameOpts.validator = [](const QString& v) { return validators::businessNameValidator(v); };
    nameOpts.filter = validators::InputFilter::Kind::businessName;
    nameOpts.hints = Qt::ImhNone;
    nameOpts.capitals = validators::Capitals::words;
    // Focus goes to the name only when adding.
    nameOpts.autofocus = !editing;
    name_ = new TxtField(strings::t("supplier_name") + QStringLiteral(" *"), nameOpts);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setText(supplier_.name);
    addField(name_);

    phone_ = new PhoneField(false);
    phone_->setObjectName(QStringLiteral("phoneField"));
    phone_->setText(supplier_.phone);
    addField(phone_);

    TxtField::Options addrOpts;
    addrOpts.maxLength = 120;
    addrOpts.capitals = validators::Capitals::sentences;
    address_ = new TxtField(strings::t("address"), addrOpts);
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setText(supplier_.address);
    addField(address_);

    NumField::NumOptions numOpts;
    numOpts.prefix = fmt::currencySymbol() + u' ';
    opening_ = new NumField(strings::t("previous_payable"), numOpts);
    opening_->setObjectName(QStringLiteral("openingField"));
    // Shown through fmt::numInput and read back in edited() with fmt::parseNum.
    opening_->setText(fmt::numInput(supplier_.openingBalance));
    addField(opening_);

    if (editing) {
        auto* del = headerAction(
            icons::delete_outline, strings::t("delete"), [this] { remove(); }, true);
        del->setObjectName(QStringLiteral("deleteAction"));
        appBar()->addAction(del);
    }
    setSubmit(strings::t("save"), icons::check, [this] { save(); });
    // Called once every field holds the loaded values.
    markClean();
}

Supplier SupplierFormPage::edited() const {
    // Starts from the loaded record, so the id and every field the form doesn't show are kept as
    // they were.
    Supplier s = supplier_;
    s.name = validators::cleanText(name_->text());
    s.phone = phone_->text().trimmed();
    s.address = validators::cleanText(address_->text());
    s.openingBalance = fmt::parseNum(opening_->text());
    return s;
}

void SupplierFormPage::save() {
    const Supplier s = edited();
    // Closes with the id and no toast: the opener (a picker, a detail) shows the result.
    submit<qint64>(
        {}, [s, uid = uid_] { return Repo::saveSupplier(s, uid); }, nullptr);
}

void SupplierFormPage::remove() {
    // Without manager rights or a saved id, nothing happens.
    if (!shared::requireManager(this) || !supplier_.id) return;
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("delete");
    const qint64 id = *supplier_.id;
    common::confirmThenRun(
        this, strings::t("delete_supplier"), strings::t("delete_customer_msg"), o, submitButton(),
        [id] { return Repo::deleteSupplier(id); }, nullptr,
        [this](bool deleted) {
            // The delete job's bool picks the toast: true for a deletion, false for an archive.
            common::showToast(this, strings::t(deleted ? "deleted" : "archived"));
            markClean();
            nav::pop(this, qint64(-1));
        });
}

}  // namespace tankora
