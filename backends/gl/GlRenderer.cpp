/*
 * Draws lists of quads and text into a framebuffer of its own, which is then copied to the window
 * or read back as a picture. Draw walks the items, AddQuad and AddText turn them into instances,
 * Push joins neighbouring instances into batches, and Flush uploads and draws those in order. The
 * target outlives the frame, which lets RenderDamage redraw parts of it and Present copy it again.
 * The frame counter chooses the fence slot and is handed to the texture cache. A GL context must
 * be current throughout, including at destruction.
 */
#include "GlRenderer.h"

#include "GlHeaders.h"
#include "GlProgram.h"
#include "GlTextureCache.h"
#include "GlyphAtlas.h"
#include "backends/text/FontTextEngine.h"
#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace velmoro {

namespace {

// One instance is drawn as a strip of four vertices without vertex data: gl_VertexID 0 to 3 gives
// the corners (0,0), (1,0), (0,1) and (1,1). Pixels count from the lower left, so x = 200 on a
// screen 800 wide becomes 200 / 800 * 2 - 1 = -0.5.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aRect;   // x, y, width, height in pixels
layout(location = 1) in vec4 aUv;     // u0, v0 at the lower left corner, u1, v1 at the upper right
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;  // corner radius, outline width, fill amount, fill method
layout(location = 4) in float aKind;  // 0 flat colour, 1 texture, 2 glyph coverage
uniform vec2 uScreen;
out vec2 vLocal;
out vec2 vUv;
flat out vec2 vHalf;
flat out vec4 vColor;
flat out vec4 vShape;
flat out float vKind;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = aRect.xy + corner * aRect.zw;
    vUv = mix(aUv.xy, aUv.zw, corner);
    vHalf = aRect.zw * 0.5;
    vLocal = (corner - 0.5) * aRect.zw;
    vColor = aColor;
    vShape = aShape;
    vKind = aKind;
    gl_Position = vec4(p / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Software OpenGL runs every branch of a shader for every pixel, so the partly filled shapes
// (progress rings and bars, with their arc tangent) have a program of their own (FILLS): the
// rest of the frame, nearly all of it, does not pay for them.
const char* const kFragmentShader = R"(
in vec2 vLocal;
in vec2 vUv;
flat in vec2 vHalf;
flat in vec4 vColor;
flat in vec4 vShape;
flat in float vKind;
uniform sampler2D uTexture;
out vec4 fragColor;
const float kTau = 6.28318530718;
void main() {
    vec4 color = vColor;
    // One fetch for both kinds: flat colours read the white texture, and do not use it.
    vec4 texel = texture(uTexture, vUv);
    if (vKind > 1.5)
        color.a *= texel.r;
    else if (vKind > 0.5)
        color *= texel;

    float radius = min(vShape.x, min(vHalf.x, vHalf.y));
    if (radius > 0.0 || vShape.y > 0.0) {
        vec2 q = abs(vLocal) - vHalf + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        float coverage = clamp(0.5 - d, 0.0, 1.0);
        if (vShape.y > 0.0)
            coverage *= clamp(0.5 + d + vShape.y, 0.0, 1.0);
        color.a *= coverage;
    }

#ifdef FILLS
    int method = int(vShape.w + 0.5);
    float amount = vShape.z;
    if (method == 1) {
        float x = vLocal.x + vHalf.x;
        color.a *= clamp(amount * 2.0 * vHalf.x - x + 0.5, 0.0, 1.0);
    } else if (method == 2) {
        float y = vLocal.y + vHalf.y;
        color.a *= clamp(amount * 2.0 * vHalf.y - y + 0.5, 0.0, 1.0);
    } else if (method == 3) {
        float angle = atan(vLocal.x, vLocal.y);
        if (angle < 0.0)
            angle += kTau;
        if (angle / kTau > amount)
            color.a = 0.0;
    }
#endif
    if (color.a <= 0.0)
        discard;
    fragColor = color;
}
)";

// One quad or glyph as the vertex shader reads it. The fields are all floats, 17 of them or 68
// bytes, and SetInstanceOffset describes them to GL; a change here needs the same change there and
// in the shader's inputs.
struct Instance {
    float rect[4];
    float uv[4];
    float color[4];
    float shape[4];
    float kind;
};

// A run of consecutive instances, from `first` for `count`, that one draw call can paint because
// they share texture, clip and program.
struct Batch {
    unsigned texture = 0; // 0: flat colours only so far, any texture will do
    bool clipped = false;
    Rect clip;
    std::size_t first = 0;
    std::size_t count = 0;
    bool fills = false; // drawn with the program for partly filled shapes
};

// The numbers are those the fragment shader compares its `method` with. None has to stay 0,
// because Push takes anything else in that slot for a partly filled shape.
float MethodValue(FillMethod method)
{
    switch (method) {
    case FillMethod::None: return 0.0f;
    case FillMethod::Horizontal: return 1.0f;
    case FillMethod::Vertical: return 2.0f;
    case FillMethod::Radial: return 3.0f;
    }
    return 0.0f;
}

// True when the item paints every pixel of a width x height frame opaquely: whatever was drawn
// before it cannot show.
bool CoversFrame(const DrawItem& item, int width, int height)
{
    // Text leaves gaps between its strokes, so it never counts as covering.
    if (item.kind != DrawItem::Kind::Quad)
        return false;
    const DrawQuad& q = item.quad;
    const Rect frame{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    auto contains = [&frame](const Rect& r) {
        return r.x <= frame.x && r.y <= frame.y && r.xMax() >= frame.xMax() && r.yMax() >= frame.yMax();
    };
    // Whatever could let a pixel through rules the quad out: a texture may hold transparent
    // texels, and rounding, an outline or a partial fill leaves some pixels unpainted. A clip must
    // contain the frame as well.
    return !q.texture && q.color.a >= 1.0f && q.cornerRadius <= 0.0f && q.outlineWidth <= 0.0f &&
        q.fill == FillMethod::None && contains(q.rect) && (!item.clipped || contains(item.clip));
}

// Rectangles that merely share an edge do not overlap: one from 0 to 10 and one from 10 to 20 give
// false.
bool Overlap(const Rect& a, const Rect& b)
{
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
}

// False when nothing `item` draws can fall inside `region`: a quad outside it, or anything
// clipped outside it. A text's glyphs may run past its rectangle, so only its clip says.
bool MayTouch(const DrawItem& item, const Rect& region)
{
    if (item.clipped && !Overlap(item.clip, region))
        return false;
    return item.kind != DrawItem::Kind::Quad || Overlap(item.quad.rect, region);
}

} // namespace

// The GL objects and the state kept between frames. RenderOffscreen swaps the target fields out
// and back, so a new field that describes the target must be saved there too.
struct GlRenderer::Impl {
    FontTextEngine* text = nullptr; // not owned
    // By what they draw: [0] everything but partly filled shapes, [1] those too.
    std::array<GLuint, 2> programs{};
    std::array<GLint, 2> screenUniforms{-1, -1};
    GLuint vao = 0;
    GLuint instanceBuffer = 0;
    // Counted in instances, not bytes.
    std::size_t instanceCapacity = 0;
    // A single white texel, bound for batches that have no texture.
    GLuint white = 0;
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLuint depthBuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    // True once the target holds a finished frame; a newly made target sets it back to false.
    bool drawn = false;
    Color clear = Color::White(); // the last frame's
    std::uint64_t frame = 0;
    GlTextureCache textures;
    std::unique_ptr<GlyphAtlas> atlas;
    GlRenderer::Underlay underlay;
    std::optional<Rect> damage; // RenderDamage's: where this frame draws

