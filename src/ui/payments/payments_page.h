#pragma once
// The collections section: a tab bar over the credit list and the payment history. In
// the shell's section it has no title bar of its own; as a page of its own (from the
// dashboard) it has one, with the Receive action. A tab is built anew each time it is
// shown, so the history starts on today again.
#include <QWidget>

#include "widgets/section_page.h"

namespace tankora {

class AppTabBar;
class CreditList;
class PaymentHistory;

class PaymentsPage : public SectionPage {
    Q_OBJECT
    // The tab shown now (0 the credit list, 1 the history).
    Q_PROPERTY(int tab READ tab)
  public:
    // `tab` 0: the credit list first; 1: the payment history.
    explicit PaymentsPage(bool ownPage, int tab = 0, QWidget* parent = nullptr);

    AppTabBar* tabs() const { return tabs_; }
    int tab() const { return history_ ? 1 : 0; }
    // The tab shown now (the other one is null).
    CreditList* creditList() const { return credit_; }
    PaymentHistory* history() const { return history_; }

  private:
    void showTab(int index);

    AppTabBar* tabs_;
    QWidget* holder_;
    CreditList* credit_ = nullptr;
    PaymentHistory* history_ = nullptr;
};

}  // namespace tankora
