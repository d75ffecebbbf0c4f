/*
 * Reduces a frame to two 64-bit hashes and compares them with those of the call before. Decide
 * hashes the draw lists itself but takes the scene's hash from its caller, who gets it from
 * SceneFingerprint. It also counts the calls for which the scene has held still, so it belongs
 * once in each frame. RenderTargetDamage keeps no state; it narrows the redraw when only the scene
 * has moved.
 */
#include "RedrawGate.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace velmoro {

namespace {

// FNV-1a, 64 bits: fast, and a chance collision between two successive frames is negligible.
class Hash {
public:
    // The running value carries over from call to call, so the order of the Add calls is part of
    // the result. The multiplication wraps modulo 2^64.
    void Bytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001b3ull;
        }
    }
    // Hashes the value's own bytes, so T must have no padding and own no outside storage. A
    // pointer counts by its address, not by what it points to.
    template <class T>
    void Add(const T& value)
    {
        Bytes(&value, sizeof value);
    }
    // The length goes first to keep neighbouring texts apart: "ab" then "c" would otherwise feed
    // the same bytes as "a" then "bc".
    void Add(std::string_view text)
    {
        Add(text.size());
        Bytes(text.data(), text.size());
    }
    void Add(const Rect& r) { Add(std::array<float, 4>{r.x, r.y, r.width, r.height}); }
    void Add(const Color& c) { Add(std::array<float, 4>{c.r, c.g, c.b, c.a}); }
    void Add(const Matrix4& m) { Bytes(&m[0][0], sizeof(float) * 16); }
    void Add(const Vector4& v) { Add(std::array<float, 4>{v.x, v.y, v.z, v.w}); }
    void Add(const Vector3& v) { Add(std::array<float, 3>{v.x, v.y, v.z}); }
    void Add(const Vector2& v) { Add(std::array<float, 2>{v.x, v.y}); }
    // The revision makes new content under the same id count as a change. A null texture adds
    // zeros, so the number of bytes fed stays the same.
    void AddTexture(const Texture* texture)
    {
        Add(texture ? texture->id() : 0);
        Add(texture ? texture->revision() : 0);
        Add(texture ? std::array<int, 2>{texture->width(), texture->height()} : std::array<int, 2>{});
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

void AddSlot(Hash& hash, const TextureSlot& slot)
{
    hash.AddTexture(slot.texture.get());
    hash.Add(slot.texCoord);
    hash.Add(slot.offset);
    hash.Add(slot.rotation);
    hash.Add(slot.scale);
}

void AddMaterial(Hash& hash, const Material* material)
{
    // Hashed before the null test, so that an empty material slot leaves its mark too.
    hash.Add(material);
    if (!material)
        return;
    hash.Add(material->shader().get());
    hash.Add(material->renderQueue());
    hash.Add(material->baseColorFactor);
    hash.Add(std::array<float, 5>{material->metallicFactor, material->roughnessFactor, material->normalScale,
                                  material->occlusionStrength, material->alphaCutoff});
    hash.Add(material->emissiveFactor);
    for (const TextureSlot* slot : {&material->baseColorTexture, &material->metallicRoughnessTexture,
                                    &material->normalTexture, &material->occlusionTexture, &material->emissiveTexture})
        AddSlot(hash, *slot);
    hash.Add(material->alphaMode);
    hash.Add(material->doubleSided);
}

// Depth first over the active objects, as the 3D pass collects them.
void AddScene(Hash& hash, const SceneObject& object, bool& drawsOnScreen)
{
    // An inactive object cuts off its whole subtree: changes below it leave the hash as it was and
    // cause no redraw.
    if (!object.activeSelf())
        return;
    for (std::size_t i = 0; i < object.componentCount(); ++i) {
        const Component* component = object.GetComponentAt(i);
        if (!component->enabled())
            continue;
        if (const auto* camera = dynamic_cast<const Camera*>(component)) {
            // The tag separates camera records from renderer records, which carry 'R'.
            hash.Add('C');
            hash.Add(camera);
            hash.Add(object.transform().LocalToWorldMatrix());
            hash.Add(
                std::array<float, 4>{camera->fieldOfView, camera->nearClipPlane, camera->farClipPlane, camera->depth});
            hash.Add(camera->cullingMask);
            hash.Add(camera->backgroundColor);
            hash.AddTexture(camera->targetTexture.get());
            // Only ever turns true, so one enabled camera without a target texture settles it for
            // the whole walk.
            drawsOnScreen = drawsOnScreen || !camera->targetTexture;
        } else if (const auto* renderer = dynamic_cast<const Renderer*>(component)) {
            hash.Add('R');
            hash.Add(renderer);
            hash.Add(object.layer());
            hash.Add(object.transform().LocalToWorldMatrix());
            const MeshPtr mesh = renderer->mesh();
            hash.Add(mesh ? mesh->id() : 0);
            hash.Add(mesh ? mesh->revision() : 0);
            hash.Add(renderer->materials.size());
            for (const MaterialPtr& material : renderer->materials)
                AddMaterial(hash, material.get());
        }
    }
    for (std::size_t i = 0; i < object.childCount(); ++i)
        AddScene(hash, *object.GetChild(i), drawsOnScreen);
}

} // namespace

