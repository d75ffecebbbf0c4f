/*
 * Keeps each credential as a libsecret password item, found by a schema and a one-entry attribute
 * table. Connect() checks the bus, the service and the default collection in that order and lets
 * go of each handle once it is checked, so the object it returns holds no connection. Load, Store
 * and Erase each make their own blocking libsecret call and can still fail after Connect()
 * succeeded, for example when the service has gone since.
 */
#include "SecretServiceCredentialStore.h"

#include "platform/Log.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace velmoro {

namespace {

// Built on the first call and handed to libsecret by address, so it is static and stays alive for
// the whole run.
const SecretSchema* Schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.velmoro.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null name ends the attribute list.
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The attribute table of one key; the strings must outlive the table.
struct Attributes {
    // Declared before the table because members are built in this order and the table keeps a
    // pointer into this string.
    std::string key;
    GHashTable* table;
    explicit Attributes(std::string_view k) : key(k), table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // The table was made without free functions, so it neither copies nor frees these
        // pointers.
        g_hash_table_insert(table, const_cast<char*>("key"), key.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. Null
// gives "unknown error".
std::string TakeMessage(GError* error)
{
    std::string message = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return message;
}

bool SessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    // With no address set, a socket named "bus" in the runtime directory counts as well. The
    // error_code overload makes exists() return false instead of throwing.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

Result<std::unique_ptr<SecretServiceCredentialStore>> SecretServiceCredentialStore::Connect()
{
    // Without a configured bus GLib would try to launch one; there is no service to find then.
    if (!SessionBusConfigured())
        return Error{"no session bus"};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return Error{"the session bus cannot be reached: " + TakeMessage(error)};
    // A session bus that goes away must not end the app (GLib's default for the shared bus).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);

    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return Error{"no Secret Service: " + TakeMessage(error)};
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (!collection)
        return Error{error ? "the Secret Service does not answer: " + TakeMessage(error)
                           : std::string("the Secret Service has no default collection")};
    // Read before the reference is dropped, since the collection may be gone after that.
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked)
        return Error{"the Secret Service's default collection is locked"};
    return std::unique_ptr<SecretServiceCredentialStore>(new SecretServiceCredentialStore());
}

std::optional<std::string> SecretServiceCredentialStore::Load(std::string_view key)
{
    Attributes attributes(key);
    GError* error = nullptr;
    gchar* value = secret_password_lookupv_sync(Schema(), attributes.table, nullptr, &error);
    if (error) {
        Log::Error("credentials: cannot read \"", key, "\" from the Secret Service: ", TakeMessage(error));
        return std::nullopt;
    }
    // Null without an error means that no item matches. That is an ordinary answer, so it is not
    // logged.
    if (!value)
        return std::nullopt;
    std::string out(value);
    secret_password_free(value); // wipes the copy
    return out;
}

Result<void> SecretServiceCredentialStore::Store(std::string_view key, std::string_view value)
{
    Attributes attributes(key);
    const std::string label = "Velmoro " + std::string(key);
    // libsecret wants null-terminated strings, which a string_view does not promise, hence the
    // copies.
    const std::string secret(value);
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_sync(Schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                        label.c_str(), secret.c_str(), nullptr, &error);
    if (!stored || error)
        return Error{Log::Concat("cannot store \"", key, "\" in the Secret Service: ", TakeMessage(error))};
    return {};
}

Result<void> SecretServiceCredentialStore::Erase(std::string_view key)
{
    Attributes attributes(key);
    GError* error = nullptr;
    // The returned flag is false also when nothing matched, so only the error decides: erasing an
    // absent key succeeds.
    secret_password_clearv_sync(Schema(), attributes.table, nullptr, &error);
    if (error)
        return Error{Log::Concat("cannot remove \"", key, "\" from the Secret Service: ", TakeMessage(error))};
    return {};
}

} // namespace velmoro
