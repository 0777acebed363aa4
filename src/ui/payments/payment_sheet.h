#pragma once
// The receipt of one received payment in a sheet over the window: who paid, how much,
// how, and the customer's balance now; print, PDF and share; the sale it came with, or
// delete for a payment on account. A payment still waiting for its number from the
// online shop shows the number once a sync brings it, and prints with it.
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "data/models.h"

class QLabel;

namespace tankora {

class AppState;
class Button;
class KV;

namespace payments {

// Reads the payment (and its customer's current balance) on the worker, then opens the
// sheet over the window of `ctx` while `ctx` is still shown. Nothing opens for a payment
// that no longer exists. `justSaved`: the sheet right after the form saved it (its own
// title, no delete).
void showPaymentSheet(QWidget* ctx, qint64 paymentId, bool justSaved = false);

// The sheet's content (object name paymentSheet); tests reach its parts through it.
class PaymentSheet : public QWidget {
    Q_OBJECT
  public:
    PaymentSheet(QWidget* ctx, const Payment& payment, std::optional<double> balance, const AppState& app,
                 bool justSaved, QWidget* parent = nullptr);

    const Payment& payment() const { return payment_; }

  private:
    // The payment as stored now: a number the online shop gave after the sheet opened
    // is taken over (the rest stays as read when the sheet opened).
    QFuture<Payment> stored() const;
    void adoptNumbers(const Payment& now);
    bool numbered() const;
    // Builds the receipt PDF with the stored number, then hands it and that number on.
    void withPdf(Button* busy, std::function<void(const QByteArray& pdf, const QString& name)> then);
    void print();
    void savePdf();
    void share();
    void openSale();
    void remove();

    QPointer<QWidget> ctx_;
    Payment payment_;
    std::optional<double> balance_;
    const AppState& app_;
    QLabel* sub_;
    KV* saleRow_ = nullptr;
    Button* print_;
    Button* pdf_;
    Button* share_;
    Button* delete_ = nullptr;
};

}  // namespace payments
}  // namespace tankora
