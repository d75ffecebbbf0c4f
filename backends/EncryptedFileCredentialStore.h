#pragma once

// Credentials in a file of our own, encrypted with libsodium (XChaCha20-Poly1305), for desktops
// where no Secret Service answers. The file has mode 0600 and never holds clear text. The key is
// derived from this machine's id and a random salt kept in the file, so a copied file does not
// open elsewhere; where the machine has no id, a random key file (0600) beside it serves.
// It is weaker than a Secret Service: anyone who can read the user's files on this machine can
// derive the key.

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
    bool Store(std::string_view key, std::string_view value) override;
    bool Erase(std::string_view key) override;
    std::string_view kind() const override { return "encrypted file"; }

    const std::filesystem::path& file() const { return file_; }

private:
    bool Write();
    std::filesystem::path file_;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace velmoro
