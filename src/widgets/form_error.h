#pragma once
// The failure of a form that sends (log-in, sign-up, a reset, an e-mail change): a red
// note above the form's button that stays until the user acts on the form (types in one
// of its fields, or sends again), so the words are there to read however long they are.
// A toast of two seconds is gone before a person has read why.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>

class QLabel;

namespace tankora {

class TxtField;

class FormError : public QWidget {
    Q_OBJECT
  public:
    explicit FormError(QWidget* parent = nullptr);
    // Shows `text`; an empty text hides the note.
    void setText(const QString& text);
    QString text() const;
    void clear() { setText(QString()); }
    // Clears the note when the user changes any of `fields`.
    void clearOnEdit(std::initializer_list<TxtField*> fields);
    void clearOnEdit(const QList<TxtField*>& fields);

  private:
    QLabel* text_ = nullptr;
};

}  // namespace tankora
