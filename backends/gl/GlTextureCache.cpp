/*
 * Turns a texture id into a GL name, uploading pixels just for a new entry or a changed revision,
 * and stamps the frame that Collect compares later. Render targets are answered from targets_
 * before any upload. An upload leaves the texture bound to the active unit but a hit binds
 * nothing, so callers cannot rely on the binding.
 */
#include "GlTextureCache.h"

#include "GlHeaders.h"

namespace velmoro {

GlTextureCache::~GlTextureCache()
{
    for (auto& [id, entry] : entries_)
        glDeleteTextures(1, &entry.name);
}

unsigned GlTextureCache::Get(const TexturePtr& texture, std::uint64_t frame)
{
    if (!texture || texture->width() <= 0 || texture->height() <= 0)
        return 0;
    if (texture->isRenderTarget()) {
        auto target = targets_.find(texture->id());
        return target == targets_.end() ? 0 : target->second;
    }
    auto [it, inserted] = entries_.try_emplace(texture->id());
    Entry& entry = it->second;
    entry.lastUsed = frame;
    if (!inserted && entry.revision == texture->revision())
        return entry.name;
    if (inserted) {
        entry.texture = texture;
        glGenTextures(1, &entry.name);
        glBindTexture(GL_TEXTURE_2D, entry.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, entry.name);
    }
    bool rgba = texture->format() == TextureFormat::RGBA8;
    // Rows are packed: 5 RGB pixels take 15 bytes, and the default alignment of 4 would read 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are stored bottom-up, as OpenGL reads them.
    glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_RGB8, texture->width(), texture->height(), 0,
                 rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, texture->pixels().data());
    if (mipmaps_ == Mipmaps::Yes) {
        const bool first = inserted;
        if (first)
            glGenerateMipmap(GL_TEXTURE_2D);
        // A later upload replaces level 0 alone, so the old smaller levels are shut out by a plain
        // filter and a maximum level of 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, first ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, first ? 1000 : 0);
    }
    entry.revision = texture->revision();
    ++uploads_;
    return entry.name;
}

void GlTextureCache::Collect(std::uint64_t frame, std::uint64_t maxIdleFrames)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        // The subtraction is unsigned, so frame must not lag behind lastUsed. With 120, an entry
        // used at frame 100 stays at 220 and goes at 221.
        if (entry.texture.expired() || frame - entry.lastUsed > maxIdleFrames) {
            glDeleteTextures(1, &entry.name);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace velmoro
