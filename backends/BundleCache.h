#pragma once

// The on-disk cache of downloaded model bundles: one file per address, holding the one version
// last downloaded. File names are a hash of the address, so no address can choose a path; files
// are written to a temporary name and renamed into place, so a reader never sees half a file.
// The folder holds at most `maxBytes` of bundles: storing one evicts the least recently used
// others (a file's modification time is when it was last stored or loaded, so the order holds
// across runs). Used from the HTTP client's network thread only.
//
// The limit is the user's to choose: the stored setting "ModelCacheLimitMiB" (whole MiB), read
// at start-up by LimitFromSettings; the HTTP client trims the folder to it when it starts.

#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class StoredSettings;

inline constexpr std::string_view kModelCacheLimitSetting = "ModelCacheLimitMiB";

class BundleCache {
public:
    static constexpr int kDefaultLimitMiB = 256;
    static constexpr int kLargestLimitMiB = 64 * 1024;
    // The limit in bytes that the settings ask for: kModelCacheLimitSetting in MiB, from 1 to
    // kLargestLimitMiB. Without the setting, or with one that is no whole number in that range,
    // the default (a bad value is logged).
    static std::uintmax_t LimitFromSettings(const StoredSettings& settings);

    BundleCache(std::filesystem::path folder, std::uintmax_t maxBytes);

    // The bytes stored for `url` under exactly `version`, if any; they count as just used.
    std::optional<std::vector<std::uint8_t>> Load(std::string_view url, std::uint32_t version) const;
    // Stores `bytes` as `version` of `url`, replacing other versions, and evicts the least recently
    // used other bundles until the folder fits the limit. A bundle larger than the whole limit is
    // not stored (an error, and nothing else is evicted for it).
    Result<void> Store(std::string_view url, std::uint32_t version, const std::vector<std::uint8_t>& bytes) const;
    void Erase(std::string_view url) const;
    // Evicts the least recently used bundles until the folder fits the limit: for a limit made
    // smaller since the bundles were stored.
    void Trim() const;

    const std::filesystem::path& folder() const { return folder_; }
    // The file that holds (or would hold) `version` of `url`.
    std::filesystem::path FileFor(std::string_view url, std::uint32_t version) const;

    static std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

private:
    static std::string HashName(std::string_view url);
    void EraseExcept(std::string_view url, const std::filesystem::path& keep) const;
    // Marks `file` as used now, always later than the file marked before it.
    void MarkUsed(const std::filesystem::path& file) const;
    void EvictFor(const std::filesystem::path& kept) const;
    std::filesystem::path folder_;
    std::uintmax_t maxBytes_;
    mutable std::filesystem::file_time_type lastUse_ = std::filesystem::file_time_type::min();
};

} // namespace velmoro