    // Queued by Push and emptied by Flush; each batch refers to its instances by index.
    std::vector<Instance> instances;
    std::vector<Batch> batches;
    // Reused for each glyph that has to be rasterised.
    GlyphBitmap scratch;

    ~Impl()
    {
        for (GLsync fence : inFlight)
            if (fence)
                glDeleteSync(fence);
        atlas.reset();
        for (GLuint program : programs)
            if (program)
                glDeleteProgram(program);
        if (vao)
            glDeleteVertexArrays(1, &vao);
        if (instanceBuffer)
            glDeleteBuffers(1, &instanceBuffer);
        if (white)
            glDeleteTextures(1, &white);
        ReleaseTarget();
    }

    // A frame's commands go to the driver when the frame ends, and at most kFramesInFlight
    // frames are queued there. With a window the swap does both; an offscreen frame is never
    // swapped, and without this the driver kept every frame it had been given (a scripted
    // headless run grew by hundreds of kilobytes a frame).
    static constexpr std::size_t kFramesInFlight = 2;
    // Used in turn by frame number; null means there is nothing to wait for.
    std::array<GLsync, kFramesInFlight> inFlight{};

    void EndFrame()
    {
        // WaitForFramesInFlight has already emptied this slot for the same frame number, so the
        // fence set here marks this frame's end.
        GLsync& slot = inFlight[frame % kFramesInFlight];
        if (slot)
            glDeleteSync(slot);
        slot = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
    }

