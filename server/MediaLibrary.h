#pragma once
// Pictures and model bundles, generated on first request and kept: on disk in the data folder
// (so a restart serves the same files without drawing them again) and in memory.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace catalogue {

class MediaLibrary {
public:
    enum class Kind { Watch, Category, Shop, Brand, Banner, Model };

    struct Asset {
        std::vector<unsigned char> bytes;
        std::string etag; // quoted, for If-None-Match
        const char* content_type; // "image/png" or "model/gltf-binary"
    };

    // The address folder of a kind: "watches", "categories", "shops", "brands", "home", "models".
    static const char* FolderOf(Kind kind);

    // `generation` stands for the generators' own version; empty takes the built-in one.
    MediaLibrary(std::filesystem::path folder, ConnectionPool& pool, std::string generation = {});

    // The version that an address names (?v=), known without drawing: a digest of the
    // generators' version and the asset's name. The file at a version never changes, since the
    // disk copy is kept under the same generation.
    std::string Version(Kind kind, int id) const;

    // The asset, or null when the catalogue has no such entry. Throws DatabaseError on a
    // database failure; a failure to write the disk copy is only logged.
    std::shared_ptr<const Asset> Get(Kind kind, int id);

private:
    std::optional<std::vector<unsigned char>> Generate(Kind kind, int id);

    std::filesystem::path folder_;
    ConnectionPool& pool_;
    std::string generation_;
    std::mutex mutex_; // guards cache_
    std::map<std::pair<Kind, int>, std::shared_ptr<const Asset>> cache_;
};

} // namespace catalogue
