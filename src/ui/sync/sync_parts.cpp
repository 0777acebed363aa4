/*
 * Builds the parts both sync views share: the navy header card, the status dot and the optional
 * service-address note. The card lays out an icon box and two labels in a row, leaves an empty
 * layout under them for callers to fill, and paints its own rounded gradient set in by kSide on
 * each side. The dot fills its square with whatever colour it was last given.
 */
#include "ui/sync/sync_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "sync/api_client.h"
#include "widgets/labels.h"
#include "widgets/text_label.h"

namespace tankora {
namespace {

// The panels beside the card stand 10 in from the page's sides; the card lines up.
constexpr int kSide = 10;

}  // namespace

SyncHeaderCard::SyncHeaderCard(const Look& look, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    // Horizontal margins are kSide plus 18: 18 inside the painted card, which itself starts kSide
    // in from the widget's edge.
    outer->setContentsMargins(kSide + 18, 18, kSide + 18, 18);
    outer->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    box_ = new IconBox(look.icon, look.iconColor, 44, 20, QColor(255, 255, 255, 26));
    box_->setObjectName(QStringLiteral("headerIcon"));
    row->addWidget(box_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    common::LabelOptions plain;
    plain.wrap = true;
    title_ = common::label(QString(), look.titleSize, QFont::ExtraBold, theme::white, plain);
    title_->setObjectName(QStringLiteral("headerTitle"));
    common::LabelOptions sub;
    sub.wrap = look.wrapLine;
    // wrapLine selects either wrapping or eliding, so exactly one of the two is on.
    sub.elide = !look.wrapLine;
    sub.color = QColor(255, 255, 255, 179);
    line_ = common::label(QString(), look.lineSize, QFont::Normal, theme::white, sub);
    line_->setObjectName(QStringLiteral("headerLine"));
    texts->addWidget(title_);
    texts->addWidget(line_);
    row->addLayout(texts, 1);
    outer->addLayout(row);
    more_ = new QVBoxLayout;
    more_->setSpacing(9);
    more_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(more_);
}

void SyncHeaderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the left and right edges move in, so the card lines up with the panels beside it and
    // keeps its full height.
    const QRectF r = QRectF(rect()).adjusted(kSide, 0, -kSide, 0);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x02, 0x00, 0x33));
    g.setColorAt(1, QColor(0x1B, 0x1A, 0x66));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 16, 16);
}

StatusDot::StatusDot(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void StatusDot::setColor(const QColor& c) {
    color_ = c;
    // Schedules a repaint with the new colour.
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
}

QLabel* serviceAddressNote() {
    const QString base = ApiClient::builtInBase();
    // Null when the built-in base equals the compiled one, so callers must check before adding the
    // note.
    if (base == ApiClient::compiledBase()) return nullptr;
    QLabel* note =
        common::label(strings::t("service_address", {{"address", base}}), 12, QFont::Normal, theme::muted);
    note->setObjectName(QStringLiteral("serviceAddress"));
    note->setWordWrap(true);
    return note;
}

}  // namespace tankora
