#pragma once

// Picks the protected credential store for this desktop: the Secret Service when one answers,
// otherwise the encrypted file (with an error line in the log, because it is the weaker store).

#include "platform/CredentialStore.h"
#include "platform/Paths.h"

#include <filesystem>
#include <memory>

namespace velmoro {

// $XDG_DATA_HOME/velmoro/credentials
std::filesystem::path DefaultCredentialsFile();

std::unique_ptr<CredentialStore>
OpenProtectedCredentialStore(const std::filesystem::path& fallbackFile = DefaultCredentialsFile());

} // namespace velmoro