    // Called after the frame counter has moved on: frame 7 looks at slot 1, where frame 5 left its
    // fence.
    void WaitForFramesInFlight()
    {
        // The slot this frame will fill holds the fence of the frame kFramesInFlight back.
        GLsync& oldest = inFlight[frame % kFramesInFlight];
        if (!oldest)
            return;
        constexpr GLuint64 kOneSecond = 1'000'000'000;
        // Waits for a second at most and then goes on whatever the outcome, so a stalled driver
        // slows the frames but does not hang the program here.
        glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kOneSecond);
        glDeleteSync(oldest);
        oldest = nullptr;
    }

    // Zeroing the names makes a second call harmless and tells EnsureTarget that there is no
    // target to reuse.
    void ReleaseTarget()
    {
        if (framebuffer)
            glDeleteFramebuffers(1, &framebuffer);
        if (colorBuffer)
            glDeleteRenderbuffers(1, &colorBuffer);
        if (depthBuffer)
            glDeleteRenderbuffers(1, &depthBuffer);
        framebuffer = colorBuffer = depthBuffer = 0;
    }

    // Keeps the present target when the size matches; otherwise builds a new one, whose contents
    // are undefined until a frame is drawn. A newly built framebuffer is left bound.
    bool EnsureTarget(int width, int height)
    {
        if (framebuffer && width == targetWidth && height == targetHeight)
            return true;
        ReleaseTarget();
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(1, &colorBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
        // Depth and stencil for the 3D views that draw into the same frame.
        glGenRenderbuffers(1, &depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Error("renderer: cannot make a ", width, "x", height, " frame target");
            ReleaseTarget();
            return false;
        }
        targetWidth = width;
        targetHeight = height;
        drawn = false;
        return true;
    }

    // Only the last batch is considered for joining, never an earlier one, so items are painted in
    // the order they were pushed.
    void Push(const Instance& instance, unsigned texture, bool clipped, const Rect& clip)
    {
        const bool fills = instance.shape[3] != 0.0f;
        bool startNew = batches.empty();
        if (!startNew) {
            Batch& last = batches.back();
            bool sameClip = last.clipped == clipped && (!clipped || last.clip == clip);
            // Flat colours ignore the texel they fetch, so they fit beside any texture. A flat
            // quad, a picture A and another flat quad share one batch; a picture B after them
            // starts the next.
            bool textureFits = texture == 0 || last.texture == 0 || last.texture == texture;
            startNew = !sameClip || !textureFits || last.fills != fills;
        }
        // The batch begins at the index the instance is about to get, so this has to happen before
        // the instance is appended.
        if (startNew)
            batches.push_back({texture, clipped, clip, instances.size(), 0, fills});
        Batch& batch = batches.back();
        // A batch begun by flat colours takes on the first real texture that joins it.
        if (batch.texture == 0)
            batch.texture = texture;
        ++batch.count;
        instances.push_back(instance);
    }

    // Draws everything queued and empties the queue. It runs at the end of each pass over the
    // items, and also in mid-pass when Glyph has to restart the atlas. The vertex array must be
    // bound and programs[0] in use.
    void Flush(RenderStats& stats)
    {
        if (instances.empty())
            return;
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        std::size_t bytes = instances.size() * sizeof(Instance);
        if (instances.size() > instanceCapacity) {
            // At least doubling keeps a slowly growing frame from reallocating the buffer at every
            // flush.
            instanceCapacity = std::max(instances.size(), instanceCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity * sizeof(Instance)), nullptr,
                         GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instances.data());
        // Starts from the program that Draw, or the flush before, left in use.
        bool filling = false;
        for (const Batch& batch : batches) {
            if (batch.fills != filling) {
                filling = batch.fills;
                glUseProgram(programs[filling ? 1 : 0]);
            }
            // An unclipped batch still has to stay inside the damage, or it would paint over
            // pixels kept from the last frame.
            if (batch.clipped || damage) {
                glEnable(GL_SCISSOR_TEST);
                Scissor(batch.clipped ? batch.clip : *damage);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            glBindTexture(GL_TEXTURE_2D, batch.texture ? batch.texture : white);
            // Instances are addressed through the attribute offsets: re-point them per batch.
            SetInstanceOffset(batch.first);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(batch.count));
            ++stats.drawCalls;
        }
        // Clears and blits obey the scissor box as well, so it must not stay on.
        glDisable(GL_SCISSOR_TEST);
        // Puts back the program the next flush takes for granted.
        if (filling)
            glUseProgram(programs[0]);
        instances.clear();
        batches.clear();
    }

    // The scissor box of `clip`, within the damage when the frame has one.
    void Scissor(const Rect& clip) const
    {
        float left = clip.x, bottom = clip.y, right = clip.xMax(), top = clip.yMax();
        if (damage) {
            left = std::max(left, damage->x);
            bottom = std::max(bottom, damage->y);
            right = std::min(right, damage->xMax());
            top = std::min(top, damage->yMax());
        }
        // Edges are rounded outwards so that partly covered pixels are kept: a clip from 10.4 to
        // 20.2 becomes x = 10 with width 21 - 10 = 11. When clip and damage do not meet, the size
        // is held at 0, since GL rejects a negative one.
        const int x = static_cast<int>(std::floor(left));
        const int y = static_cast<int>(std::floor(bottom));
        glScissor(x, y, std::max(0, static_cast<int>(std::ceil(right)) - x),
                  std::max(0, static_cast<int>(std::ceil(top)) - y));
    }

    // OpenGL 3.3 cannot start an instanced draw at a later instance, so the attributes are made to
    // begin there instead: first = 3 moves them by 3 * 68 = 204 bytes. The instance buffer must be
    // bound to GL_ARRAY_BUFFER, because glVertexAttribPointer records the buffer bound at that
    // moment.
    void SetInstanceOffset(std::size_t first)
    {
        const std::size_t stride = sizeof(Instance);
        const std::size_t base = first * stride;
        auto pointer = [&](GLuint index, GLint size, std::size_t offset) {
            glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                  reinterpret_cast<const void*>(base + offset));
        };
        pointer(0, 4, offsetof(Instance, rect));
        pointer(1, 4, offsetof(Instance, uv));
        pointer(2, 4, offsetof(Instance, color));
        pointer(3, 4, offsetof(Instance, shape));
        pointer(4, 1, offsetof(Instance, kind));
    }

