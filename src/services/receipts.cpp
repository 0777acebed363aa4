/*
 * Turns a sale, a payment or a customer's ledger into a pdf::Document and into a plain chat text,
 * then hands the PDF bytes, a saved copy or the text to the installed Platform. Each *Doc builder
 * reads settings and translated texts on the calling thread and assembles blocks from the shared
 * pieces header, row, line and footer, with page() setting the paper and column width from
 * `print_paper`. The matching *Pdf passes that document to renderAsync, so pdf::render runs on a
 * QtConcurrent worker. Money near zero goes through isZeroMoney, balanceLabel and balanceAmount,
 * so a balance prints unsigned and labelled as owing or as an advance. printPdf, sharePdf and
 * shareText each take Platform::current() once per call.
 */
#include "services/receipts.h"

#include "core/fmt.h"
#include "core/strings.h"
#include "data/app_state.h"
#include "services/exporter.h"
#include "services/platform.h"
#include "services/support_info.h"

#include <QCoreApplication>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tankora {

using pdf::Align;
using pdf::BlockPtr;
using pdf::Face;
using pdf::Style;

namespace {

// An amount within the money tolerance of 0 counts as 0 (no due line, no "-0").
bool isZeroMoney(double v) {
    // Both tests defer to fmt's tolerance, so the PDF, the share text and the statement agree on
    // what counts as zero.
    return fmt::moneyEqual(v);
}
// A balance below 0 beyond the money tolerance is an advance; a rounding crumb is not.
bool isAdvance(double balance) {
    return fmt::moneyBelow(balance);
}

// The separator of the share text only; the PDF draws pdf::dashedRule instead.
const QString kRule = QStringLiteral("------------------------");
// The maker's imprint is fixed text of the build, the same on every receipt in either
// language, and never the support contact's company.
const QString kCreditLead = QStringLiteral("Software by ");
const QString kMaker = QStringLiteral("Kelvaro Tech");

// Sales are numbered under the prefix S and payments under R, both formatted by fmt::docRef; the
// same reference becomes the PDF's title.
QString saleRef(const Sale& s) {
    return fmt::docRef(QStringLiteral("S"), s.number);
}
QString paymentRef(const Payment& p) {
    return fmt::docRef(QStringLiteral("R"), p.number);
}

// A sale without a customerId is a walk-in even when a name is stored; a payment has no id to test
// and is judged by its name alone.
QString customerName(const Sale& s) {
    return s.customerId ? s.customerName : strings::t("walk_in");
}
QString customerName(const Payment& p) {
    return p.customerName.isEmpty() ? strings::t("walk_in") : p.customerName;
}

// A weighed line shows its kilograms and hides qty; a line with both kg and qty therefore shows
// only the kilograms.
QString qtyText(const SaleItem& i) {
    return i.kg > 0 ? fmt::num0(i.kg) + QStringLiteral(" kg") : QString::number(i.qty);
}

// The PDF writer wraps at plain blanks only: on paper this one holds its neighbours together.
const QChar kNoBreak(0x00A0);

// A number and its unit ("45.4 kg" in a type name) never parted at a line's end.
QString unitsKept(QString text) {
    // Built once per process. It matches a digit, one or more plain blanks and then the whole word
    // "kg", and the blanks collapse into a single no-break space: "45.4  kg" becomes "45.4",
    // no-break space, "kg".
    static const QRegularExpression numberUnit(QStringLiteral("(\\d) +(kg)\\b"));
    return text.replace(numberUnit, QStringLiteral("\\1") + kNoBreak + QStringLiteral("\\2"));
}

// The empties, "2 x 11.8 kg, 1 x 45.4 kg"; `blank` inside each entry, so the PDF can keep
// every entry on one line.
QString emptiesText(const Sale& s, QChar blank = QLatin1Char(' ')) {
    // Lines without empties are skipped, so the result is empty when there are none; callers test
    // anyEmpties first. With `blank` = kNoBreak, the entry for 2 empties of "11.8 kg" becomes "2 x
    // 11.8 kg" with every blank replaced, while the ", " between entries keeps a plain blank, so
    // the PDF can only wrap there.
    QStringList parts;
    for (const SaleItem& i : s.items) {
        if (!Receipts::hasEmpties(i)) continue;
        QString entry = QString::number(i.emptyQty) + QStringLiteral(" x ") + i.typeName;
        parts << entry.replace(QLatin1Char(' '), blank);
    }
    return parts.join(QStringLiteral(", "));
}

bool anyEmpties(const Sale& s) {
    return std::any_of(s.items.begin(), s.items.end(), &Receipts::hasEmpties);
}

// Only a balance below the tolerance takes the advance label; zero and positive balances take the
// caller's key, so a settled customer reads as owing 0.
QString balanceLabel(double balance, const char* owesKey) {
    return isAdvance(balance) ? strings::t("advance") : strings::t(owesKey);
}
QString balanceAmount(double balance) {
    return fmt::money(isZeroMoney(balance) ? 0.0 : std::fabs(balance));
}

// Runs the rendering on a worker; the future carries render()'s own exception.
QFuture<QByteArray> renderAsync(pdf::Document doc) {
    // `doc` is moved into the lambda, so the worker renders its own copy. Any exception, the PDF
    // writer's or another, is stored in the future and rethrown where the result is read.
    return QtConcurrent::run([doc = std::move(doc)](QPromise<QByteArray>& p) {
        try {
            p.addResult(pdf::render(doc));
        } catch (...) {
            p.setException(std::current_exception());
        }
    });
}

}  // namespace

