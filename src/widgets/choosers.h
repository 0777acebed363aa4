#pragma once
// Choosers and steppers: choice chips, the period bar, the date button, the quantity
// stepper. None keeps a value of its own: a click reports through its signal or
// callback, and the screen stores the value and sets it back (setSelected, setValue,
// setDate).
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/fmt.h"
#include "widgets/icons.h"

class QHBoxLayout;
class QAbstractButton;

namespace tankora {

// A row of choice chips, 6 apart, wrapping onto further rows when it does not fit, so
// that no chip is ever cut at the edge.
class ChoiceChips : public QWidget {
    Q_OBJECT
  public:
    ChoiceChips(const QStringList& labels, int selected, QMargins inset = QMargins(),
                QWidget* parent = nullptr);
    void setLabels(const QStringList& labels);
    QStringList labels() const { return labels_; }
    void setSelectedIndex(int i);
    int selectedIndex() const { return selected_; }
    QAbstractButton* chip(int i) const;
    int count() const { return int(chips_.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  signals:
    // Any chip clicked, the selected one too.
    void clicked(int index);

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void rebuild();
    // The chips' places at `width`, row after row.
    std::vector<QRect> places(int width) const;

    QStringList labels_;
    int selected_;
    QMargins inset_;
    std::vector<QAbstractButton*> chips_;
};

// ChoiceChips over values of any type: `label` names a value, `onChanged` hears clicks.
template <class T>
class ChoiceRow : public ChoiceChips {
  public:
    ChoiceRow(std::vector<T> values, const T& selected, std::function<QString(const T&)> label,
              std::function<void(const T&)> onChanged, QMargins inset = QMargins(), QWidget* parent = nullptr)
        : ChoiceChips(labelsOf(values, label), indexIn(values, selected), inset, parent),
          values_(std::move(values)),
          onChanged_(std::move(onChanged)) {
        QObject::connect(this, &ChoiceChips::clicked, this, [this](int i) {
            if (onChanged_ && i >= 0 && i < int(values_.size())) onChanged_(values_[size_t(i)]);
        });
    }
    void setSelected(const T& v) { setSelectedIndex(indexIn(values_, v)); }
    const std::vector<T>& values() const { return values_; }

  private:
    static QStringList labelsOf(const std::vector<T>& values, const std::function<QString(const T&)>& label) {
        QStringList out;
        for (const T& v : values) out << (label ? label(v) : QString());
        return out;
    }
    static int indexIn(const std::vector<T>& values, const T& v) {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == v) return int(i);
        return -1;
    }

    std::vector<T> values_;
    std::function<void(const T&)> onChanged_;
};

// Today, Last 7 days, This month, All; 12 clear at left and right.
class PeriodBar : public ChoiceRow<Period> {
  public:
    PeriodBar(Period period, std::function<void(const Period&)> onChanged, QWidget* parent = nullptr);
};

// An outlined button with a calendar icon and fmt::fDay of the date. A click opens a
// date picker over the window (1 January 2015 to 365 days after the click); choosing a
// day reports that day at the current time of day.
class DateButton : public QWidget {
    Q_OBJECT
  public:
    explicit DateButton(const QDateTime& date, QWidget* parent = nullptr);
    void setDate(const QDateTime& date);
    QDateTime date() const { return date_; }
    QString text() const;

    // The clock the picker reads (tests pin it).
    void setNow(std::function<QDateTime()> now);
    // The day chosen, at the time of day of `now`, milliseconds 0, local time.
    static QDateTime combine(const QDate& day, const QDateTime& now);
    // The days the picker offers when opened at `now`.
    static QDate firstDay();
    static QDate lastDay(const QDateTime& now);

    // Opens the picker (what a click does); returns its content (buttons okButton,
    // cancelButton; the calendar is a QCalendarWidget).
    QWidget* openPicker();

  signals:
    void changed(const QDateTime& date);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    // Reached from the keyboard, it shows the kit's one focus ring.
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    QSize sizeHint() const override;

  private:
    QDateTime date_;
    std::function<QDateTime()> now_;
};

// minus / value / plus. Minus only while value > min; the value box asks for a whole
// number (accepted when not below min); plus has no upper limit. From the keyboard the
// value box steps with Up and Down, and a digit typed on it opens the question with
// that digit in place of the value, so a count is typed straight in.
class QtyStepper : public QWidget {
    Q_OBJECT
  public:
    QtyStepper(int value, int min, QColor color, const QString& label, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return value_; }
    int minimum() const { return min_; }
    void setLabel(const QString& label) { label_ = label; }
    QAbstractButton* minusButton() const { return minus_; }
    QAbstractButton* valueButton() const { return box_; }
    QAbstractButton* plusButton() const { return plus_; }
    QSize sizeHint() const override { return {126, 40}; }

  signals:
    void changed(int value);

  protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void ask(const QString& typed = QString());

    int value_;
    int min_;
    QColor color_;
    QString label_;
    QAbstractButton* minus_;
    QAbstractButton* box_;
    QAbstractButton* plus_;
};

// The label (13, bold, muted, cut with an ellipsis) and, 8 to its right, a QtyStepper
// with minimum 0 titled by the label.
class StepperRow : public QWidget {
    Q_OBJECT
  public:
    StepperRow(const QString& label, int value, QColor color, QWidget* parent = nullptr);
    QtyStepper* stepper() const { return stepper_; }
    void setValue(int v);

  signals:
    void changed(int value);

  private:
    QtyStepper* stepper_;
};

}  // namespace tankora