    void AddQuad(const DrawItem& item, RenderStats& stats)
    {
        const DrawQuad& quad = item.quad;
        // A quad that would show nothing is dropped before its texture is looked up.
        if (quad.rect.width <= 0.0f || quad.rect.height <= 0.0f || quad.color.a <= 0.0f)
            return;
        // The amount matters only with a fill method; without one the quad is drawn whole.
        if (quad.fill != FillMethod::None && quad.fillAmount <= 0.0f)
            return;
        unsigned texture = quad.texture ? textures.Get(quad.texture, frame) : 0;
        Instance instance{};
        instance.rect[0] = quad.rect.x;
        instance.rect[1] = quad.rect.y;
        instance.rect[2] = quad.rect.width;
        instance.rect[3] = quad.rect.height;
        instance.uv[0] = quad.uv.x;
        instance.uv[1] = quad.uv.y;
        // The shader blends between two corners, so the size is turned into the far corner: x 0.25
        // with width 0.5 runs from 0.25 to 0.75.
        instance.uv[2] = quad.uv.x + quad.uv.width;
        instance.uv[3] = quad.uv.y + quad.uv.height;
        instance.color[0] = quad.color.r;
        instance.color[1] = quad.color.g;
        instance.color[2] = quad.color.b;
        instance.color[3] = quad.color.a;
        instance.shape[0] = std::max(0.0f, quad.cornerRadius);
        instance.shape[1] = std::max(0.0f, quad.outlineWidth);
        instance.shape[2] = std::clamp(quad.fillAmount, 0.0f, 1.0f);
        instance.shape[3] = MethodValue(quad.fill);
        // Follows the texture name actually obtained, not the one asked for: a name of 0 is drawn
        // as flat colour.
        instance.kind = texture ? 1.0f : 0.0f;
        Push(instance, texture, item.clipped, item.clip);
        ++stats.quads;
    }

