/*
 * Builds the red note that reports a form's failed send: a pale red rounded box holding an error
 * icon and selectable text. setText is the only switch, since a non-empty text shows the note and
 * an empty one hides it. clearOnEdit ties user edits of the given fields to clear().
 */
#include "widgets/form_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "core/theme.h"
#include "widgets/fields.h"
#include "widgets/icons.h"
#include "widgets/text_label.h"

namespace tankora {
namespace {

constexpr QRgb kErrorTint = 0xFFFDECEA;

// The note's pale red box behind the icon and the words.
class ErrorBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::color(theme::errorRed), 1));
        p.setBrush(QColor::fromRgba(kErrorTint));
        // The half-pixel inset puts the 1-pixel border on pixel centres, so it is not clipped at
        // the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

FormError::FormError(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("formError"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new ErrorBox;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(common::iconLabel(icons::error_outline, 18, theme::color(theme::errorRed)), 0,
                   Qt::AlignTop);
    text_ = common::label(QString(), 13, QFont::Medium, theme::errorRed);
    text_->setObjectName(QStringLiteral("formErrorText"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
    outer->addWidget(box);
    // The note starts hidden; only a non-empty setText shows it.
    hide();
}

void FormError::setText(const QString& text) {
    text_->setText(text);
    // Screen readers hear the failure through the widget's name, which follows the shown text.
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}

QString FormError::text() const {
    return text_->text();
}

void FormError::clearOnEdit(std::initializer_list<TxtField*> fields) {
    clearOnEdit(QList<TxtField*>(fields));
}

void FormError::clearOnEdit(const QList<TxtField*>& fields) {
    // Null entries are skipped. TxtField::edited fires only on the user's changes, so code calling
    // setText on a field leaves the note in place.
    for (TxtField* f : fields)
        if (f) connect(f, &TxtField::edited, this, [this] { clear(); });
}

}  // namespace tankora