// ---- Building blocks of a receipt page ----------------------------------------------------

pdf::PageFormat Receipts::paper(const AppState& app) {
    // Only "58", "a5" and "a4" are recognised; an unset or unknown setting falls back to the 80 mm
    // roll. Both roll sizes pass a height of 0, while A5 and A4 are given in points with wider
    // margins.
    const QString v = app.setting(QStringLiteral("print_paper"));
    if (v == QLatin1String("58"))
        return {58 * pdf::kMm, 0, {3 * pdf::kMm, 3 * pdf::kMm, 3 * pdf::kMm, 3 * pdf::kMm}};
    if (v == QLatin1String("a5")) return {419.53, 595.28, {36, 30, 36, 30}};
    if (v == QLatin1String("a4")) return {595.28, 841.89, {48, 40, 48, 40}};
    return {80 * pdf::kMm, 0, {4 * pdf::kMm, 4 * pdf::kMm, 4 * pdf::kMm, 4 * pdf::kMm}};
}

// On sheets the receipt column is capped at 260 or 300 pt, narrower than the page, so a receipt
// keeps a receipt's width; the 0 returned for any other value matches the roll branch of paper().
double Receipts::fit(const AppState& app) {
    const QString v = app.setting(QStringLiteral("print_paper"));
    if (v == QLatin1String("a5")) return 260;
    if (v == QLatin1String("a4")) return 300;
    return 0;  // a roll: the column fills the width between the margins
}

// The address and phone lines appear only when set; the title is uppercased into a navy bar, with
// a gap of 4 pt on each side.
BlockPtr Receipts::header(const AppState& app, const QString& title) {
    std::vector<BlockPtr> b;
    // Texts typed whole into a field read in their own direction, as the field shows them.
    b.push_back(pdf::text(app.displayShop(), {14, Face::bold}, Align::center, pdf::Direction::automatic));
    if (!app.address().isEmpty())
        b.push_back(pdf::text(app.address(), {8}, Align::center, pdf::Direction::automatic));
    if (!app.phone().isEmpty())
        b.push_back(pdf::text(strings::t("phone") + QStringLiteral(": ") + app.phone(), {8}, Align::center));
    b.push_back(pdf::gap(4));
    b.push_back(pdf::bar(title.toUpper(), {9, Face::bold, pdf::kWhite}, pdf::kNavy, 2));
    b.push_back(pdf::gap(4));
    return pdf::stack(std::move(b));
}

// Both receipts build their label and value lines through this, at 8.5 pt unless a size is given;
// bold raises the weight of the whole row.
BlockPtr Receipts::row(const QString& label, const QString& value, bool bold, double size) {
    return pdf::row(label, value, {size, bold ? Face::bold : Face::regular});
}

BlockPtr Receipts::line() {
    return pdf::dashedRule();
}

// The receipt note appears only when set. The credit comes last, after a dashed rule, so it closes
// every receipt.
BlockPtr Receipts::footer(const AppState& app) {
    std::vector<BlockPtr> b;
    b.push_back(pdf::gap(6));
    if (!app.receiptNote().isEmpty())
        b.push_back(pdf::text(app.receiptNote(), {8}, Align::center, pdf::Direction::automatic));
    b.push_back(pdf::text(strings::t("thank_you"), {9, Face::bold}, Align::center));
    b.push_back(line());
    b.push_back(credit());
    return pdf::stack(std::move(b));
}

