#ifdef TANKORA_HAVE_LIBSECRET
// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

#include "sync/secret_service.h"

#ifdef TANKORA_HAVE_LIBSECRET

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace tankora::secret_service {
namespace {

// libsecret and what it brings (GIO, libmount, libgcrypt...) would be loaded before main
// on every start, for a sign-in read after the first frame; it is opened on first use
// instead. Without it no secret service answers, and the callers fall back as they do
// when none runs.
struct Lib {
    decltype(&::secret_service_get_sync) serviceGet = nullptr;
    decltype(&::secret_password_store_sync) store = nullptr;
    decltype(&::secret_password_lookup_sync) lookup = nullptr;
    decltype(&::secret_password_free) free = nullptr;
    decltype(&::secret_password_clear_sync) clear = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::g_object_unref) unref = nullptr;
    bool ok = false;
};

const Lib& lib() {
    static const Lib l = [] {
        Lib out;
        // Never unloaded: GLib's types, once registered, stay.
        void* h = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) return out;
        const auto take = [h](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        out.ok = take(out.serviceGet, "secret_service_get_sync") &&
                 take(out.store, "secret_password_store_sync") &&
                 take(out.lookup, "secret_password_lookup_sync") && take(out.free, "secret_password_free") &&
                 take(out.clear, "secret_password_clear_sync") && take(out.errorFree, "g_error_free") &&
                 take(out.unref, "g_object_unref");
        return out;
    }();
    return l;
}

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
    if (error) lib().errorFree(error);
}

}  // namespace

bool available() {
    if (!lib().ok) return false;
    GError* error = nullptr;
    // Opening a session is a real call: a bus without the service fails here.
    SecretService* service = lib().serviceGet(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    drop(error);
    if (!service) return false;
    lib().unref(service);
    return true;
}

bool store(const QString& id, const QString& secret) {
    if (!lib().ok) return false;
    GError* error = nullptr;
    const QByteArray key = id.toUtf8(), value = secret.toUtf8();
    const gboolean ok = lib().store(schema(), SECRET_COLLECTION_DEFAULT, "Tankora sign-in",
                                                   value.constData(), nullptr, &error, "item", key.constData(),
                                                   nullptr);
    drop(error);
    return ok;
}

std::optional<QString> lookup(const QString& id) {
    if (!lib().ok) return std::nullopt;
    GError* error = nullptr;
    const QByteArray key = id.toUtf8();
    gchar* value = lib().lookup(schema(), nullptr, &error, "item", key.constData(), nullptr);
    drop(error);
    if (!value) return std::nullopt;
    QString out = QString::fromUtf8(value);
    lib().free(value);
    return out;
}

void clear(const QString& id) {
    if (!lib().ok) return;
    GError* error = nullptr;
    const QByteArray key = id.toUtf8();
    (void)lib().clear(schema(), nullptr, &error, "item", key.constData(), nullptr);
    drop(error);
}

}  // namespace tankora::secret_service
#endif
