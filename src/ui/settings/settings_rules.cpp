/*
 * Widget-free helpers behind the settings screen: the key/value pairs one profile save stores, the
 * fallback receipt paper, the groups a role may see, the numbering of page items into groups for
 * the two-column layout, and the texts of the support tile and the delete-all question. Each
 * function reads only its arguments, the fixed lists here and the current translation, so they can
 * be called in any order.
 */
#include "ui/settings/settings_rules.h"

#include <QDir>

#include "core/strings.h"
#include "core/validators.h"

namespace tankora::settings_rules {

AppState::Settings profilePairs(const Profile& p, qint64 nowMs) {
    // Trimmed once so the blank check and the stored value agree: a currency of "  " becomes empty
    // here and is stored as "Rs".
    const QString currency = p.currency.trimmed();
    return {
        {QStringLiteral("shop_name"), validators::cleanText(p.shop)},
        {QStringLiteral("owner_name"), validators::cleanText(p.owner)},
        {QStringLiteral("phone"), p.phone.trimmed()},
        {QStringLiteral("address"), p.address.trimmed()},
        {QStringLiteral("receipt_note"), p.note.trimmed()},
        {QStringLiteral("currency"), currency.isEmpty() ? QStringLiteral("Rs") : currency},
        {QStringLiteral("sync_profile_at"), QString::number(nowMs)},
    };
}

const QStringList& papers() {
    // A function-local static built on the first call and returned by reference, so every caller
    // shares one list in the order the choice shows it.
    static const QStringList all{QStringLiteral("58"), QStringLiteral("80"), QStringLiteral("a5"),
                                 QStringLiteral("a4")};
    return all;
}

QString paperShown(const QString& stored) {
    // QStringList::contains compares case-sensitively by default, so anything not exactly in the
    // list, an empty value included, shows as "80".
    return papers().contains(stored) ? stored : QStringLiteral("80");
}

std::vector<Group> groupsFor(const QString& role) {
    const bool salesman = role == QLatin1String("salesman");
    const bool owner = role == QLatin1String("owner");
    std::vector<Group> out;
    // The list fixes page order. The two checks drop cylinders only for "salesman" and the danger
    // zone for every role but "owner", so an unknown role string sees all groups except the danger
    // zone.
    for (Group g : {Group::profileCard, Group::account, Group::onlineSync, Group::shopProfile, Group::language,
                    Group::cylinders, Group::security, Group::printer, Group::support, Group::backup,
                    Group::dangerZone, Group::updates, Group::about}) {
        if (g == Group::cylinders && salesman) continue;
        if (g == Group::dangerZone && !owner) continue;
        out.push_back(g);
    }
    return out;
}

std::vector<int> groupOf(const std::vector<bool>& isHeader) {
    std::vector<int> out;
    int group = -1;
    for (bool header : isHeader) {
        // `group < 0` opens group 0 at the first item even when it is no header: {false, true,
        // false, true} gives {0, 1, 1, 2}, and {true, false} gives {0, 0}. An empty page gives an
        // empty result.
        if (header || group < 0) ++group;
        out.push_back(group);
    }
    return out;
}

QString supportTitle(const SupportInfo& info) {
    return info.company().isEmpty() ? strings::t("help_support") : info.company();
}

QString supportSubtitle(const SupportInfo& info) {
    const QString sub = strings::t("support_sub");
    // With a phone of "123" the subtitle reads "123 · " followed by the translated "support_sub".
    return info.phone().isEmpty() ? sub : info.phone() + QStringLiteral(" · ") + sub;
}

QString deleteAllQuestion(const QString& dataFolder) {
    // The folder goes into the "folder" placeholder with the platform's own separators, so on
    // Windows it shows backslashes.
    return strings::t("delete_all_msg") + QStringLiteral("\n\n") +
           strings::t("delete_all_copies", {{"folder", QDir::toNativeSeparators(dataFolder)}});
}

}  // namespace tankora::settings_rules