// The support phone is read when the block is built, on the calling thread, and joined with "  |
// " only when non-empty. The maker's name keeps its own navy bold-oblique style.
BlockPtr Receipts::credit() {
    const Style base{6.5, Face::oblique, pdf::kGrey};
    std::vector<pdf::Span> spans;
    spans.push_back({kCreditLead, base});
    spans.push_back({kMaker, {6.5, Face::boldOblique, pdf::kNavy}});
    const QString phone = SupportInfo::current().value().phone();
    if (!phone.isEmpty()) spans.push_back({QStringLiteral("  |  ") + phone, base});
    return pdf::paragraph(std::move(spans), Align::center);
}

// The reference passed as `title` becomes the document's metadata title, with the shop as author;
// nothing else varies between the sale and payment pages.
pdf::Document Receipts::page(const AppState& app, std::vector<pdf::Item> elements, const QString& title) {
    pdf::Document d;
    d.page = paper(app);
    d.columnWidth = fit(app);
    d.body = std::move(elements);
    d.title = title;
    d.author = app.displayShop();
    return d;
}

// ---- Line tests ---------------------------------------------------------------------------

bool Receipts::isSoldLine(const SaleItem& item) {
    // A line with only empties (qty and kg both 0 or below) is left out of the item table and the
    // text list, yet still counted by anyEmpties.
    return item.qty > 0 || item.kg > 0;
}
bool Receipts::hasEmpties(const SaleItem& item) {
    return item.emptyQty > 0;
}

// ---- Sale -----------------------------------------------------------------------------------

pdf::Document Receipts::saleDoc(const Sale& sale, const AppState& app, std::optional<double> balance) {
    // On paper the order is: header, reference and date, customer, item table, empties, totals,
    // the customer's balance when given, the note, and the footer.
    const QString ref = saleRef(sale);
    std::vector<pdf::Item> e;
    e.push_back(header(app, strings::t("sale_receipt")));
    e.push_back(row(strings::t("receipt_no") + QStringLiteral(": ") + ref, fmt::fDateTime(sale.date)));
    e.push_back(row(strings::t("customer") + QLatin1Char(':'), customerName(sale), true));
    if (!sale.customerPhone.isEmpty())
        e.push_back(row(strings::t("phone") + QLatin1Char(':'), sale.customerPhone));
    e.push_back(line());
    // The header row uses the same 4:2:3:3 shares as each item row below, so the columns line up.
    e.push_back(pdf::columns({{strings::t("item"), 4, Align::left},
                              {strings::t("qty"), 2, Align::center},
                              {strings::t("rate"), 3, Align::right},
                              {strings::t("amount"), 3, Align::right}},
                             {8, Face::bold}));
    e.push_back(pdf::gap(2));
    for (const SaleItem& i : sale.items) {
        if (!isSoldLine(i)) continue;
        // A quantity, rate or amount stays on one line ("12.5 kg" split in two would
        // read as 12.5 of the line above); a long type name wraps.
        e.push_back(pdf::columns({{unitsKept(i.typeName), 4, Align::left},
                                  {qtyText(i), 2, Align::center, true},
                                  {fmt::num0(i.price), 3, Align::right, true},
                                  {fmt::num0(i.amount), 3, Align::right, true}},
                                 {8.5}, 1, 1));
    }
    // The empties are listed once below the table, in grey, with no-break spaces inside each
    // entry.
    if (anyEmpties(sale)) {
        e.push_back(pdf::gap(3));
        e.push_back(
            pdf::text(strings::t("empty_received") + QStringLiteral(": ") + emptiesText(sale, kNoBreak),
                      {8, Face::regular, pdf::kGrey}));
    }
    e.push_back(line());
    e.push_back(row(strings::t("subtotal"), fmt::money(sale.subtotal)));
    // The deposit and discount rows appear only when positive; the discount is stored positive and
    // printed with a leading "- ".
    if (sale.deposit > 0) e.push_back(row(strings::t("security_deposit"), fmt::money(sale.deposit)));
    if (sale.discount > 0)
        e.push_back(row(strings::t("discount"), QStringLiteral("- ") + fmt::money(sale.discount)));
    e.push_back(row(strings::t("total"), fmt::money(sale.total), true, 10));
    e.push_back(row(strings::t("paid"), fmt::money(sale.paid)));
    // For example, a total of 3000 with 2500 paid prints a due row of 500. A difference within the
    // money tolerance prints no due row at all.
    const double due = sale.total - sale.paid;
    if (!isZeroMoney(due)) e.push_back(row(strings::t("due_this_bill"), fmt::money(due), true));
    // Only when a balance is given does a second rule and the running total follow; a walk-in
    // passes none.
    if (balance) {
        e.push_back(line());
        e.push_back(row(balanceLabel(*balance, "total_outstanding"), balanceAmount(*balance), true, 9.5));
    }
    if (!sale.note.isEmpty()) {
        e.push_back(pdf::gap(4));
        e.push_back(pdf::text(strings::t("note") + QStringLiteral(": ") + sale.note, {8}));
    }
    e.push_back(footer(app));
    return page(app, std::move(e), ref);
}

