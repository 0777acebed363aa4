#pragma once
// The settings screen's rules that need no widgets: the pairs one profile save stores,
// the receipt paper shown, which groups a role sees, how the groups share the two
// columns, and the support tile's texts.
#include <QString>
#include <QStringList>

#include <vector>

#include "data/app_state.h"
#include "services/support_info.h"

namespace tankora::settings_rules {

// What the profile form holds when Save is pressed.
struct Profile {
    QString shop, owner, phone, address, note, currency;
};

// The seven pairs of one save: the names cleaned (trimmed, blank runs folded), the rest
// trimmed, the currency "Rs" when blank, and "sync_profile_at" = `nowMs` as decimal text.
AppState::Settings profilePairs(const Profile& p, qint64 nowMs);

// The papers in the order the choice shows them, and the one selected for a stored
// "print_paper" ("80" when empty or unknown).
const QStringList& papers();
QString paperShown(const QString& stored);

// The page's groups in page order (the profile card first).
enum class Group {
    profileCard,
    account,
    onlineSync,
    shopProfile,
    language,
    cylinders,
    security,
    printer,
    support,
    backup,
    dangerZone,
    updates,
    about,
};
// The groups a user of `role` sees: a salesman no cylinders and no danger zone, a
// manager no danger zone, an owner all (the account panel shows for every role).
std::vector<Group> groupsFor(const QString& role);

// The column of each group but the profile card (which spans both, on top): the first
// `kLeftGroups` in the left column, the rest in the right. A group begins at every
// section header and at the first item.
inline constexpr int kLeftGroups = 3;
// For a page of items (true: a section header), the group each item belongs to.
std::vector<int> groupOf(const std::vector<bool>& isHeader);

// The support tile: the company, else the translated "help_support"; the phone and
// " · " before "support_sub" when a phone is known.
QString supportTitle(const SupportInfo& info);
QString supportSubtitle(const SupportInfo& info);

// Delete-all's first question: what goes ("delete_all_msg"), then which copies of the
// shop go with it (the app's own, in `dataFolder`) and which stay (those saved elsewhere).
QString deleteAllQuestion(const QString& dataFolder);

}  // namespace tankora::settings_rules