    // Finds a glyph in the atlas, rasterising and adding it on first use. The result is null when
    // the glyph cannot be rasterised or placed. Use it before the next call, which may clear the
    // atlas.
    const AtlasGlyph* Glyph(std::uint32_t glyph, float size, bool bold, RenderStats& stats)
    {
        std::uint64_t key = GlyphAtlas::Key(glyph, FontTextEngine::SizeUnits(size), bold);
        if (const AtlasGlyph* found = atlas->Find(key))
            return found;
        if (!text->Rasterize(glyph, size, bold, scratch))
            return nullptr;
        if (const AtlasGlyph* added = atlas->Add(key, scratch))
            return added;
        // The atlas is full: draw what uses it now, then start it afresh.
        Flush(stats);
        // Only after the flush, because the queued instances hold texture coordinates of glyphs
        // that this throws away.
        atlas->Clear();
        // If even an empty atlas refuses the glyph, the result is null and the caller leaves it
        // out.
        return atlas->Add(key, scratch);
    }

    // Lays the text out, places each line by the alignment and queues one instance per visible
    // glyph. Without a text engine no text is drawn.
    void AddText(const DrawItem& item, RenderStats& stats)
    {
        const DrawText& t = item.text;
        if (!text || t.text.empty() || t.color.a <= 0.0f || t.fontSize <= 0.0f)
            return;
        // A width of 0 is passed for text that does not wrap.
        TextLayout layout = text->Layout(t.text, t.fontSize, t.bold, t.wrap ? t.rect.width : 0.0f, t.maxLines);
        // The alignment counts row by row through a three by three grid: 5 gives column 2 and row
        // 1, the middle right.
        int column = static_cast<int>(t.align) % 3; // left, centre, right
        int row = static_cast<int>(t.align) / 3; // upper, middle, lower
        float blockTop = t.rect.yMax();
        // y grows upwards, so half the block goes above the rectangle's middle: y 100, height 40
        // and a block of 20 give 100 + 20 + 10 = 130, and the text fills 110 to 130.
        if (row == 1)
            blockTop = t.rect.y + t.rect.height * 0.5f + layout.height * 0.5f;
        else if (row == 2)
            blockTop = t.rect.y + layout.height;
        const float atlasSize = static_cast<float>(atlas->size());
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            const TextLayout::Line& line = layout.lines[i];
            // Lines go down from the block's top. With a top of 130, ascent 15.6 and line height
            // 20, the baselines 114.4 and 94.4 become 114 and 94; whole pixels keep the glyph
            // bitmaps from being smeared between rows.
            float baseline = std::round(blockTop - layout.ascent - static_cast<float>(i) * layout.lineHeight);
            float x = t.rect.x;
            // Uses the width of this line, not the block's, so each line is aligned by itself.
            if (column == 1)
                x += (t.rect.width - line.width) * 0.5f;
            else if (column == 2)
                x += t.rect.width - line.width;
            // Copy: rasterising may evict the shaping cache's entry while we walk it.
            ShapedRun run = text->Shape(line.text, t.fontSize, t.bold);
            for (const ShapedGlyph& shaped : run.glyphs) {
                const AtlasGlyph* glyph = Glyph(shaped.glyph, t.fontSize, t.bold, stats);
                // Glyphs without a picture, such as spaces, are skipped without moving their
                // neighbours, since each position comes from the shaped run and is not added up
                // here.
                if (!glyph || glyph->width == 0 || glyph->height == 0)
                    continue;
                float left = std::round(x + shaped.x) + static_cast<float>(glyph->left);
                float top = baseline + std::round(shaped.y) + static_cast<float>(glyph->top);
                Instance instance{};
                instance.rect[0] = left;
                // The instance wants its lower edge, while the glyph is placed by its top.
                instance.rect[1] = top - static_cast<float>(glyph->height);
                instance.rect[2] = static_cast<float>(glyph->width);
                instance.rect[3] = static_cast<float>(glyph->height);
                // The bitmap's top row sits at glyph->y in the atlas: it maps to the quad's top.
                instance.uv[0] = static_cast<float>(glyph->x) / atlasSize;
                instance.uv[1] = static_cast<float>(glyph->y + glyph->height) / atlasSize;
                instance.uv[2] = static_cast<float>(glyph->x + glyph->width) / atlasSize;
                instance.uv[3] = static_cast<float>(glyph->y) / atlasSize;
                instance.color[0] = t.color.r;
                instance.color[1] = t.color.g;
                instance.color[2] = t.color.b;
                instance.color[3] = t.color.a;
                // The shader takes the texel's red channel as coverage. The shape values stay 0,
                // so no corner or fill work is done for glyphs.
                instance.kind = 2.0f;
                Push(instance, atlas->texture(), item.clipped, item.clip);
                ++stats.glyphs;
            }
        }
    }
};

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlRenderer::~GlRenderer() = default;

