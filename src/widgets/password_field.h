#pragma once
// A password field: a TxtField whose text is hidden, with an eye button at its end
// that shows it in clear and hides it again (an open eye while hidden, a crossed-out
// eye while shown). The text is taken exactly as typed: no filter, no capitals.
#include "widgets/fields.h"

class QAbstractButton;

namespace tankora {

class PasswordField : public TxtField {
    Q_OBJECT
  public:
    explicit PasswordField(const QString& label, Validator validator = {}, QWidget* parent = nullptr);

    bool shown() const { return shown_; }
    void setShown(bool on);
    QAbstractButton* eyeButton() const { return eye_; }

  signals:
    void shownChanged(bool shown);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void placeEye();

    QAbstractButton* eye_ = nullptr;
    bool shown_ = false;
};

}  // namespace tankora