// Component, material and shader addresses go into the hash, so a value can be compared only
// within the same run of the program.
std::uint64_t RedrawGate::SceneFingerprint(const Engine& engine, bool* drawsOnScreen)
{
    Hash hash;
    bool onScreen = false;
    for (std::size_t i = 0; i < engine.rootCount(); ++i)
        AddScene(hash, *engine.GetRoot(i), onScreen);
    if (drawsOnScreen)
        *drawsOnScreen = onScreen;
    return hash.value();
}

namespace {

// True when every camera that draws into `target` clears it to an opaque colour, and one does:
// its picture then has no see-through pixel.
bool DrawnOpaque(const SceneObject& object, const Texture* target, bool& any)
{
    // An inactive subtree draws nothing and so cannot spoil the opacity. True alone does not prove
    // that a camera was found; the caller must check `any` as well.
    if (!object.activeSelf())
        return true;
    for (std::size_t i = 0; i < object.componentCount(); ++i)
        if (const auto* camera = dynamic_cast<const Camera*>(object.GetComponentAt(i));
            camera && camera->enabled() && camera->targetTexture.get() == target) {
            if (camera->backgroundColor.a < 1.0f)
                return false;
            any = true;
        }
    for (std::size_t i = 0; i < object.childCount(); ++i)
        if (!DrawnOpaque(*object.GetChild(i), target, any))
            return false;
    return true;
}

} // namespace

std::vector<RedrawGate::Damage> RedrawGate::RenderTargetDamage(const std::vector<const DrawList*>& lists,
                                                               const Engine& engine)
{
    std::vector<Damage> damage;
    std::size_t index = 0;
    for (const DrawList* list : lists) {
        if (!list)
            continue;
        // The index advances with each item, skipped ones included, and runs on across lists:
        // after a list of 3 items, the next list's first item is 3.
        for (std::size_t i = 0; i < list->items.size(); ++i, ++index) {
            const DrawItem& item = list->items[i];
            const DrawQuad& q = item.quad;
            if (item.kind != DrawItem::Kind::Quad || !q.texture || !q.texture->isRenderTarget())
                continue;
            Rect r = q.rect;
            if (item.clipped) {
                const float x0 = std::max(r.x, item.clip.x), y0 = std::max(r.y, item.clip.y);
                const float x1 = std::min(r.xMax(), item.clip.xMax()), y1 = std::min(r.yMax(), item.clip.yMax());
                r = {x0, y0, x1 - x0, y1 - y0};
            }
            // A clip that misses the quad gives a negative size: edges x0 = 50 and x1 = 40 make a
            // width of -10.
            if (r.width <= 0 || r.height <= 0)
                continue;
            bool any = false;
            // Any cut by the clip, tint alpha below 1, outline or partial fill rules out the
            // opaque path, and the camera search below is then skipped.
            bool opaque = r == q.rect && q.color.a >= 1.0f && q.outlineWidth <= 0.0f && q.fill == FillMethod::None;
            for (std::size_t root = 0; opaque && root < engine.rootCount(); ++root)
                opaque = DrawnOpaque(*engine.GetRoot(root), q.texture.get(), any);
            // Pixels are whole: the corners are taken a pixel larger, the inside a pixel smaller.
            const float corner = std::ceil(std::min({q.cornerRadius, r.width * 0.5f, r.height * 0.5f})) + 1.0f;
            // Both sides must exceed two corners, or the strips between them would have no area.
            // The fallback repaints the whole rectangle from item 0.
            if (!opaque || !any || r.width <= 2 * corner || r.height <= 2 * corner) {
                damage.push_back({r, 0});
                continue;
            }
            // The middle column and the two side strips between the corners show the view alone;
            // the four corners show what lies under it too.
            const float x0 = r.x, x1 = r.x + corner, x2 = r.xMax() - corner, x3 = r.xMax();
            const float y0 = r.y, y1 = r.y + corner, y2 = r.yMax() - corner, y3 = r.yMax();
            // For that 100 by 60 view the middle is 58 by 60, each side strip 21 by 18 and each
            // corner 21 by 21: 3480 + 756 + 1764 = 6000 pixels, the full area with no overlap. The
            // strips start at the view's own item, as nothing beneath shows through.
            damage.push_back({{x1, y0, x2 - x1, y3 - y0}, index});
            damage.push_back({{x0, y1, x1 - x0, y2 - y1}, index});
            damage.push_back({{x2, y1, x3 - x2, y2 - y1}, index});
            for (const auto& [cx, cy] : {std::pair{x0, y0}, std::pair{x2, y0}, std::pair{x0, y2}, std::pair{x2, y2}})
                damage.push_back({{cx, cy, corner, corner}, 0});
        }
    }
    return damage;
}

