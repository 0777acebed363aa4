/*
 * Builds the support sheet and the two links its buttons open. The constructor lays out a fixed
 * head (icon, translated title, company label) and an empty holder layout, connects to the shared
 * SupportInfo holder's changed signal and calls refresh once. Each refresh replaces the contact
 * widget in the holder with one built from the current info. showSupport starts a forced fetch
 * before it creates the sheet, so an answer that arrives later reaches the open sheet through that
 * signal.
 */
#include "ui/settings/support_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "services/platform.h"
#include "ui/pages.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/labels.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora::support {

QString chatLink(const QString& digits) {
    // The number is appended as given, with no filtering, unlike callLink.
    return QLatin1String(kChatLinkBase) + u'/' + digits;
}

QString callLink(const QString& phone) {
    QString kept;
    // Only ASCII digits and '+' are kept, wherever they stand: "+1 (555) 01-23" gives
    // "tel:+15550123", and an empty phone gives "tel:" alone.
    for (QChar c : phone)
        if ((c >= u'0' && c <= u'9') || c == u'+') kept += c;
    return QStringLiteral("tel:") + kept;
}

SupportSheet::SupportSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("supportSheet"));
    setMinimumWidth(440);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(22, 20, 22, 22);
    lay->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconBox(icons::support_agent, theme::color(theme::green), 44, 20), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(common::label(strings::t("help_support"), theme::bodySmall));
    company_ = common::label(QString(), theme::titleLarge);
    company_->setObjectName(QStringLiteral("supportCompany"));
    titles->addWidget(company_);
    titles->addStretch();
    head->addLayout(titles, 1);
    lay->addLayout(head);

    QLabel* intro = common::label(strings::t("support_intro"), theme::bodyMedium);
    intro->setObjectName(QStringLiteral("supportIntro"));
    lay->addWidget(intro);

    holder_ = new QVBoxLayout;
    holder_->setSpacing(0);
    lay->addLayout(holder_);

    // The sheet is the connection's context, so the connection ends when the sheet is destroyed
    // and refresh never runs on a deleted sheet.
    connect(&SupportInfo::current(), &SupportInfoHolder::changed, this, &SupportSheet::refresh);
    // This first call fills the sheet before any change arrives; contact_ is still null here.
    refresh();
}

void SupportSheet::refresh() {
    const SupportInfo info = SupportInfo::current().value();
    company_->setText(info.company());
    company_->setVisible(!info.company().isEmpty());

    // The contact part is passive: made anew on every change.
    delete contact_;
    // Created without a parent; holder_->addWidget at the end reparents it to the sheet.
    contact_ = new QWidget;
    auto* col = new QVBoxLayout(contact_);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(6);
    common::LabelOptions centred;
    centred.align = Qt::AlignCenter;
    const auto line = [&](const QString& text, const char* name, const theme::TextStyle& style) {
        // An empty text adds no label at all, so a missing email or hours leaves no blank gap.
        if (text.isEmpty()) return;
        QLabel* l = common::label(text, style, centred);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(l);
    };
    // The internet notice shows only when phone, chat number and email are all empty; hours alone
    // do not count as a contact.
    if (info.phone().isEmpty() && info.whatsapp().isEmpty() && info.email().isEmpty()) {
        common::LabelOptions grey = centred;
        grey.color = theme::color(theme::muted);
        QLabel* need = common::label(strings::t("support_need_internet"), theme::bodyMedium, grey);
        need->setObjectName(QStringLiteral("supportNeedInternet"));
        col->addSpacing(8);
        col->addWidget(need);
    } else {
        line(info.phone(), "supportPhone", theme::TextStyle{24, QFont::Black, theme::navy});
        line(info.email(), "supportEmail", theme::bodyMedium);
        line(info.hours(), "supportHours", theme::bodySmall);
        col->addSpacing(10);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        if (!info.whatsapp().isEmpty()) {
            auto* chat = new Button(Button::Kind::filled, QStringLiteral("WhatsApp"), icons::chat);
            chat->setObjectName(QStringLiteral("chatButton"));
            chat->setColor(theme::color(theme::green));
            chat->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Built once per refresh and captured by value, so a click opens the link of the info
            // shown, not of a later one.
            const QString link = chatLink(info.whatsapp());
            common::onClick(chat, this, [link] { Platform::current()->openLink(link); });
            buttons->addWidget(chat, 1);
        }
        // Call and copy both need the phone, so a chat number without a phone shows only the chat
        // button.
        if (!info.phone().isEmpty()) {
            auto* call = new Button(Button::Kind::outlined, strings::t("call"), icons::phone);
            call->setObjectName(QStringLiteral("callButton"));
            call->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const QString link = callLink(info.phone());
            common::onClick(call, this, [link] { Platform::current()->openLink(link); });
            buttons->addWidget(call, 1);

            auto* copy = new Button(Button::Kind::outlined, QString(), icons::content_copy);
            copy->setObjectName(QStringLiteral("copyButton"));
            copy->setToolTip(strings::t("copy"));
            copy->setAccessibleName(strings::t("copy"));
            const QString phone = info.phone();
            common::onClick(copy, this, [this, phone] {
                Platform::current()->setClipboardText(phone);
                common::showToast(this, phone);
            });
            // Stretch 0 keeps the icon-only copy button at its own size while chat and call share
            // the rest of the row.
            buttons->addWidget(copy, 0);
        }
        col->addLayout(buttons);
    }
    holder_->addWidget(contact_);
}

void showSupport(QWidget* ctx, SupportInfo::ConfigFetch fetch) {
    // Every opening asks the service again; the open sheet follows the answer.
    (void)SupportInfo::refresh(fetch ? fetch : pages::supportFetch(), true);
    common::showAppSheet(new SupportSheet, ctx);
}

}  // namespace tankora::support