QFuture<QByteArray> Receipts::salePdf(const Sale& sale, const AppState& app, std::optional<double> balance) {
    return renderAsync(saleDoc(sale, app, balance));
}

// The same sections as saleDoc as plain lines, with "*" around the shop, the total and the
// balance. Unlike the PDF, it leaves out the subtotal, the customer's phone and the sale's own
// note.
QString Receipts::saleText(const Sale& sale, const AppState& app, std::optional<double> balance) {
    QStringList l;
    l << QLatin1Char('*') + app.displayShop() + QLatin1Char('*');
    l << strings::t("sale_receipt") + QLatin1Char(' ') + saleRef(sale);
    l << fmt::fDateTime(sale.date);
    l << strings::t("customer") + QStringLiteral(": ") + customerName(sale);
    l << kRule;
    for (const SaleItem& i : sale.items) {
        if (!isSoldLine(i)) continue;
        // Each sold line reads: name, two blanks, quantity, " x ", rate, " = ", amount.
        l << i.typeName + QStringLiteral("  ") + qtyText(i) + QStringLiteral(" x ") + fmt::num0(i.price) +
                 QStringLiteral(" = ") + fmt::num0(i.amount);
    }
    // Plain blanks here: the chat wraps the line as it likes.
    if (anyEmpties(sale)) l << strings::t("empty_received") + QStringLiteral(": ") + emptiesText(sale);
    l << kRule;
    if (sale.deposit > 0)
        l << strings::t("security_deposit") + QStringLiteral(": ") + fmt::money(sale.deposit);
    if (sale.discount > 0) l << strings::t("discount") + QStringLiteral(": -") + fmt::money(sale.discount);
    l << QLatin1Char('*') + strings::t("total") + QStringLiteral(": ") + fmt::money(sale.total) +
             QLatin1Char('*');
    l << strings::t("paid") + QStringLiteral(": ") + fmt::money(sale.paid);
    const double due = sale.total - sale.paid;
    if (!isZeroMoney(due)) l << strings::t("due_this_bill") + QStringLiteral(": ") + fmt::money(due);
    if (balance) {
        l << QLatin1Char('*') + balanceLabel(*balance, "total_outstanding") + QStringLiteral(": ") +
                 balanceAmount(*balance) + QLatin1Char('*');
    }
    if (!app.receiptNote().isEmpty()) l << app.receiptNote();
    l << strings::t("thank_you");
    return l.join(QLatin1Char('\n'));
}

// ---- Payment ----------------------------------------------------------------------------------

pdf::Document Receipts::paymentDoc(const Payment& payment, const AppState& app,
                                   std::optional<double> balance) {
    // There is no item table: the amount received stands out at 11 pt, followed by the method and
    // any note.
    const QString ref = paymentRef(payment);
    std::vector<pdf::Item> e;
    e.push_back(header(app, strings::t("payment_receipt")));
    e.push_back(row(strings::t("receipt_no") + QStringLiteral(": ") + ref, fmt::fDateTime(payment.date)));
    e.push_back(row(strings::t("customer") + QLatin1Char(':'), customerName(payment), true));
    e.push_back(line());
    e.push_back(row(strings::t("amount_received"), fmt::money(payment.amount), true, 11));
    e.push_back(row(strings::t("payment_method"), fmt::methodLabel(payment.method)));
    if (!payment.note.isEmpty()) e.push_back(row(strings::t("note"), payment.note));
    if (balance) {
        e.push_back(line());
        e.push_back(row(balanceLabel(*balance, "remaining_balance"), balanceAmount(*balance), true, 9.5));
    }
    e.push_back(footer(app));
    return page(app, std::move(e), ref);
}

