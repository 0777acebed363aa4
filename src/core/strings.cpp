// Temporary frame until the table lands: the lookups work, the table is empty.
#include "core/strings.h"

#include <QStringList>

namespace tankora::strings {
namespace {
QString g_lang = QStringLiteral("en");
bool g_desktop = false;
}  // namespace
QString t(const char* key) { return QString::fromUtf8(key); }
QString t(const QString& key) { return key; }
void setLang(const QString& lang) { g_lang = lang == QLatin1String("ur") ? lang : QStringLiteral("en"); }
QString currentLang() { return g_lang; }
void setDesktopWording(bool on) { g_desktop = on; }
bool desktopWording() { return g_desktop; }
bool has(const char*) { return false; }
QStringList keys() { return {}; }
}  // namespace tankora::strings
