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

constexpr int kHeight = 34;
constexpr int kPadH = 12;
constexpr int kIcon = 17;
constexpr int kGap = 7;
constexpr double kText = 12.5;

icons::Icon iconOf(SyncState s) {
    switch (s) {
        case SyncState::offline:
            return icons::cloud_off;
        case SyncState::idle:
            return icons::cloud_done;
        case SyncState::syncing:
            return icons::sync;
        case SyncState::error:
            return icons::error_outline;
        case SyncState::signedOut:
            return icons::logout;
    }
    return icons::cloud_off;
}

}  // namespace

SyncChip::SyncChip(bool onDark, SyncService* sync, QWidget* parent)
    : QAbstractButton(parent), onDark_(onDark), sync_(sync ? sync : &SyncService::instance()) {
    setObjectName(QStringLiteral("syncChip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    spinner_ = new Spinner(this);
    spinner_->setFixedSize(kIcon, kIcon);
    spinner_->hide();
    connect(sync_, &SyncService::updated, this, &SyncChip::refresh);
    common::onClick(this, this, [this] { nav::push(this, pages::syncPage(false)); });
    refresh();
}

QString SyncChip::label() const {
    if (!sync_) return strings::t("offline");
    switch (sync_->state()) {
        case SyncState::offline:
            return strings::t("offline");
        case SyncState::idle: {
            QString text = strings::t("st_online");
            if (sync_->pending() > 0) text += QStringLiteral(" · ") + QString::number(sync_->pending());
            return text;
        }
        case SyncState::syncing:
            return strings::t("st_syncing");
        case SyncState::error:
            return strings::t("st_error");
        case SyncState::signedOut:
            return strings::t("st_signed_out");
    }
    return strings::t("offline");
}

void SyncChip::refresh() {
    setText(label());
    const bool spinning = sync_ && sync_->state() == SyncState::syncing;
    spinner_->setVisible(spinning);
    spinner_->move(kPadH, (kHeight - kIcon) / 2);
    setToolTip(strings::t("online_sync"));
    updateGeometry();
    update();
}

QColor SyncChip::foreground() const {
    if (onDark_) return Qt::white;
    if (sync_ && sync_->state() == SyncState::error) return theme::color(theme::errorRed);
    if (sync_ && sync_->state() == SyncState::idle) return theme::color(theme::green);
    return theme::color(theme::muted);
}

QSize SyncChip::sizeHint() const {
    const QFontMetrics fm(theme::font(kText, QFont::DemiBold));
    return {kPadH + kIcon + kGap + fm.horizontalAdvance(text()) + kPadH, kHeight};
}

void SyncChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = foreground();
    QColor fill = onDark_ ? QColor(255, 255, 255, hover_ ? 46 : 30) : fg;
    if (!onDark_) fill.setAlphaF(hover_ ? 0.16 : 0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (!spinner_->isVisible() && sync_)
        icons::paint(p, QRectF(kPadH, (height() - kIcon) / 2.0, kIcon, kIcon), iconOf(sync_->state()), fg,
                     kIcon);
    p.setPen(onDark_ ? QColor(Qt::white) : theme::color(theme::ink));
    p.setFont(theme::font(kText, QFont::DemiBold));
    p.drawText(QRectF(kPadH + kIcon + kGap, 0, width() - kPadH - kIcon - kGap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
    if (focus_look::showRing(this))
        focus_look::paintRing(p, QRectF(rect()), height() / 2.0,
                              onDark_ ? theme::color(theme::navy) : QColor(Qt::white));
}

void SyncChip::focusInEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusInEvent(e);
}

void SyncChip::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusOutEvent(e);
}

void SyncChip::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void SyncChip::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

}  // namespace tankora