QFuture<QByteArray> Receipts::paymentPdf(const Payment& payment, const AppState& app,
                                         std::optional<double> balance) {
    return renderAsync(paymentDoc(payment, app, balance));
}

// The closing "*" comes before the method in parentheses, so only the label and the amount show
// bold.
QString Receipts::paymentText(const Payment& payment, const AppState& app, std::optional<double> balance) {
    QStringList l;
    l << QLatin1Char('*') + app.displayShop() + QLatin1Char('*');
    l << strings::t("payment_receipt") + QLatin1Char(' ') + paymentRef(payment);
    l << fmt::fDateTime(payment.date);
    l << strings::t("customer") + QStringLiteral(": ") + customerName(payment);
    l << QLatin1Char('*') + strings::t("amount_received") + QStringLiteral(": ") +
             fmt::money(payment.amount) + QStringLiteral("* (") + fmt::methodLabel(payment.method) +
             QLatin1Char(')');
    if (balance)
        l << balanceLabel(*balance, "remaining_balance") + QStringLiteral(": ") + balanceAmount(*balance);
    l << strings::t("thank_you");
    return l.join(QLatin1Char('\n'));
}

// ---- Statement --------------------------------------------------------------------------------

QString Receipts::ledgerTitle(const LedgerEntry& e) {
    // "sale" and "purchase" serve as translation keys themselves; any kind other than these three
    // is written as a payment. trimmed() removes only blanks at either end.
    if (e.kind == QLatin1String("opening")) return strings::t("opening_balance");
    if (e.kind == QLatin1String("sale") || e.kind == QLatin1String("purchase")) {
        QString s = strings::t(e.kind) + QLatin1Char(' ') + e.ref;
        if (!e.detail.isEmpty()) s += QStringLiteral(" - ") + e.detail;
        return s;
    }
    return (strings::t("payment") + QLatin1Char(' ') + e.ref + QStringLiteral(" - ") + e.detail).trimmed();
}

QString Receipts::statementName(const Customer& customer) {
    // The customer's name goes in raw and may hold "/" or ":"; sharePdf cleans it before it
    // becomes a file name.
    return QStringLiteral("Statement-") + customer.name;
}

