#pragma once

// The 2D renderer: draws draw lists with OpenGL 3.3 core. Every item becomes one instance of a
// unit quad; one shader does flat colours, textures and glyph coverage, rounded corners and
// outlines (a signed distance to a rounded rectangle) and the fill masks (horizontal, vertical,
// clockwise sweep from the top). Consecutive items that share a texture and a clip rect go out
// in one draw call; flat colours join any batch. Colours are straight (not premultiplied) alpha.
//
// Frames are drawn into the renderer's own target, so the last frame stays readable (screen
// capture, screenshots) whatever the window does with its buffers; Present() copies it to the
// window. Text is laid out and shaped by FontTextEngine, exactly as layout measured it.
//
// Needs a current OpenGL 3.3 core context for its whole life.

#include "platform/DrawList.h"
#include "platform/Result.h"
#include "platform/Texture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmoro {

class FontTextEngine;
class GlTextureCache;

struct RenderStats {
    std::size_t drawCalls = 0;
    std::size_t quads = 0;
    std::size_t glyphs = 0;
    std::size_t textures = 0; // textures held on the GPU
};

class GlRenderer {
public:
    // Fails, saying why, when the shader cannot be built. `text` may be null: text items are
    // then skipped. Neither is owned.
    static Result<std::unique_ptr<GlRenderer>> Create(FontTextEngine* text);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws the lists one over the other (the first list's clear colour fills the frame) into a
    // target of width × height pixels.
    void Render(const std::vector<const DrawList*>& lists, int width, int height);
    // The same, but only inside the regions (pixels, lower-left origin): the rest of the frame
    // keeps the last frame's picture. For a frame whose lists are the last frame's, where only
    // what some render targets show has changed (a 3D view in motion); the underlay runs once.
    // A region draws the items from its firstItem on (counted through the lists in order): the
    // ones before it are known to be hidden there, under an opaque item that has not changed.
    struct DamageRegion {
        Rect rect;
        std::size_t firstItem = 0;
    };
    void RenderDamage(const std::vector<const DrawList*>& lists, int width, int height,
                      const std::vector<DamageRegion>& regions);
    // Draws the lists into a target of their own, width x height pixels, and reads it back as
    // RGB8 (rows bottom-up); the last frame and its target stay as they were. Null when such a
    // target cannot be made.
    TexturePtr RenderOffscreen(const std::vector<const DrawList*>& lists, int width, int height);
    // Copies the last frame to the default framebuffer (the window, width × height pixels)
    // with its lower-left corner at (x, y); the rest of the window, the bars beside a frame
    // smaller than the window, takes the frame's clear colour.
    void Present(int width, int height, int x = 0, int y = 0);
    // Copies only `part` of the last frame (pixels, lower-left origin, as lastDamage gives it)
    // to the same place in the window as Present would, the frame's lower-left corner at (x, y).
    void PresentPart(const Rect& part, int x, int y);
    // The box of what the last frame drew anew (RenderDamage's regions, whole pixels); none when
    // the last frame was drawn in full, or drawn elsewhere (RenderOffscreen).
    std::optional<Rect> lastDamage() const { return lastDamage_; }
    // What Present last put into the window's back buffer, as RGB8 rows bottom-up; call it
    // before the buffers are swapped.
    TexturePtr ReadWindow(int width, int height);
    // The last frame as RGB8, rows bottom-up; null before the first frame.
    TexturePtr ReadPixels();

    // Drawing under the lists: called in every Render after the frame is cleared, with the
    // frame's framebuffer and size. The 3D pass draws its cameras there (into their target
    // textures, and the screen cameras into the frame); it may change any GL state.
    using Underlay = std::function<void(unsigned framebuffer, int width, int height)>;
    void SetUnderlay(Underlay underlay);
    // The GPU copies of the textures the lists show; the 3D pass names its targets here.
    GlTextureCache& textureCache();

    const RenderStats& stats() const { return stats_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Impl;
    explicit GlRenderer(std::unique_ptr<Impl> impl);
    void Draw(const std::vector<const DrawList*>& lists, int width, int height,
              const std::vector<DamageRegion>* regions);
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
    std::optional<Rect> lastDamage_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace velmoro
