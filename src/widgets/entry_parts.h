#pragma once
// What the two entry screens (a new sale, a new purchase) are built of alike: the two
// columns (the party card and the line cards at left, the payment and its save button at
// right), a line card's price chip, stepper rows and foot, the payment panel and its date
// button, and the save that puts the stored document's detail in the screen's place.
#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tankora {

class Button;
class DateButton;
class Panel;
class SectionHeader;
class StepperRow;
class WideSplit;

namespace entry {

// Left: `party` on a panel, `linesTitle`, and `cards` in a grid ("lineGrid") of tiles at
// least 280 wide; right: the title "payment", `payment`, and `save` under it, pinned
// under the scrolling column so it is always in view.
WideSplit* columns(QWidget* party, SectionHeader* linesTitle, const std::vector<QWidget*>& cards,
                   QWidget* payment, Button* save);

// The filled save button ("saveButton") with a check mark; a click runs `onSave`.
Button* saveButton(QWidget* ctx, std::function<void()> onSave);

// A line's outlined price chip ("priceChip") with an edit mark; a click runs `onClick`.
Button* priceChip(QWidget* ctx, std::function<void()> onClick);

// A line's stepper row named `name`; each change goes to `onChange` under the failure
// guard.
StepperRow* stepperRow(QWidget* ctx, const QString& label, QColor color, const QString& name,
                       std::function<void(int)> onChange);

// A used line's foot: a divider over `label` at left and `amount` at right.
QWidget* lineFoot(QLabel* label, QLabel* amount);

// The payment panel ("paymentPanel", 14 in); its rows, 10 apart, go into `*rows`.
Panel* paymentPanel(QVBoxLayout** rows);

// The date button ("dateButton") showing `*date`; a picked day becomes `*date`, which
// must outlive the button.
DateButton* dateButton(QDateTime* date);

// Stores a new document: `job` gives its id; then the toast `savedKey` shows and
// `detail(id)` takes the screen's place. After a failure (shown as an error toast)
// `afterFailure` runs, so the entry, kept as typed, can be saved again.
void store(QWidget* page, QFuture<qint64> job, const char* savedKey, std::function<QWidget*(qint64)> detail,
           std::function<void()> afterFailure);

}  // namespace entry
}  // namespace tankora