pdf::Document Receipts::statementDoc(const Customer& customer, const QList<LedgerEntry>& entries,
                                     const AppState& app, const QDateTime& now) {
    // Passing a valid `now` fixes the time printed in the heading; otherwise it is the moment of
    // building.
    const QDateTime at = now.isValid() ? now : QDateTime::currentDateTime();

    // The heading, drawn again at the top of every page.
    std::vector<BlockPtr> shop;
    shop.push_back(
        pdf::text(app.displayShop(), {16, Face::bold, pdf::kNavy}, Align::left, pdf::Direction::automatic));
    if (!app.address().isEmpty())
        shop.push_back(pdf::text(app.address(), {9}, Align::left, pdf::Direction::automatic));
    if (!app.phone().isEmpty()) shop.push_back(pdf::text(app.phone(), {9}));
    std::vector<BlockPtr> title;
    title.push_back(pdf::text(strings::t("statement").toUpper(), {13, Face::bold}, Align::right));
    title.push_back(pdf::text(fmt::fDateTime(fmt::toDb(at)), {9}, Align::right));

    std::vector<BlockPtr> head;
    // The shop block is placed on the left and the title and time on the right, on each page.
    head.push_back(pdf::beside(pdf::stack(std::move(shop)), pdf::stack(std::move(title))));
    head.push_back(pdf::gap(8));
    QString who = customer.name;
    if (!customer.phone.isEmpty()) who += QStringLiteral("  |  ") + customer.phone;
    head.push_back(pdf::text(who, {11, Face::bold}));
    if (!customer.address.isEmpty())
        head.push_back(pdf::text(customer.address, {9}, Align::left, pdf::Direction::automatic));
    head.push_back(pdf::gap(8));

    pdf::Table t;
    // Shares 2:4.5:2:2:2.2 of the width: the detail column is the widest, the balance a little
    // wider than debit and credit.
    t.shares = {2, 4.5, 2, 2, 2.2};
    t.aligns = {Align::left, Align::left, Align::right, Align::right, Align::right};
    // 5 pt of inner space on all four sides of every cell.
    t.cellPad = 5;
    t.cellPadV = 5;
    // The credit column holds payments received: not `credit`, whose Roman Urdu names
    // buying on credit (udhaar), the opposite of what the column shows.
    t.head = {strings::t("date"), strings::t("detail"), strings::t("debit"), strings::t("statement_credit"),
              strings::t("balance")};
    for (const LedgerEntry& e : entries) {
        const bool opening = e.kind == QLatin1String("opening");
        // A running balance within a rounding crumb of 0 shows as 0, never "-0".
        const double bal = isZeroMoney(e.balance) ? 0.0 : e.balance;
        // The opening row has no date. Debit and credit stay blank unless positive, while the
        // balance is always printed.
        t.rows.push_back({opening ? QString() : fmt::fDate(e.date), ledgerTitle(e),
                          e.debit > 0 ? fmt::num0(e.debit) : QString(),
                          e.credit > 0 ? fmt::num0(e.credit) : QString(), fmt::num0(bal)});
    }

    // The closing line uses customer.balance, not the last row's running balance; the two are not
    // compared here.
    const QString closing = balanceLabel(customer.balance, "total_outstanding") + QStringLiteral(": ") +
                            balanceAmount(customer.balance);

    pdf::Document d;
    // The statement is always A4 with 28 pt margins, whatever `print_paper` says.
    d.page = {595.28, 841.89, {28, 28, 28, 28}};
    d.pageHeader = std::move(head);
    d.body.push_back(std::move(t));
    d.body.push_back(pdf::gap(10));
    d.body.push_back(pdf::text(closing, {12, Face::bold}, Align::right));
    // The credit block is built once and shared by every page's footer through the lambda's copy;
    // each page adds "page/pages" on its right.
    const BlockPtr creditLine = credit();
    d.pageFooter = [creditLine](int pageNo, int pages) {
        return pdf::beside(creditLine,
                           pdf::text(QString::number(pageNo) + QLatin1Char('/') + QString::number(pages),
                                     {7, Face::regular, pdf::kGrey}, Align::right));
    };
    d.title = strings::t("statement") + QStringLiteral(" - ") + customer.name;
    d.author = app.displayShop();
    return d;
}

QFuture<QByteArray> Receipts::statementPdf(const Customer& customer, const QList<LedgerEntry>& entries,
                                           const AppState& app, const QDateTime& now) {
    return renderAsync(statementDoc(customer, entries, app, now));
}

// ---- Printing and sharing -------------------------------------------------------------------

QFuture<bool> Receipts::printPdf(const QByteArray& pdf, const QString& jobName) {
    // A plain forward: the dialog, the printing and the error reporting belong to the platform.
    return Platform::current()->printPdf(pdf, jobName);
}

QFuture<QString> Receipts::sharePdf(const QByteArray& pdf, const QString& name) {
    // A name made from a customer's name may hold "/" or ":"; cleaned as export
    // file names are, it can never turn into a path.
    QString safe = exporter::safeFileName(name);
    // safeFileName can leave nothing of a name made only of unsafe characters; the fixed name
    // keeps the file from being called just ".pdf".
    if (safe.isEmpty()) safe = QStringLiteral("Tankora");
    // `told` holds this platform, so the notice goes to the platform that saved the copy even if
    // another is installed before the save finishes.
    std::shared_ptr<Platform> platform = Platform::current();
    auto told = [platform](QString path) {
        if (!path.isEmpty())
            platform->notify(strings::t("pdf_saved_to", {{"path", path}}));
        return path;
    };
    QFuture<QString> saved = platform->saveCopy(pdf, safe + QStringLiteral(".pdf"));
    // The notice is a toast: it follows on the application's (UI) thread.
    if (QCoreApplication* app = QCoreApplication::instance()) return saved.then(app, told);
    // Without an application instance the continuation has no thread to be sent to and runs
    // wherever the save completes.
    return saved.then(told);
}

void Receipts::shareText(const QString& text) {
    std::shared_ptr<Platform> platform = Platform::current();
    // The clipboard is set before the notice, so the toast only ever follows a completed copy.
    platform->setClipboardText(text);
    platform->notify(strings::t("text_copied"));
}

}  // namespace tankora
