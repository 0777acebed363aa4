/*
 * A pill-shaped button showing the sync service's state: sync_chip::look turns the state, the
 * pending count and the ground (dark or light) into an icon, a text and a colour. The constructor
 * connects the service's updated signal to refresh, which stores that look in look_, sets it as
 * the button text and shows the spinner only when the look has no icon. sizeHint and paintEvent
 * both read the text, so refresh also updates the geometry and repaints. A click opens the sync
 * page through the navigator.
 */
#include "ui/sync/sync_chip.h"

#include <QFocusEvent>
#include <QPainter>

#include "core/strings.h"
#include "core/theme.h"
#include "sync/sync_service.h"
#include "ui/pages.h"
#include "widgets/click.h"
#include "widgets/icons.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

constexpr int kHeight = 30;
constexpr int kPadH = 11;
constexpr int kIcon = 14;
constexpr int kSpinner = 13;
constexpr int kGap = 6;
constexpr double kText = 11;
constexpr QRgb kLightGround = 0xFFECECF7;

QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

namespace sync_chip {

// SyncState::offline breaks out of the switch to the final return, as would any value the switch
// does not list. An idle state with pending 3 reads the st_online text followed by " · 3"; with 0
// or fewer pending there is no suffix.
Look look(SyncState state, int pending, bool onDark) {
    switch (state) {
        case SyncState::offline:
            break;
        case SyncState::idle: {
            QString text = strings::t("st_online");
            if (pending > 0) text += QStringLiteral(" · ") + QString::number(pending);
            return {icons::cloud_done, text, onDark ? QColor(0x5B, 0xE4, 0x9B) : QColor(0x2E, 0x7D, 0x32)};
        }
        case SyncState::syncing:
            return {icons::none, strings::t("st_syncing"), onDark ? white(1) : QColor(0x02, 0x00, 0x33)};
        case SyncState::error:
            return {icons::cloud_off, strings::t("st_error"), QColor(0xFF, 0xA3, 0x6B)};
        case SyncState::signedOut:
            return {icons::login, strings::t("st_signed_out"), QColor(0xFF, 0x9A, 0x8A)};
    }
    return {icons::cloud_off, strings::t("offline"), onDark ? white(0.7) : QColor(0x6B, 0x6E, 0x85)};
}

}  // namespace sync_chip

SyncChip::SyncChip(bool onDark, SyncService* sync, QWidget* parent)
    : KeyButton(Enter::clicks, parent), onDark_(onDark), sync_(sync ? sync : &SyncService::instance()) {
    setObjectName(QStringLiteral("syncChip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    spinner_ = new Spinner(this);
    spinner_->setFixedSize(kSpinner, kSpinner);
    spinner_->hide();
    connect(sync_, &SyncService::updated, this, &SyncChip::refresh);
    common::onClick(this, this, [this] { nav::push(this, pages::syncPage(false)); });
    // Sets the first look before any updated signal arrives.
    refresh();
}

QString SyncChip::label() const {
    return look_.text;
}

void SyncChip::refresh() {
    look_ = sync_ ? sync_chip::look(sync_->state(), sync_->pending(), onDark_)
                  : sync_chip::look(SyncState::offline, 0, onDark_);
    setText(look_.text);
    spinner_->setColor(look_.color);
    // The spinner takes the icon's slot while syncing, the one look with icons::none.
    spinner_->setVisible(look_.icon == icons::none);
    // Centred vertically: (30 - 13) / 2 = 8 pixels from the top.
    spinner_->move(kPadH, (kHeight - kSpinner) / 2);
    setToolTip(strings::t("online_sync"));
    updateGeometry();
    update();
}

QSize SyncChip::sizeHint() const {
    const QFontMetrics fm(theme::font(kText, QFont::Bold));
    // The icon slot is always counted, so the width is 11 + 14 + 6 + 11 = 42 plus the text's
    // advance.
    return {kPadH + kIcon + kGap + fm.horizontalAdvance(text()) + kPadH, kHeight};
}

void SyncChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = onDark_ ? white(hovered() ? 0.16 : 0.10) : QColor::fromRgba(kLightGround);
    // On the light ground, hover darkens the fill by 4%; on the dark ground it raises the white's
    // alpha from 0.10 to 0.16.
    if (!onDark_ && hovered()) fill = fill.darker(104);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A half-pixel inset keeps the antialiased edge inside the widget, and a radius of half the
    // height rounds the ends into a pill.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (look_.icon != icons::none)
        icons::paint(p, QRectF(kPadH, (height() - kIcon) / 2.0, kIcon, kIcon), look_.icon, look_.color, kIcon);
    p.setPen(look_.color);
    p.setFont(theme::font(kText, QFont::Bold));
    p.drawText(QRectF(kPadH + kIcon + kGap, 0, width() - kPadH - kIcon - kGap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
    if (focus_look::showRing(this))
        focus_look::paintRing(p, QRectF(rect()), height() / 2.0,
                              onDark_ ? theme::color(theme::navy) : QColor(Qt::white));
}

}  // namespace tankora
