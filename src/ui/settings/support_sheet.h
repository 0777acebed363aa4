#pragma once
// The support sheet: the maker's contact (SupportInfo::current) with buttons to chat,
// to call and to copy the number. It follows the contact while open, so a refresh that
// answers after the sheet has opened shows at once.
#include <QString>
#include <QWidget>

#include "services/support_info.h"

class QLabel;
class QVBoxLayout;

namespace tankora::support {

// The public chat-link service the chat button opens, followed by "/" and the number.
inline constexpr const char* kChatLinkBase = "https://wa.me";

// "https://wa.me/<digits>" for the chat number `digits`.
QString chatLink(const QString& digits);
// "tel:" + `phone` with every character other than digits and "+" removed.
QString callLink(const QString& phone);

// Starts a forced refresh of the contact and opens the sheet over the window of `ctx`
// (the refresh through `fetch`; the online service's own request when empty).
void showSupport(QWidget* ctx, SupportInfo::ConfigFetch fetch = {});

// The sheet's content (object name supportSheet). Its parts: supportCompany,
// supportPhone, supportEmail, supportHours, supportNeedInternet (labels), chatButton,
// callButton and copyButton.
class SupportSheet : public QWidget {
    Q_OBJECT
  public:
    explicit SupportSheet(QWidget* parent = nullptr);

  private:
    void refresh();

    QLabel* company_;
    QWidget* contact_ = nullptr;
    QVBoxLayout* holder_;
};

}  // namespace tankora::support
