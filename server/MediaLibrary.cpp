#include "server/MediaLibrary.h"

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "server/CatalogueStore.h"
#include "server/ModelMaker.h"
#include "server/PictureMaker.h"

namespace catalogue {
namespace {

// Bump when the generators change what they draw, so old copies on disk are not served and the
// records give new addresses (the version in them is made from it).
constexpr const char* kGeneration = "g3";

} // namespace

const char* MediaLibrary::FolderOf(Kind kind)
{
    switch (kind) {
    case MediaLibrary::Kind::Watch: return "watches";
    case MediaLibrary::Kind::Category: return "categories";
    case MediaLibrary::Kind::Shop: return "shops";
    case MediaLibrary::Kind::Brand: return "brands";
    case MediaLibrary::Kind::Banner: return "home";
    case MediaLibrary::Kind::Model: return "models";
    }
    return "other";
}

namespace {

std::string Digest(const unsigned char* data, std::size_t size)
{
    unsigned char digest[12];
    crypto_generichash(digest, sizeof digest, data, size, nullptr, 0);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Built by appending: GCC 12 at -O3 takes `"\"" + digest + "\""` for an overlapping copy.
std::string Etag(const std::vector<unsigned char>& bytes)
{
    std::string tag(1, '"');
    tag += Digest(bytes.data(), bytes.size());
    tag += '"';
    return tag;
}

std::optional<std::vector<unsigned char>> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return std::nullopt;
    return bytes;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::error_code ec;
    // A failure here needs no check of its own: without the folder the temporary file cannot be
    // opened and `written` stays false.
    std::filesystem::create_directories(path.parent_path(), ec);
    static std::atomic<unsigned> counter{0};
    // The counter gives two threads storing the same asset different temporary files, so they do
    // not write into each other's.
    const auto temp = path.string() + "." + std::to_string(++counter) + ".tmp";
    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        written = static_cast<bool>(out);
    }
    if (written) {
        std::filesystem::rename(temp, path, ec);
        if (!ec)
            return true;
    }
    std::filesystem::remove(temp, ec);
    return false;
}

// The brand whose name a design's dial carries: that of the first watch made to it (a design
// sold again is sold by the same brand). Empty for a design no watch uses.
std::string BrandOfDesign(Connection& db, int design_id)
{
    Statement s = db.Prepare("SELECT b.name FROM watches w JOIN brands b ON b.id = w.brand_id "
                             "WHERE w.design_id = ?1 ORDER BY w.id LIMIT 1");
    s.Bind(1, design_id);
    return s.Step() ? s.Text(0) : std::string();
}

} // namespace

MediaLibrary::MediaLibrary(std::filesystem::path folder, ConnectionPool& pool, std::string generation)
    : folder_(std::move(folder)),
      pool_(pool),
      generation_(generation.empty() ? kGeneration : std::move(generation))
{}

std::string MediaLibrary::Version(Kind kind, int id) const
{
    const std::string name = generation_ + "/" + FolderOf(kind) + "/" + std::to_string(id);
    return Digest(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

std::shared_ptr<const MediaLibrary::Asset> MediaLibrary::Get(Kind kind, int id)
{
    {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find({kind, id}); it != cache_.end())
            return it->second;
    }
    // Drawn without the lock, so one slow picture does not hold up the others. Two requests for
    // the same new asset may both draw it; the output is the same and the first one is kept.
    const auto path =
        folder_ / generation_ / FolderOf(kind) / (std::to_string(id) + (kind == Kind::Model ? ".glb" : ".png"));
    auto bytes = ReadFile(path);
    if (!bytes || bytes->empty()) {
        bytes = Generate(kind, id);
        if (!bytes)
            return nullptr;
        if (!WriteFile(path, *bytes)) {
            std::fprintf(stderr, "velmoro-catalogue: could not keep %s on disk\n", path.c_str());
        }
    }
    auto asset = std::make_shared<Asset>();
    asset->etag = Etag(*bytes);
    asset->bytes = std::move(*bytes);
    asset->content_type = kind == Kind::Model ? "model/gltf-binary" : "image/png";
    std::lock_guard lock(mutex_);
    return cache_.emplace(std::pair{kind, id}, std::move(asset)).first->second;
}

std::optional<std::vector<unsigned char>> MediaLibrary::Generate(Kind kind, int id)
{
    auto db = pool_.Acquire();
    CatalogueStore store(*db);
    // Entries without a watch of their own show the first design.
    auto design_for = [&](RelationType type, int of) {
        const int design_id = store.FeaturedDesign(type, of).value_or(1);
        return store.Design(design_id);
    };
    const auto seed = static_cast<std::uint32_t>(id);
    switch (kind) {
    case Kind::Watch: {
        const auto design_id = store.DesignOfWatch(id);
        if (!design_id)
            return std::nullopt;
        const auto design = store.Design(*design_id);
        if (!design)
            return std::nullopt;
        return PictureMaker::Watch(*design, seed, BrandOfDesign(*db, *design_id));
    }
    case Kind::Model: {
        const auto design = store.Design(id);
        if (!design)
            return std::nullopt;
        return ModelMaker::Glb(*design, BrandOfDesign(*db, id));
    }
    case Kind::Category: {
        if (!store.EntityExists(RelationType::Category, id))
            return std::nullopt;
        const auto design = design_for(RelationType::Category, id);
        if (!design)
            return std::nullopt;
        return PictureMaker::CategoryTile(seed, *design);
    }
    case Kind::Shop: {
        const auto name = store.EntityName(RelationType::Shop, id);
        if (!name)
            return std::nullopt;
        const auto design = design_for(RelationType::Shop, id);
        if (!design)
            return std::nullopt;
        return PictureMaker::ShopSign(seed, *design, *name);
    }
    case Kind::Brand: {
        const auto name = store.EntityName(RelationType::Brand, id);
        if (!name)
            return std::nullopt;
        return PictureMaker::BrandMark(seed, *name);
    }
    case Kind::Banner: {
        const auto recommendation = store.RecommendationById(id);
        if (!recommendation)
            return std::nullopt;
        const auto design = design_for(recommendation->relation_type, recommendation->relation_id);
        if (!design)
            return std::nullopt;
        switch (recommendation->relation_type) {
        case RelationType::Brand:
            // The same emblem as the brand's own mark.
            return PictureMaker::Banner(static_cast<std::uint32_t>(recommendation->relation_id),
                                        PictureMaker::BannerKind::Brand, *design);
        case RelationType::Category:
            return PictureMaker::Banner(seed + 100, PictureMaker::BannerKind::Category, *design);
        default: return PictureMaker::Banner(seed + 100, PictureMaker::BannerKind::Watch, *design);
        }
    }
    }
    return std::nullopt;
}

} // namespace catalogue
