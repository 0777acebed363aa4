#pragma once
// Every fixed text is looked up by key, when shown, in one constant table of
// English and Roman Urdu pairs.
#include <QString>

namespace tankora::strings {

// The text of `key` in the current language; a key missing from the table shows as itself.
QString t(const char* key);
QString t(const QString& key);

// "en" or "ur"; anything else is taken as "en".
void setLang(const QString& lang);
QString currentLang();

// The "phone" -> "computer" rewrite of the desktop build; start-up turns it on.
void setDesktopWording(bool on);
bool desktopWording();

// For tests and tooling: whether the table holds `key`, and every key in it.
bool has(const char* key);
QStringList keys();

}  // namespace tankora::strings
