#pragma once
// What the host gives the app's layers on Windows before the app starts (Windows only):
// the user's data protection for the sign-in token, and the update installer started
// from the checked file while nobody can change it.
namespace tankora::host {

void giveWindowsServices();

}  // namespace tankora::host
