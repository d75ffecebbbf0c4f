#pragma once

// Credentials in the desktop's Secret Service (libsecret), one item per key in the default
// collection, found by the attribute "key" of the schema "app.velmoro.Credential".

#include "platform/CredentialStore.h"

#include <memory>
#include <string>

namespace velmoro {

class SecretServiceCredentialStore final : public CredentialStore {
public:
    // A store when a Secret Service answers on the session bus with its default collection
    // unlocked; otherwise fails, saying what was missing. Never starts a bus.
    static Result<std::unique_ptr<SecretServiceCredentialStore>> Connect();

    std::optional<std::string> Load(std::string_view key) override;
    Result<void> Store(std::string_view key, std::string_view value) override;
    Result<void> Erase(std::string_view key) override;
    std::string_view kind() const override { return "Secret Service"; }

private:
    SecretServiceCredentialStore() = default;
};

} // namespace velmoro
