#ifdef TANKORA_HAVE_LIBSECRET
// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

#include "sync/secret_service.h"

#ifdef TANKORA_HAVE_LIBSECRET

#include <cstring>

namespace tankora::secret_service {
namespace {

const SecretSchema* schema() {
    // Only the attribute "item" tells our items apart; the schema's name keeps them apart
    // from every other program's.
    static const SecretSchema s = [] {
        SecretSchema x;
        std::memset(&x, 0, sizeof x);
        x.name = "com.kelvarotech.Tankora.SignIn";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0].name = "item";
        x.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return x;
    }();
    return &s;
}

// Errors only say that the service is not there or refused; the caller falls back.
void drop(GError* error) {
    if (error) g_error_free(error);
}

}  // namespace

bool available() {
    GError* error = nullptr;
    // Opening a session is a real call: a bus without the service fails here.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    drop(error);
    if (!service) return false;
    g_object_unref(service);
    return true;
}

bool store(const QString& id, const QString& secret) {
    GError* error = nullptr;
    const QByteArray key = id.toUtf8(), value = secret.toUtf8();
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tankora sign-in",
                                                   value.constData(), nullptr, &error, "item", key.constData(),
                                                   nullptr);
    drop(error);
    return ok;
}

std::optional<QString> lookup(const QString& id) {
    GError* error = nullptr;
    const QByteArray key = id.toUtf8();
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "item", key.constData(), nullptr);
    drop(error);
    if (!value) return std::nullopt;
    QString out = QString::fromUtf8(value);
    secret_password_free(value);
    return out;
}

void clear(const QString& id) {
    GError* error = nullptr;
    const QByteArray key = id.toUtf8();
    (void)secret_password_clear_sync(schema(), nullptr, &error, "item", key.constData(), nullptr);
    drop(error);
}

}  // namespace tankora::secret_service
#endif