std::uint64_t RedrawGate::Fingerprint(const std::vector<const DrawList*>& lists, Vector2 screenSize)
{
    Hash hash;
    hash.Add(std::array<float, 2>{screenSize.x, screenSize.y});
    for (const DrawList* list : lists) {
        // A null list leaves no trace in the hash, so adding or dropping one does not cause a
        // redraw.
        if (!list)
            continue;
        hash.Add(list->clearColor);
        hash.Add(list->items.size());
        for (const DrawItem& item : list->items) {
            hash.Add(item.kind);
            hash.Add(item.clipped);
            // An unused clip rectangle may change without altering the picture, so it counts only
            // when the flag is set.
            if (item.clipped)
                hash.Add(item.clip);
            if (item.kind == DrawItem::Kind::Quad) {
                const DrawQuad& q = item.quad;
                hash.Add(q.rect);
                hash.Add(q.color);
                hash.Add(q.uv);
                hash.Add(std::array<float, 3>{q.cornerRadius, q.outlineWidth, q.fillAmount});
                hash.Add(q.fill);
                hash.Add(q.texture ? q.texture->id() : 0);
                hash.Add(q.texture ? q.texture->revision() : 0);
            } else {
                const DrawText& t = item.text;
                hash.Add(t.rect);
                // The conversion selects the text overload; a std::string passed as it is would
                // match the template and have its object bytes hashed instead of its characters.
                hash.Add(std::string_view(t.text));
                hash.Add(std::array<float, 1>{t.fontSize});
                hash.Add(t.bold);
                hash.Add(t.color);
                hash.Add(t.align);
                hash.Add(t.wrap);
                hash.Add(t.maxLines);
            }
        }
    }
    return hash.value();
}

RedrawGate::Frame RedrawGate::Decide(const std::vector<const DrawList*>& lists, Vector2 screenSize, std::uint64_t scene)
{
    const std::uint64_t now = Fingerprint(lists, screenSize);
    Frame frame;
    const bool sceneChanged = scene != lastScene_;
    // Counted on undrawn frames too, since rest is measured in calls and not in pictures.
    stillFrames_ = sceneChanged ? 0 : stillFrames_ + 1;
    if (!valid_) {
        frame.draw = true; // asked for, or the first frame: in full
        frame.listsChanged = true;
        // A scene still moving stays a draft; the rest frame comes as it would have.
        frame.sceneInMotion = lastInMotion_ && stillFrames_ < kRestFrames;
    } else if (sceneChanged) {
        frame.draw = true;
        frame.sceneInMotion = true;
        frame.listsChanged = now != last_;
    } else {
        // Unchanged lists over a still scene need nothing, unless the scene has come to rest
        // after a draft. Until then a change of the lists alone keeps the draft.
        frame.listsChanged = now != last_;
        // If the scene last changed in call 0, calls 1 to 5 draw only for changed lists, and as
        // drafts. Call 6 draws in full and clears lastInMotion_, so call 7 is idle again.
        const bool resting = lastInMotion_ && stillFrames_ >= kRestFrames;
        frame.draw = frame.listsChanged || resting;
        frame.sceneInMotion = lastInMotion_ && !resting;
    }
    // Storing on every call still compares against the last drawn frame, because a difference in
    // either hash always sets `draw`.
    last_ = now;
    lastScene_ = scene;
    valid_ = true;
    if (frame.draw)
        lastInMotion_ = frame.sceneInMotion;
    return frame;
}

} // namespace velmoro
