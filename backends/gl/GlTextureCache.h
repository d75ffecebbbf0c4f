#pragma once

// GPU copies of the scene's textures, keyed by texture id and refreshed when a texture's
// revision changes. An entry is released when its texture is gone (no holder left) or was not
// drawn for a while, so pictures of destroyed list items do not pile up in video memory.
// Needs a current OpenGL context.

#include "platform/Texture.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace velmoro {

class GlTextureCache {
public:
    // With mipmaps, a texture gets its chain when first uploaded; one whose pixels change
    // afterwards (a camera's picture) is read without, so a moving picture costs no chain a frame.
    enum class Mipmaps { No, Yes };
    explicit GlTextureCache(Mipmaps mipmaps = Mipmaps::No) : mipmaps_(mipmaps) {}
    ~GlTextureCache();
    GlTextureCache(const GlTextureCache&) = delete;
    GlTextureCache& operator=(const GlTextureCache&) = delete;

    // The GL texture for `texture`, uploaded now if it is new or changed.
    unsigned Get(const TexturePtr& texture, std::uint64_t frame);
    // Render targets are drawn by the 3D pass, which names the GL texture that holds each one;
    // Get answers that name for them (0 until the target was first drawn) and uploads nothing.
    void SetRenderTarget(std::uint64_t textureId, unsigned name) { targets_[textureId] = name; }
    void RemoveRenderTarget(std::uint64_t textureId) { targets_.erase(textureId); }
    // Releases entries whose texture is gone or that were unused for `maxIdleFrames` frames.
    void Collect(std::uint64_t frame, std::uint64_t maxIdleFrames = 120);
    std::size_t size() const { return entries_.size(); }
    std::size_t uploads() const { return uploads_; }

private:
    struct Entry {
        std::weak_ptr<Texture> texture;
        unsigned name = 0;
        std::uint64_t revision = 0;
        std::uint64_t lastUsed = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::uint64_t, unsigned> targets_; // not ours: the 3D pass owns them
    std::size_t uploads_ = 0;
    Mipmaps mipmaps_;
};

} // namespace velmoro
