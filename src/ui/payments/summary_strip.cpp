/*
 * Builds a horizontal strip with an icon box in the given colour, a caption stacked over a large
 * figure that takes the spare width, and any trailing widgets appended after them. The background
 * tint and bottom line are painted by hand.
 */
#include "ui/payments/summary_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/theme.h"
#include "widgets/labels.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"

namespace tankora::payments {

SummaryStrip::SummaryStrip(QRgb color, icons::Icon icon, QWidget* parent) : QWidget(parent), color_(color) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(12);
    row_->addWidget(new IconBox(icon, QColor::fromRgba(color), 42, 24));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    caption_ = common::label(QString(), 13, QFont::DemiBold, theme::muted);
    texts->addWidget(caption_);
    common::LabelOptions one;
    // The figure never wraps, so a long amount keeps to one line.
    one.wrap = false;
    figure_ = common::label(QString(), 22, QFont::ExtraBold, color, one);
    texts->addWidget(figure_);
    row_->addLayout(texts, 1);
}

void SummaryStrip::addTrailing(QWidget* w) {
    row_->addWidget(w, 0, Qt::AlignVCenter);
}

void SummaryStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A 7% tint of the strip's colour fills it, and a one-pixel line runs along its bottom edge.
    p.fillRect(rect(), paint::alpha(color_, 0.07));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(theme::line));
}

}  // namespace tankora::payments
