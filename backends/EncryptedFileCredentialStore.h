#pragma once

// Credentials in a file of our own, encrypted with libsodium (XChaCha20-Poly1305), for desktops
// where no Secret Service answers. The file has mode 0600 and never holds clear text. Its key is
// random and kept in a second file beside it, "<file>.key" (0600), hashed with a salt that each
// write renews: a copy of the credentials file alone reveals nothing, but whoever can read both
// files (the user, root, a backup of the folder) has the tokens. It is weaker than a Secret
// Service, which keeps its key out of the user's files.
//
// Files written by earlier versions were sealed with a key derived from the machine's id, which
// any local user can read; such a file is read once and sealed again with a key file, so nobody
// is logged out by the change.

#include "platform/CredentialStore.h"

#include <filesystem>
#include <map>
#include <string>

namespace velmoro {

class EncryptedFileCredentialStore final : public CredentialStore {
public:
    // Reads `file` if it exists; a file that cannot be decrypted is logged and treated as empty
    // (and replaced on the next write).
    explicit EncryptedFileCredentialStore(std::filesystem::path file);
    ~EncryptedFileCredentialStore() override;

    std::optional<std::string> Load(std::string_view key) override;
    Result<void> Store(std::string_view key, std::string_view value) override;
    Result<void> Erase(std::string_view key) override;
    std::string_view kind() const override { return "encrypted file"; }

    const std::filesystem::path& file() const { return file_; }

private:
    Result<void> Write();
    std::filesystem::path file_;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace velmoro
