#pragma once
// Adds a cylinder type or edits one: sold by the cylinder (weight, deposit, full and
// empty counts) or as loose gas by the kilogram, chosen once when the type is made; a
// new type may get its opening stock here. Closes itself after a save and after a
// confirmed deletion.
#include <QWidget>

#include <functional>
#include <optional>

#include "data/models.h"
#include "widgets/form_page.h"

class QAbstractButton;
class QLabel;

namespace tankora {

class SegmentedChoice;
class NumField;
class TxtField;

namespace stock {

// Asks before `type` goes (the question follows its history and stock), then deletes
// it or, with history, hides it, and shows what the repository did. `onAnswer` gets
// true once the user confirmed and the job ended well, false when declined, dismissed
// or the screen went away. A failure is an error toast.
void deleteCylinderType(QWidget* ctx, const CylType& type, std::function<void(bool)> onAnswer);

}  // namespace stock

// The "active" switch: a title with a help line under it and a painted switch at the
// right; a click, Space or Enter flips it.
class SwitchRow : public QAbstractButton {
    Q_OBJECT
  public:
    SwitchRow(const QString& title, const QString& help, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString help_;
};

class TypeFormPage : public FormPage {
    Q_OBJECT
  public:
    explicit TypeFormPage(std::optional<CylType> type = std::nullopt, QWidget* parent = nullptr);

    bool editing() const { return t_.id.has_value(); }
    bool byKg() const { return unit_ == QLatin1String("kg"); }
    // The new type's kind ("" by the cylinder, "kg" by the kilogram).
    void setUnit(const QString& unit);
    // The type as the fields would save it.
    CylType edited() const;

  private:
    void relabel();
    void save();
    void remove();

    CylType t_;
    // The new record's uid, made when the form opens: every try of its save stores one.
    QString uid_;
    QString unit_;
    SegmentedChoice* soldBy_ = nullptr;
    TxtField* name_;
    NumField* kg_;
    NumField* price_;
    NumField* wholesale_;
    NumField* purchase_;
    NumField* deposit_;
    NumField* low_;
    NumField* openGas_ = nullptr;
    NumField* openFull_ = nullptr;
    NumField* openEmpty_ = nullptr;
    QWidget* openCounts_ = nullptr;
    SwitchRow* active_;
};

}  // namespace tankora
