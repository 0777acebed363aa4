#pragma once
// What the host gives the app's layers on Windows before the app starts (Windows only):
// the user's data protection for the sign-in token, the update installer started from
// the checked file while nobody can change it, and the durable file calls of a backup,
// a restore and a delete-all.
namespace tankora::host {

void giveWindowsServices();

}  // namespace tankora::host
