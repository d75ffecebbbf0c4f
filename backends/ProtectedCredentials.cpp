/*
 * Tries the Secret Service first and opens the encrypted file only when connecting fails, so
 * callers get a CredentialStore either way.
 */
#include "ProtectedCredentials.h"

#include "EncryptedFileCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "platform/Log.h"

namespace velmoro {

std::filesystem::path DefaultCredentialsFile() { return Paths::DataDir() / "credentials"; }

std::unique_ptr<CredentialStore> OpenProtectedCredentialStore(const std::filesystem::path& fallbackFile)
{
    Result<std::unique_ptr<SecretServiceCredentialStore>> service = SecretServiceCredentialStore::Connect();
    // Moved out because a unique_ptr cannot be copied; ownership passes to the caller as the base
    // type.
    if (service)
        return std::move(service).value();
    Log::Warning("credentials: ", service.error(),
                 "; the tokens are kept in an encrypted file instead, a weaker store than the "
                 "desktop's Secret Service: ",
                 fallbackFile.string());
    // The choice holds for this store's lifetime; only another call tries the service again.
    return std::make_unique<EncryptedFileCredentialStore>(fallbackFile);
}

} // namespace velmoro
