#include "ui/customers/customer_detail_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/repo.h"
#include "services/receipts.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customer_logic.h"
#include "ui/customers/customer_tabs.h"
#include "ui/export_ui.h"
#include "ui/pages.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

namespace tankora {

namespace {

constexpr int kLeftWidth = 320;
constexpr int kSideButtonHeight = 46;
constexpr QRgb kAmber = 0xFFE09A00;
constexpr QRgb kBlue = 0xFF1565C0;

// A ledger row's icon box: a sale goes out (blue), a payment comes in (green), the
// opening line is a flag (grey).
DeskCell ledgerTitleCell(const LedgerEntry& e) {
    const bool sale = e.kind == QLatin1String("sale");
    const bool payment = e.kind == QLatin1String("payment");
    const icons::Icon icon = sale ? icons::north_east : payment ? icons::south_west : icons::flag;
    const QRgb color = sale ? kBlue : payment ? theme::green : theme::muted;
    return common::cellIconName(icon, QColor::fromRgba(color), customers::ledgerTitle(e),
                                customers::ledgerSub(e));
}

std::vector<DeskCol<LedgerEntry>> ledgerColumns() {
    return {
        DeskCol<LedgerEntry>(strings::t("detail"), &ledgerTitleCell, 5),
        // The amount with the running balance under it, small and grey.
        DeskCol<LedgerEntry>(
            strings::t("amount"),
            [](const LedgerEntry& e) {
                common::CellTextOptions o;
                o.bold = true;
                o.color = QColor::fromRgba(customers::ledgerIsDebit(e) ? theme::errorRed : theme::green);
                DeskCell c = common::cellText(customers::ledgerAmount(e), o);
                c.sub = strings::t("bal") + QStringLiteral(": ") + fmt::money(e.balance);
                return c;
            },
            // Wide enough for "Baqaya: Rs 1,250,000" under the amount at the narrowest window.
            2, 180.0, true),
    };
}

Button* sideButton(Button::Kind kind, const QString& text, icons::Icon icon, const char* name) {
    auto* b = new Button(kind, text, icon);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(kSideButtonHeight);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

std::optional<CustomerData> CustomerData::load(qint64 customerId, int ledgerRows) {
    std::optional<Customer> c = Repo::customer(customerId);
    if (!c) return std::nullopt;
    CustomerData d;
    d.customer = *c;
    d.ledger = Repo::ledger(customerId, ledgerRows);
    d.held = Repo::heldCylinders(customerId);
    d.prices = Repo::customerPrices(customerId);
    d.types = Repo::types();
    return d;
}

bool CustomerData::ledgerCut() const {
    return !ledger.isEmpty() && ledger.first().kind != QLatin1String("opening");
}

CustomerDetailPage::CustomerDetailPage(qint64 customerId, QWidget* parent)
    : CustomerDetailPage(customerId, std::make_shared<std::atomic<int>>(kLedgerRows), parent) {}

// A customer of many years has tens of thousands of ledger lines: the page reads the
// newest of them, each with its exact running balance, and more on request.
CustomerDetailPage::CustomerDetailPage(qint64 customerId, std::shared_ptr<std::atomic<int>> rows,
                                       QWidget* parent)
    : DetailPage<CustomerData>(
          QString(), [customerId, rows] { return CustomerData::load(customerId, rows->load()); },
          [this](const CustomerData& d) { return build(d); }, parent),
      id_(customerId),
      rows_(std::move(rows)) {
    setObjectName(QStringLiteral("customerDetail"));
    setNotFoundLook(icons::person_off, strings::t("nothing_found"));
}

void CustomerDetailPage::setLedgerRows(int rows) {
    step_ = std::max(1, rows);
    rows_->store(step_);
}

void CustomerDetailPage::showOlder() {
    rows_->store(rows_->load() + step_);
    loader()->setReloadKey(rows_->load());
}

void CustomerDetailPage::makeContent() {
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    // The rows are the whole ledger (oldest first, the opening line included), read when
    // the file is made: the page itself may show only the newest lines.
    QPointer<CustomerDetailPage> self(this);
    const qint64 id = id_;
    export_->setSource<LedgerEntry>(
        QString(), [] { return export_ui::ledgerCols(); },
        [self, id]() -> QFuture<QList<LedgerEntry>> {
            if (!self || !self->record()) common::throwCancelled();
            return Repo::run([id] { return Repo::ledger(id); });
        });
    appBar()->addAction(export_);
    addAction(icons::picture_as_pdf, strings::t("share_statement"), [this] {
        shareStatement();
    })->setObjectName(QStringLiteral("statementAction"));
    addAction(icons::edit, strings::t("edit"), [this] {
        edit();
    })->setObjectName(QStringLiteral("editAction"));

    content_ = new QWidget;
    common::usePageBackground(content_);
    auto* lay = new QHBoxLayout(content_);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(16);

    auto* left = new QWidget;
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->setSpacing(10);
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("customerHeader"));
    headerLay_ = new QVBoxLayout(header_);
    headerLay_->setContentsMargins(0, 0, 0, 0);
    headerLay_->setSpacing(8);
    leftLay->addWidget(new Panel(header_, QMargins(16, 16, 16, 16), QMargins()));
    Button* sale =
        sideButton(Button::Kind::filled, strings::t("new_sale"), icons::add_shopping_cart, "newSaleButton");
    sale->setColor(QColor::fromRgba(theme::accentOrange));
    common::onClick(sale, this, [this] { nav::push(this, pages::newSale(id_)); });
    leftLay->addWidget(sale);
    Button* receive =
        sideButton(Button::Kind::outlined, strings::t("receive_payment"), icons::payments, "receiveButton");
    common::onClick(receive, this, [this] { nav::push(this, pages::receivePayment(id_)); });
    leftLay->addWidget(receive);
    Button* pdf = sideButton(Button::Kind::outlined, strings::t("share_statement"), icons::picture_as_pdf,
                             "statementButton");
    common::onClick(pdf, this, [this] { shareStatement(); });
    leftLay->addWidget(pdf);
    leftLay->addStretch(1);
    // The column's content never asks for more than the column: it is laid out at 320.
    left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* scroll = new QScrollArea;
    scroll->setWidget(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(kLeftWidth);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    lay->addWidget(scroll);

    auto* right = new QWidget;
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->setSpacing(0);
    tabs_ = new AppTabBar({strings::t("ledger"), strings::t("cylinders"), strings::t("prices")});
    tabs_->setObjectName(QStringLiteral("customerTabs"));
    rightLay->addWidget(tabs_);
    rightLay->addWidget(common::divider());
    stack_ = new QStackedWidget;

    ledgerStack_ = new QStackedWidget;
    auto* ledgerPage = new QWidget;
    auto* ledgerLay = new QVBoxLayout(ledgerPage);
    ledgerLay->setContentsMargins(0, 0, 0, 0);
    ledgerLay->setSpacing(0);
    ledger_ = new DeskTable<LedgerEntry>(ledgerColumns(), [this](const LedgerEntry& e) { openEntry(e); });
    ledger_->setObjectName(QStringLiteral("ledgerTable"));
    ledgerLay->addWidget(ledger_, 1);
    // Under a ledger cut to its newest lines: what is shown, and a way to the older ones.
    cutNote_ = new QWidget;
    cutNote_->setObjectName(QStringLiteral("ledgerCutNote"));
    auto* noteLay = new QHBoxLayout(cutNote_);
    noteLay->setContentsMargins(12, 6, 12, 8);
    noteLay->setSpacing(8);
    cutText_ = common::label(QString(), theme::bodySmall);
    cutText_->setObjectName(QStringLiteral("ledgerCutText"));
    cutText_->setWordWrap(true);
    noteLay->addWidget(cutText_, 1);
    auto* older = new Button(Button::Kind::text, strings::t("show_older"), icons::expand_more);
    older->setObjectName(QStringLiteral("showOlderButton"));
    common::onClick(older, this, [this] { showOlder(); });
    noteLay->addWidget(older);
    cutNote_->hide();
    ledgerLay->addWidget(cutNote_);
    ledgerStack_->addWidget(ledgerPage);
    ledgerEmpty_ = new EmptyState(icons::receipt_long, strings::t("no_transactions"));
    ledgerStack_->addWidget(ledgerEmpty_);
    stack_->addWidget(ledgerStack_);
    cylinders_ = new CylindersTab;
    stack_->addWidget(cylinders_);
    prices_ = new PricesTab;
    stack_->addWidget(prices_);
    rightLay->addWidget(stack_, 1);
    connect(tabs_, &QTabBar::currentChanged, stack_, &QStackedWidget::setCurrentIndex);
    auto* card = new Panel(right, QMargins(0, 0, 0, 0), QMargins());
    lay->addWidget(card, 1);
    AsyncViewBase::keep(content_);
}

void CustomerDetailPage::fillHeader(const Customer& c) {
    // The header is passive: its rows are made again on every load.
    while (QLayoutItem* item = headerLay_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* sub = l->takeAt(0)) {
                if (sub->widget()) sub->widget()->deleteLater();
                delete sub;
            }
        }
        delete item;
    }
    const QColor colour = QColor::fromRgba(c.isWholesale() ? theme::purple : theme::navy);
    auto* top = new QWidget;
    auto* topLay = new QHBoxLayout(top);
    topLay->setContentsMargins(0, 0, 0, 0);
    topLay->setSpacing(12);
    topLay->addWidget(new InitialsBox(c.name, 52, colour), 0, Qt::AlignTop);
    auto* nameCol = new QVBoxLayout;
    nameCol->setSpacing(6);
    // The column is 320 wide whatever is typed: a long name or address wraps (inside a
    // word too, when one is longer than a line) instead of widening it.
    auto* name = new WrapLabel(c.name, 17, QFont::Bold, QColor::fromRgba(theme::ink), 4);
    name->setObjectName(QStringLiteral("headerName"));
    nameCol->addWidget(name);
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    auto* type = new Tag(strings::t(c.isWholesale() ? "wholesale" : "retail").toUpper(), colour);
    type->setObjectName(QStringLiteral("typeTag"));
    tags->addWidget(type);
    if (c.held > 0) {
        auto* held =
            new Tag(QString::number(c.held) + QLatin1Char(' ') + strings::t("cyl"), QColor::fromRgba(kAmber));
        held->setObjectName(QStringLiteral("heldTag"));
        tags->addWidget(held);
    }
    tags->addStretch(1);
    nameCol->addLayout(tags);
    topLay->addLayout(nameCol, 1);
    headerLay_->addWidget(top);
    headerLay_->addWidget(common::divider());
    if (!c.phone.isEmpty()) headerLay_->addWidget(new KV(strings::t("phone"), c.phone));
    if (!c.address.isEmpty()) {
        // A label-and-value row like the phone's, its value over up to five lines.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("addressRow"));
        auto* rowLay = new QHBoxLayout(row);
        rowLay->setContentsMargins(0, 3, 0, 3);
        rowLay->setSpacing(8);
        rowLay->addWidget(common::label(strings::t("address"), 13.5, QFont::Medium, theme::muted), 0, Qt::AlignTop);
        auto* value = new WrapLabel(c.address, 13.5, QFont::DemiBold, QColor::fromRgba(theme::ink), 5);
        value->setObjectName(QStringLiteral("headerAddress"));
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        rowLay->addWidget(value, 1);
        headerLay_->addWidget(row);
    }
    auto* bal = new QWidget;
    auto* balLay = new QHBoxLayout(bal);
    balLay->setContentsMargins(0, 4, 0, 0);
    QLabel* word = common::label(strings::t(fmt::moneyBelow(c.balance) ? "advance" : "udhaar"), 13.5,
                                 QFont::DemiBold, theme::muted);
    word->setObjectName(QStringLiteral("balanceWord"));
    balLay->addWidget(word, 1);
    auto* figure = new BalanceText(c.balance, 20, true);
    figure->setObjectName(QStringLiteral("headerBalance"));
    balLay->addWidget(figure);
    headerLay_->addWidget(bal);
}

QWidget* CustomerDetailPage::build(const CustomerData& d) {
    if (!content_) makeContent();
    appBar()->setTitle(d.customer.name);
    export_->setTitle(d.customer.name + QLatin1Char(' ') + strings::t("statement"));
    fillHeader(d.customer);
    shownLedger_ = customers::ledgerShown(d.ledger);
    ledger_->setRows(shownLedger_);
    ledgerStack_->setCurrentWidget(shownLedger_.isEmpty() ? ledgerEmpty_ : ledger_->parentWidget());
    cutNote_->setVisible(d.ledgerCut());
    if (d.ledgerCut())
        cutText_->setText(strings::t("ledger_cut_note", {{"n", QString::number(d.ledger.size())}}));
    cylinders_->set(d);
    prices_->set(d);
    return content_;
}

void CustomerDetailPage::openEntry(const LedgerEntry& e) {
    // The opening line is no document.
    if (!e.id) return;
    if (e.kind == QLatin1String("sale")) {
        nav::push(this, pages::saleDetail(*e.id));
    } else if (e.kind == QLatin1String("payment")) {
        pages::showPayment(this, *e.id);
    }
}

void CustomerDetailPage::edit() {
    std::optional<CustomerData> d = record();
    if (!d) return;
    QPointer<CustomerDetailPage> self(this);
    nav::push<qint64>(this, new CustomerFormPage(d->customer), [self](std::optional<qint64> id) {
        if (self && id && *id == -1) nav::pop(self);
    });
}

void CustomerDetailPage::shareStatement() {
    std::optional<CustomerData> d = record();
    AppState* app = shared::appState(this);
    if (!d || !app) return;
    const QString name = Receipts::statementName(d->customer);
    const Customer customer = d->customer;
    const qint64 id = id_;
    QPointer<CustomerDetailPage> self(this);
    // The statement holds the whole ledger, whatever the page shows of it.
    common::await(this, Repo::run([id] { return Repo::ledger(id); }),
                  [self, customer, name, app](const QList<LedgerEntry>& ledger) {
                      if (!self) return;
                      common::await(self.data(), Receipts::statementPdf(customer, ledger, *app),
                                    [self, name](const QByteArray& pdf) {
                                        if (self)
                                            common::await(self.data(), Receipts::sharePdf(pdf, name),
                                                          [](const QString&) {});
                                    });
                  });
}

}  // namespace tankora
