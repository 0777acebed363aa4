/*
 * Shows a download's progress in a frame that cannot be dismissed. The bar sweeps while no
 * progress is known and fills to the given fraction afterwards, and the line under it is rebuilt
 * from the version, the fraction and the size on each setValue.
 */
#include "ui/updates/progress_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "ui/updates/update_texts.h"
#include "widgets/text_label.h"

namespace tankora {

UpdateProgressBar::UpdateProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A tick of about 16 ms drives the sweep until progress is known.
    timer_ = startTimer(16);
}

void UpdateProgressBar::setValue(double v) {
    value_ = std::clamp(v, 0.0, 1.0);
    // The timer stops at the first value above zero.
    if (value_ > 0 && timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    update();
}

void UpdateProgressBar::timerEvent(QTimerEvent*) {
    // The phase runs from 0 to 119, one sweep per 120 ticks, roughly 1.9 s.
    phase_ = (phase_ + 1) % 120;
    update();
}

void UpdateProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    p.setBrush(theme::color(theme::line));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(theme::color(theme::accentOrange));
    p.setClipRect(r);
    if (value_ > 0) {
        p.drawRoundedRect(QRectF(0, 0, r.width() * value_, r.height()), 4, 4);
    } else {
        // A third of the track sweeping from left to right.
        const double w = r.width() / 3;
        // x moves from -w, just off the left edge, at phase 0 to almost the full width at phase
        // 119; the clip keeps the overhang inside the track.
        const double x = -w + (r.width() + w) * phase_ / 120.0;
        p.drawRoundedRect(QRectF(x, 0, w, r.height()), 4, 4);
    }
}

ProgressDialog::ProgressDialog(const UpdateInfo& m, QWidget* parent)
    : DialogFrame(
          strings::t("upd_downloading"),
          [] {
              Options o;
              // A running download cannot be dismissed.
              o.dismissible = false;
              return o;
          }(),
          parent),
      manifest_(m) {
    setObjectName(QStringLiteral("updateProgress"));
    bar_ = new UpdateProgressBar;
    bar_->setObjectName(QStringLiteral("progressBar"));
    addWidget(bar_);
    body()->addSpacing(10);
    line_ = common::label(updates_ui::progressLine(m.version, 0, m.size), theme::bodyMedium,
                          {.color = theme::color(theme::muted)});
    line_->setObjectName(QStringLiteral("progressLine"));
    body()->addWidget(line_);
    body()->addSpacing(6);
    auto* note = common::label(strings::t("upd_installing"), 12.5, QFont::Normal, theme::muted);
    note->setObjectName(QStringLiteral("progressNote"));
    body()->addWidget(note);
}

void ProgressDialog::setValue(double v) {
    bar_->setValue(v);
    // The line reads the value back from the bar, so it shows the clamped fraction: an input of
    // 1.4 reads as 1.
    line_->setText(updates_ui::progressLine(manifest_.version, bar_->value(), manifest_.size));
}

double ProgressDialog::value() const {
    return bar_->value();
}

}  // namespace tankora
