#pragma once
// The figures and save checks of a new purchase, without widgets: what the screen
// shows (total, paid now, payable) and the order in which saving refuses.
#include <QList>
#include <QString>

#include <optional>

#include "data/models.h"

namespace tankora::purchases {

enum class PayMode { full, partial, credit };

// What the new-purchase screen holds while it is edited.
struct PurchaseDraft {
    QList<PurchaseLine> lines;
    PayMode mode = PayMode::full;
    QString amountText;  // the "amount paid now" field, read only in partial mode
    QString note;
    bool hasSupplier = false;
};

// A line counts when it receives a full cylinder or sends an empty.
bool lineUsed(const PurchaseLine& line);
// qty x price, not rounded.
double lineAmount(const PurchaseLine& line);
double total(const QList<PurchaseLine>& lines);
// The total in full mode, 0 on credit, the typed amount (0 when unreadable) in partial.
double paidAmount(const PurchaseDraft& d);
// Shown only above the money tolerance.
double payable(const PurchaseDraft& d);
bool showsPayable(const PurchaseDraft& d);
// The method picker shows only while something is paid now.
bool showsMethod(const PurchaseDraft& d);

// The text key of the first check that refuses the save, or nothing.
std::optional<const char*> saveRefusal(const PurchaseDraft& d);
// The lines that send empties, more than their type holds (as loaded), one text each;
// empty when none does.
QStringList emptiesShort(const QList<PurchaseLine>& lines);
// The whole question for those lines: the texts, a blank line, stock_low_msg.
QString emptiesShortMessage(const QStringList& shortLines);

// Whether leaving the screen would lose input: a used line, a note, or a partial
// amount (blanks count, as typed).
bool draftDirty(const PurchaseDraft& d);

}  // namespace tankora::purchases
