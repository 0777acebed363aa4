#pragma once
// The desktop's secret service on Linux (GNOME Keyring, KWallet and others speak it),
// through libsecret: one item in the default collection per stored sign-in, found by
// the random id the token file names. Every call blocks until the service answers.
#include <QString>

#include <optional>

namespace tankora::secret_service {

// True when a secret service answers on the session bus.
bool available();
// Stores `secret` under `id`, replacing an item of the same id. False when refused.
bool store(const QString& id, const QString& secret);
// The secret stored under `id`; none when there is none or no service answers.
std::optional<QString> lookup(const QString& id);
// Removes the item of `id`, if any.
void clear(const QString& id);

}  // namespace tankora::secret_service
