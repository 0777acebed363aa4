#pragma once
// The shop's documents for customers: the sale and payment receipts (a one-page PDF
// on the receipt paper of setting `print_paper`, and a plain text for chats), the
// customer statement (A4, as many pages as the ledger needs), and handing them to
// the printer, to a saved copy or to the clipboard.
//
// Every builder reads its texts and settings on the calling thread, so a receipt is
// in the language of that moment; the PDF bytes are then made on a worker thread.
#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

#include "data/models.h"
#include "services/pdf_layout.h"

namespace tankora {

class AppState;

class Receipts {
  public:
    // ---- Sale and payment receipts --------------------------------------------------
    // `balance`: the customer's present balance (> 0 owes the shop, < 0 advance), or
    // none for a walk-in sale or a payment without a customer.

    // The PDF bytes, made off the UI thread; libharu's failures are the future's
    // exception (pdf::PdfError).
    static QFuture<QByteArray> salePdf(const Sale& sale, const AppState& app, std::optional<double> balance);
    static QFuture<QByteArray> paymentPdf(const Payment& payment, const AppState& app,
                                          std::optional<double> balance);
    // The page descriptions behind them (ready to render on any thread).
    static pdf::Document saleDoc(const Sale& sale, const AppState& app, std::optional<double> balance);
    static pdf::Document paymentDoc(const Payment& payment, const AppState& app,
                                    std::optional<double> balance);

    // The share texts: lines joined by "\n", "*" around the lines to show bold.
    static QString saleText(const Sale& sale, const AppState& app, std::optional<double> balance);
    static QString paymentText(const Payment& payment, const AppState& app, std::optional<double> balance);

    // A line is listed as sold when it has cylinders or kilograms.
    static bool isSoldLine(const SaleItem& item);
    // A line took empties back.
    static bool hasEmpties(const SaleItem& item);

    // ---- Customer statement -----------------------------------------------------------

    // The statement of `customer` over `entries` (printed in the order given), on A4;
    // `now` (the current time when invalid) is the time printed in its heading.
    static QFuture<QByteArray> statementPdf(const Customer& customer, const QList<LedgerEntry>& entries,
                                            const AppState& app, const QDateTime& now = {});
    static pdf::Document statementDoc(const Customer& customer, const QList<LedgerEntry>& entries,
                                      const AppState& app, const QDateTime& now = {});
    // The detail column's text of a ledger line ("Sale S-00031 - 2 x 11.8 kg").
    static QString ledgerTitle(const LedgerEntry& e);
    // The name a statement is shared under: "Statement-" + the customer's name.
    static QString statementName(const Customer& customer);

    // The credit line at the foot of every receipt and statement page: the maker's
    // name and, when the support contact has one, its phone.
    static pdf::BlockPtr credit();

    // ---- Printing and sharing (through Platform::current()) ---------------------------

    // The print dialog, then the bytes unchanged to the printer. True when printed,
    // false when cancelled; failures are the future's exception.
    static QFuture<bool> printPdf(const QByteArray& pdf, const QString& jobName);
    // Offers the bytes as a copy named `name` + ".pdf", the name first made safe for a
    // file name; says where it went. The path, or empty when cancelled.
    static QFuture<QString> sharePdf(const QByteArray& pdf, const QString& name);
    // The text to the clipboard, with a notice.
    static void shareText(const QString& text);

  private:
    static pdf::PageFormat paper(const AppState& app);
    static double fit(const AppState& app);
    static pdf::BlockPtr header(const AppState& app, const QString& title);
    static pdf::BlockPtr row(const QString& label, const QString& value, bool bold = false,
                             double size = 8.5);
    static pdf::BlockPtr line();
    static pdf::BlockPtr footer(const AppState& app);
    static pdf::Document page(const AppState& app, std::vector<pdf::Item> elements, const QString& title);
};

}  // namespace tankora
