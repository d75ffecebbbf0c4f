#pragma once

// The on-disk cache of downloaded model bundles: one file per address, holding the one version
// last downloaded. File names are a hash of the address, so no address can choose a path; files
// are written to a temporary name and renamed into place, so a reader never sees half a file.
// Used from the HTTP client's network thread only.

#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class BundleCache {
public:
    explicit BundleCache(std::filesystem::path folder);

    // The bytes stored for `url` under exactly `version`, if any.
    std::optional<std::vector<std::uint8_t>> Load(std::string_view url, std::uint32_t version) const;
    // Stores `bytes` as `version` of `url`, replacing other versions.
    Result<void> Store(std::string_view url, std::uint32_t version, const std::vector<std::uint8_t>& bytes) const;
    void Erase(std::string_view url) const;

    const std::filesystem::path& folder() const { return folder_; }
    // The file that holds (or would hold) `version` of `url`.
    std::filesystem::path FileFor(std::string_view url, std::uint32_t version) const;

    static std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

private:
    static std::string HashName(std::string_view url);
    void EraseExcept(std::string_view url, const std::filesystem::path& keep) const;
    std::filesystem::path folder_;
};

} // namespace velmoro