// Needs a current context. `text` is only borrowed and has to outlive the renderer; it may be
// null, and then quads alone are drawn.
Result<std::unique_ptr<GlRenderer>> GlRenderer::Create(FontTextEngine* text)
{
    auto impl = std::make_unique<Impl>();
    impl->text = text;
    for (std::size_t fills = 0; fills < 2; ++fills) {
        // GLSL wants #version ahead of everything else, which is why the define is put between
        // that line and the shared source.
        const std::string fragment =
            std::string("#version 330 core\n") + (fills ? "#define FILLS\n" : "") + kFragmentShader;
        const GLuint program =
            VELMORO_TRY(LinkProgram(kVertexShader, fragment, fills ? "2D with partly filled shapes" : "2D"));
        // Stored at once, so that Impl's destructor deletes it if a later step gives up.
        impl->programs[fills] = program;
        impl->screenUniforms[fills] = glGetUniformLocation(program, "uScreen");
        // glUniform1i acts on the program in use, so each one is made current to have its sampler
        // set to unit 0, the unit Draw binds textures on.
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    }

    glGenVertexArrays(1, &impl->vao);
    glBindVertexArray(impl->vao);
    glGenBuffers(1, &impl->instanceBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, impl->instanceBuffer);
    for (GLuint index = 0; index < 5; ++index) {
        glEnableVertexAttribArray(index);
        // A divisor of 1 advances the attributes once per instance, so the four vertices of a quad
        // see the same values.
        glVertexAttribDivisor(index, 1);
    }
    impl->SetInstanceOffset(0);

    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &impl->white);
    glBindTexture(GL_TEXTURE_2D, impl->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    impl->atlas = std::make_unique<GlyphAtlas>();
    return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

void GlRenderer::Render(const std::vector<const DrawList*>& lists, int width, int height)
{
    Draw(lists, width, height, nullptr);
}

// Draws one frame, or with `regions` only those parts of it, leaving the rest of the target as the
// last frame had it. Both public ways of rendering end here.
void GlRenderer::Draw(const std::vector<const DrawList*>& lists, int width, int height,
                      const std::vector<DamageRegion>* regions)
{
    Impl& impl = *impl_;
    stats_ = {};
    // Stays unset for a whole frame; only a frame drawn by regions fills it in again.
    lastDamage_.reset();
    if (width <= 0 || height <= 0 || !impl.EnsureTarget(width, height))
        return;
    width_ = width;
    height_ = height;
    ++impl.frame;
    // Comes after the counter's step, because the slot to wait on is the one this new frame will
    // fill.
    impl.WaitForFramesInFlight();
    glBindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    // The first list decides the background; with no lists, or a null first one, it is white.
    Color clear = lists.empty() || !lists.front() ? Color::White() : lists.front()->clearColor;
    impl.clear = clear;
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    if (regions) {
        glEnable(GL_SCISSOR_TEST);
        for (const DamageRegion& region : *regions) {
            // Scissor cuts its box to the current damage, so this region's must be set first.
            impl.damage = region.rect;
            impl.Scissor(region.rect);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        impl.damage.reset();
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    if (impl.underlay) {
        impl.underlay(impl.framebuffer, width, height);
        // The underlay is free to change GL state, so what the 2D pass and the next clear rely on
        // is set again. The depth mask matters because glClear leaves depth alone while writing is
        // off.
        glBindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
    }
    glEnable(GL_BLEND);
    // Alpha has factors of its own so that an opaque frame stays opaque: half-transparent paint on
    // alpha 1 gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Goes backwards so that programs[0] is the one left in use, as Flush expects.
    for (std::size_t p = impl.programs.size(); p-- > 0;) {
        glUseProgram(impl.programs[p]);
        glUniform2f(impl.screenUniforms[p], static_cast<float>(width), static_cast<float>(height));
    }
    glBindVertexArray(impl.vao);
    glActiveTexture(GL_TEXTURE0);

    // Pages overlay one another: what lies under the last item that covers the whole frame
    // opaquely (a page's background) cannot show, and is not drawn. Items are counted through
    // the lists in order.
    std::size_t covered = 0;
    // With covering items at 0 and 6, drawing starts at 6, the covering item included. When
    // nothing covers the frame it stays 0 and everything is drawn.
    for (std::size_t l = 0, index = 0; l < lists.size(); ++l)
        if (const DrawList* list = lists[l])
            for (std::size_t i = 0; i < list->items.size(); ++i, ++index)
                if (CoversFrame(list->items[i], width, height))
                    covered = index;
    // The index moves on for skipped items too, so `covered` and a region's firstItem mean the
    // same item here.
    auto drawFrom = [&](std::size_t first) {
        for (std::size_t l = 0, index = 0; l < lists.size(); ++l) {
            const DrawList* list = lists[l];
            if (!list)
                continue;
            for (std::size_t i = 0; i < list->items.size(); ++i, ++index) {
                const DrawItem& item = list->items[i];
                if (index < first || (item.clipped && (item.clip.width <= 0.0f || item.clip.height <= 0.0f)))
                    continue;
                if (impl.damage && !MayTouch(item, *impl.damage))
                    continue;
                if (item.kind == DrawItem::Kind::Quad)
                    impl.AddQuad(item, stats_);
                else
                    impl.AddText(item, stats_);
            }
        }
        // Each pass flushes before it returns: the scissor boxes are worked out in Flush, while
        // impl.damage still holds this region.
        impl.Flush(stats_);
    };
    if (regions) {
        // Starts as an inside-out rectangle, so the first region sets all four edges.
        float left = static_cast<float>(width), bottom = static_cast<float>(height), right = 0.0f, top = 0.0f;
        for (const DamageRegion& region : *regions) {
            impl.damage = region.rect;
            drawFrom(std::max(covered, region.firstItem));
            // Rounded outwards like the scissor box, so the reported damage holds every pixel that
            // was touched.
            left = std::min(left, std::floor(region.rect.x));
            bottom = std::min(bottom, std::floor(region.rect.y));
            right = std::max(right, std::ceil(region.rect.xMax()));
            top = std::max(top, std::ceil(region.rect.yMax()));
        }
        // Left set, it would confine the next whole frame to this region.
        impl.damage.reset();
        left = std::max(left, 0.0f);
        bottom = std::max(bottom, 0.0f);
        right = std::min(right, static_cast<float>(width));
        top = std::min(top, static_cast<float>(height));
        // The result is one rectangle around all the regions, gaps between them included. Regions
        // wholly outside the frame leave it unset.
        if (right > left && top > bottom)
            lastDamage_ = Rect{left, bottom, right - left, top - bottom};
    } else {
        drawFrom(covered);
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    // Runs after the last draw call, so no texture this frame still needs can be dropped ahead of
    // its use.
    impl.textures.Collect(impl.frame);
    stats_.textures = impl.textures.size();
    impl.drawn = true;
    impl.EndFrame();
}

void GlRenderer::RenderDamage(const std::vector<const DrawList*>& lists, int width, int height,
                              const std::vector<DamageRegion>& regions)
{
    // Without a last frame of this size there is nothing to keep: all of it is drawn.
    if (!impl_->drawn || width != impl_->targetWidth || height != impl_->targetHeight || regions.empty()) {
        Render(lists, width, height);
        return;
    }
    Draw(lists, width, height, &regions);
}

// Gives null for an empty size or when the target cannot be made. The frame counter is not put
// back, since the fences and the texture cache keep counting through this frame.
TexturePtr GlRenderer::RenderOffscreen(const std::vector<const DrawList*>& lists, int width, int height)
{
    Impl& impl = *impl_;
    // The frame's own target is put aside, a new one made and drawn, and the old one put back.
    const GLuint framebuffer = impl.framebuffer, color = impl.colorBuffer, depth = impl.depthBuffer;
    const int targetWidth = impl.targetWidth, targetHeight = impl.targetHeight;
    const bool drawn = impl.drawn;
    const Color clear = impl.clear;
    const int frameWidth = width_, frameHeight = height_;
    const RenderStats stats = stats_;
    // What the window shows no longer follows from the last frame's damage alone.
    lastDamage_.reset();
    // Without this, EnsureTarget would reuse or delete the objects that were just put aside.
    impl.framebuffer = impl.colorBuffer = impl.depthBuffer = 0;
    TexturePtr picture;
    if (width > 0 && height > 0 && impl.EnsureTarget(width, height)) {
        Render(lists, width, height);
        // The pixels have to be copied out before the temporary target is released.
        picture = ReadPixels();
    }
    impl.ReleaseTarget();
    impl.framebuffer = framebuffer;
    impl.colorBuffer = color;
    impl.depthBuffer = depth;
    impl.targetWidth = targetWidth;
    impl.targetHeight = targetHeight;
    impl.drawn = drawn;
    impl.clear = clear;
    width_ = frameWidth;
    height_ = frameHeight;
    stats_ = stats;
    lastDamage_.reset();
    return picture;
}

void GlRenderer::SetUnderlay(Underlay underlay) { impl_->underlay = std::move(underlay); }

GlTextureCache& GlRenderer::textureCache() { return impl_->textures; }

// Copies the frame to the window's back buffer without scaling, its lower left corner at x, y.
// Swapping the buffers is left to the caller.
void GlRenderer::Present(int width, int height, int x, int y)
{
    Impl& impl = *impl_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    // The bars, where the frame leaves some of the window uncovered.
    const bool covers =
        impl.drawn && x <= 0 && y <= 0 && x + impl.targetWidth >= width && y + impl.targetHeight >= height;
    // An 800 x 600 frame at x = 100 in a 1000 x 600 window leaves 100 pixels on either side, which
    // take the frame's own background colour. Before any frame is drawn the whole window turns
    // white.
    if (!covers) {
        Color bars = impl.drawn ? impl.clear : Color::White();
        glClearColor(bars.r, bars.g, bars.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!impl.drawn)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.framebuffer);
    glBlitFramebuffer(0, 0, impl.targetWidth, impl.targetHeight, x, y, x + impl.targetWidth, y + impl.targetHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// `part` is in the frame's pixels, and x, y is where the frame sits in the window, as for Present.
// Nothing outside the part is written.
void GlRenderer::PresentPart(const Rect& part, int x, int y)
{
    Impl& impl = *impl_;
    if (!impl.drawn)
        return;
    // Rounded outwards and then cut to the target; a part that lies outside it ends in the empty
    // test below.
    const int x0 = std::max(0, static_cast<int>(std::floor(part.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(part.y)));
    const int x1 = std::min(impl.targetWidth, static_cast<int>(std::ceil(part.xMax())));
    const int y1 = std::min(impl.targetHeight, static_cast<int>(std::ceil(part.yMax())));
    if (x1 <= x0 || y1 <= y0)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(x0, y0, x1, y1, x + x0, y + y0, x + x1, y + y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads the back buffer, so it has to run before the swap, after which the contents are undefined.
// GL delivers the bottom row first.
TexturePtr GlRenderer::ReadWindow(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto texture = std::make_shared<Texture>(width, height, TextureFormat::RGB8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding: five RGB pixels take 15 bytes, which the default alignment
    // of 4 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, texture->pixels().data());
    texture->MarkChanged();
    return texture;
}

// Reads the renderer's own target instead of the window, so it works without one; null until a
// frame has been drawn.
TexturePtr GlRenderer::ReadPixels()
{
    Impl& impl = *impl_;
    if (!impl.drawn)
        return nullptr;
    auto texture = std::make_shared<Texture>(impl.targetWidth, impl.targetHeight, TextureFormat::RGB8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, impl.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, impl.targetWidth, impl.targetHeight, GL_RGB, GL_UNSIGNED_BYTE, texture->pixels().data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    texture->MarkChanged();
    return texture;
}

} // namespace velmoro
