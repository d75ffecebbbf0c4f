#pragma once

// Protected storage for credentials (the session tokens): values are encrypted at rest and never
// written anywhere in clear text. Backends: the desktop's Secret Service, or an encrypted file
// when none answers. Main thread only; calls may block briefly (a D-Bus round trip, a file).

#include "platform/Result.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmoro {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Empty when nothing is stored under `key`, or it could not be read (then logged).
    virtual std::optional<std::string> Load(std::string_view key) = 0;
    // Fail, saying why, when the value could not be stored or removed (the reason never holds
    // the value).
    virtual Result<void> Store(std::string_view key, std::string_view value) = 0;
    virtual Result<void> Erase(std::string_view key) = 0;

    // A short name of where values go, for the log ("Secret Service", "encrypted file").
    virtual std::string_view kind() const = 0;
};

} // namespace velmoro
